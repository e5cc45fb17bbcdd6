/*
 * Builds and shows a modeless dialog with a table of the serial devices, one row per device, and a
 * line below it with their number. Opening a new dialog fills the table directly; after that the
 * refresh button is the one way to update it. A repeated call for the same parent therefore clicks
 * that button, so the table and the caller's callback are updated together. The open dialog is
 * found by its object name among the parent's direct children; without a parent, each call opens
 * another dialog.
 */
#include "platform/window/serial_devices_window.h"

#include "platform/serial/port_map.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zel::platform {
namespace {

const QString kObjectName = QStringLiteral("SerialDeviceList");

// Can run again on a filled table: setRowCount drops surplus rows, and setItem hands each new item
// to the table, which deletes the one it replaces.
void Fill(QTableWidget* table, QLabel* summary)
{
    const QList<SerialDeviceInfo> devices = SerialDevices();
    table->setRowCount(static_cast<int>(devices.size()));
    for (int row = 0; row < devices.size(); ++row) {
        const SerialDeviceInfo& d = devices[row];
        const QString cells[] = {d.comName, d.devicePath, d.description, d.manufacturer, d.serialNumber, d.usbVidPid};
        // The 6 must match the cells array, the table's column count and the order of the header
        // labels in Build.
        for (int col = 0; col < 6; ++col) table->setItem(row, col, new QTableWidgetItem(cells[col]));
    }
    table->resizeColumnsToContents();
    summary->setText(devices.isEmpty() ? QStringLiteral("シリアルポートが見つかりません。")
                                       : QStringLiteral("%1 個のシリアルポート").arg(devices.size()));
}

QDialog* Build(QWidget* parent)
{
    auto* window = new QDialog(parent);
    window->setObjectName(kObjectName);
    // Closing destroys the dialog, so a later request builds a new one with fresh contents.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setModal(false);
    window->setWindowTitle(QStringLiteral("シリアルポート一覧"));

    auto* table = new QTableWidget(0, 6, window);
    table->setObjectName(QStringLiteral("DeviceTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("ポート"), QStringLiteral("デバイス"), QStringLiteral("説明"),
                                      QStringLiteral("製造元"), QStringLiteral("シリアル番号"),
                                      QStringLiteral("USB VID:PID")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);

    auto* summary = new QLabel(window);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    QPushButton* refresh = buttons->addButton(QStringLiteral("更新"), QDialogButtonBox::ActionRole);
    refresh->setObjectName(QStringLiteral("RefreshButton"));
    // The lambda holds plain pointers; with the dialog as context the connection ends when the
    // dialog goes.
    QObject::connect(refresh, &QPushButton::clicked, window, [table, summary] { Fill(table, summary); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);

    auto* layout = new QVBoxLayout(window);
    layout->addWidget(table);
    layout->addWidget(summary);
    layout->addWidget(buttons);
    window->resize(720, 280);
    Fill(table, summary);
    return window;
}

}  // namespace

void ShowSerialDeviceList(QWidget* parent, std::function<void()> onRefresh)
{
    // One list per owner: asking again brings the open one forward, refreshed.
    QDialog* window = parent ? parent->findChild<QDialog*>(kObjectName, Qt::FindDirectChildrenOnly) : nullptr;
    if (window) {
        if (auto* refresh = window->findChild<QPushButton*>(QStringLiteral("RefreshButton"))) refresh->click();
    } else {
        window = Build(parent);
        if (onRefresh) {
            auto* refresh = window->findChild<QPushButton*>(QStringLiteral("RefreshButton"));
            // Connected after Build's own handler, so the callback runs once the table is
            // refilled. The first filling is not a click and does not call it.
            QObject::connect(refresh, &QPushButton::clicked, window, std::move(onRefresh));
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace zel::platform
