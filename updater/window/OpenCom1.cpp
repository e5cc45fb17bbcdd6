/*
 * Lists the serial ports, lets one be chosen and can ask each of them for a reader. The list is
 * filled by AddPorts, directly or through RefreshPorts, which runs again when the device watch
 * reports a change and after the device list has been shown. The item text is the key throughout:
 * the probe gets it, and a refresh finds the old selection by it. FRewriteMode is a reference to
 * the caller's flag, so accepted settings take effect there at once and decide here whether the
 * search button is enabled.
 */
#include "updater/window/OpenCom1.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "platform/window/message_service.h"
#include "platform/serial/port_map.h"
#include "platform/window/serial_devices_window.h"
#include "platform/serial/serial_watch.h"
#include "updater/core/reader_frames.h"
#include "updater/window/ConfErr1.h"
#include "updater/window/screen_centre.h"

namespace {

// Draws the device a COM name stands for, dimmed, in a column beside the name; the item's
// own text stays the bare COM name.
class PortItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base class paints the row with its name and selection first, then the device text goes
    // over it on the right. An item without device text keeps the plain look.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString device = index.data(TOpenCom1Dlg::kDeviceRole).toString();
        if (device.isEmpty()) return;
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // One fixed sample width for all rows keeps the device texts in a straight column, whether
        // the name is COM3 or COM12.
        const int nameWidth = opt.fontMetrics.horizontalAdvance(QStringLiteral("COM888"));
        const QRect area = opt.rect.adjusted(nameWidth + 8, 0, -4, 0);
        const bool selected = opt.state & QStyle::State_Selected;
        painter->save();
        painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        // Elided to the space left, so a long device name ends in dots instead of running out of
        // the row.
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                          opt.fontMetrics.elidedText(device, Qt::ElideRight, area.width()));
        painter->restore();
    }
};

const QString kOpenCaption = QStringLiteral("シリアルポートのオープン");
const QString kRewriteCaption = QStringLiteral("シリアルポートのオープン［再書込みモード］");
const QString kNoPorts = QStringLiteral("シリアルポートが見つかりません。USB変換ケーブルを接続してください");

}  // namespace

// rewriteMode is kept by reference and must outlive the dialog. The port list is still empty after
// construction.
TOpenCom1Dlg::TOpenCom1Dlg(QWidget* owner, int& rewriteMode) : QDialog(owner), FRewriteMode(rewriteMode)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    CentreOnScreen(*this);
    // A view does not take ownership of its delegate; the list as parent deletes it.
    LBComPort->setItemDelegate(new PortItemDelegate(LBComPort));
    // Mouse events over the list go to its viewport, so the dialog's own double-click handler does
    // not get them first; eventFilter picks them up.
    LBComPort->viewport()->installEventFilter(this);

    const QList<QRadioButton*> items{RGComSpeed0, RGComSpeed1, RGComSpeed2, RGComSpeed3, RGComSpeed4};
    // The button's id is its place in this list, 0 to 4, and it is this id that
    // RGComSpeedItemIndex returns and SetRGComSpeedItemIndex looks up.
    for (int i = 0; i < items.size(); ++i) FSpeedGroup.addButton(items[i], i);
    RGComSpeed->hide();

    connect(LBComPort, &QListWidget::itemSelectionChanged, this, &TOpenCom1Dlg::LBComPortClick);
    connect(Button1, &QPushButton::clicked, this, &TOpenCom1Dlg::Button1Click);
    connect(MnBtErr, &QPushButton::clicked, this, &TOpenCom1Dlg::MnBtErrClick);
    connect(OKBtn, &QPushButton::clicked, this, &TOpenCom1Dlg::OKBtnClick);
    connect(BtFindRW, &QPushButton::clicked, this, &TOpenCom1Dlg::BtFindRWClick);
    // Adapters plugged in or pulled, and stand-ins started or ended, show at once.
    FWatch = new zel::platform::SerialDeviceWatch(this);
    connect(FWatch, &zel::platform::SerialDeviceWatch::Changed, this, &TOpenCom1Dlg::RefreshPorts);
    ShowRewriteMode();
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TOpenCom1Dlg::AddPorts(const QStringList& comNames)
{
    AddPorts(comNames, zel::platform::DescribePorts(comNames));
}

void TOpenCom1Dlg::AddPorts(const QStringList& comNames, const QStringList& devices)
{
    for (qsizetype i = 0; i < comNames.size(); ++i) {
        const QString& name = comNames[i];
        auto* item = new QListWidgetItem(name);
        // A devices list shorter than the names is allowed: the remaining items get an empty
        // device text and a tooltip with the name alone.
        const QString device = i < devices.size() ? devices[i] : QString();
        item->setData(kDeviceRole, device);
        item->setToolTip(device.isEmpty() ? name : name + QStringLiteral(": ") + device);
        LBComPort->addItem(item);
    }
}

int TOpenCom1Dlg::SelectedPortIndex() const
{
    // Asks for the selection and not the current row, since a list can have a current row with
    // nothing selected.
    const QList<QListWidgetItem*> selected = LBComPort->selectedItems();
    return selected.isEmpty() ? -1 : LBComPort->row(selected.first());
}

void TOpenCom1Dlg::SelectPort(int index)
{
    LBComPort->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

QString TOpenCom1Dlg::SelectedPortText() const
{
    const int index = SelectedPortIndex();
    return index < 0 ? QString() : LBComPort->item(index)->text();
}

int TOpenCom1Dlg::RGComSpeedItemIndex() const
{
    return FSpeedGroup.checkedId();
}

void TOpenCom1Dlg::SetRGComSpeedItemIndex(int index)
{
    // An index without a button, such as -1, leaves the checked speed as it is.
    if (QAbstractButton* button = FSpeedGroup.button(index)) button->setChecked(true);
}

void TOpenCom1Dlg::LBComPortClick()
{
    STComPort->setText(SelectedPortText());
}

void TOpenCom1Dlg::LBComPortDblClick(Qt::KeyboardModifiers modifiers)
{
    // A hidden switch for the service staff: Ctrl + double-click shows the write speed.
    if (!(modifiers & Qt::ControlModifier)) return;
    // isHidden() tells the label's own state even when the dialog is not on screen. Both controls
    // follow the label, so they switch together.
    const bool show = StaticText1->isHidden();
    StaticText1->setVisible(show);
    CB_WrSpeed->setVisible(show);
}

void TOpenCom1Dlg::RefreshPorts()
{
    // Read before the list is cleared; afterwards the old selection is gone.
    const QString kept = SelectedPortText();
    QStringList names;
    QStringList devices;
    for (const zel::platform::SerialDeviceInfo& device : zel::platform::SerialDevices()) {
        if (!device.comName.contains(QLatin1String("COM"))) continue;
        // Names and device texts are appended in pairs, so the same index fits both lists.
        names.append(device.comName);
        devices.append(zel::platform::DescribeDevice(device));
    }
    LBComPort->clear();
    AddPorts(names, devices);
    if (names.isEmpty()) {
        STComPort->clear();
        return;
    }
    // With COM5 kept and COM3, COM5 listed the index is 1. If COM5 has gone, indexOf gives -1 and
    // the start port decides, as it does when nothing was selected.
    int index = kept.isEmpty() ? -1 : static_cast<int>(names.indexOf(kept));
    if (index < 0) {
        std::vector<std::string> entries;
        for (const QString& name : names) entries.push_back(name.toStdString());
        index = zel::reader::PreselectedPortIndex(entries, FStartPort);
    }
    SelectPort(index);
    STComPort->setText(SelectedPortText());
}

void TOpenCom1Dlg::OKBtnClick()
{
    if (LBComPort->count() == 0) {
        zel::platform::MessageService::ShowMessage(kNoPorts);
        return;
    }
    accept();
}

void TOpenCom1Dlg::BtFindRWClick()
{
    // Rewrite mode is for a reader whose firmware does not answer: there is nothing to ask.
    if (FRewriteMode != 0 || !FProbe) return;
    QStringList answered;
    QStringList busy;
    // Keeps the user from pressing buttons or changing the selection while the ports are asked one
    // after another.
    setEnabled(false);
    STFindResult->setText(QStringLiteral("R/Wを探しています..."));
    for (int i = 0; i < LBComPort->count(); ++i) {
        const QString name = LBComPort->item(i)->text();
        switch (FProbe(name)) {
            case TPortAnswer::Answered:
                answered.append(name);
                break;
            case TPortAnswer::Busy:
                busy.append(name);
                break;
            // These answers are left out of the result text; only busy ports are named, because
            // they were not examined.
            case TPortAnswer::Silent:
            case TPortAnswer::NotOpened:
            case TPortAnswer::HungUp:
            case TPortAnswer::NoDevice:
                break;
        }
    }
    setEnabled(true);
    QString text;
    // Only a single answer changes the selection. With COM3 and COM7 both answering, the text
    // names both and the selection stays with the user.
    if (answered.size() == 1) {
        // The row is looked up again by name, and nothing is selected if the name is no longer
        // listed.
        const auto found = LBComPort->findItems(answered.first(), Qt::MatchExactly);
        if (!found.isEmpty()) SelectPort(LBComPort->row(found.first()));
        STComPort->setText(SelectedPortText());
        text = answered.first() + QStringLiteral(" でR/Wが見つかりました。");
    } else if (answered.size() > 1) {
        text = QStringLiteral("複数のポートでR/Wが応答しました: ") + answered.join(QStringLiteral(", ")) +
               QStringLiteral("。ポートを選んでください。");
    } else {
        text = QStringLiteral("R/Wが応答したポートはありません。");
    }
    // Added to whichever of the three results was chosen, so a reader on a busy port is not taken
    // as absent.
    if (!busy.isEmpty())
        text +=
            QStringLiteral("（使用中のため調べていません: ") + busy.join(QStringLiteral(", ")) + QStringLiteral("）");
    STFindResult->setText(text);
}

void TOpenCom1Dlg::Button1Click()
{
    // "更新" in the device list lists this dialog's ports again as well.
    zel::platform::ShowSerialDeviceList(this, [this] { RefreshPorts(); });
    // Lists the ports once more after the call returns, whether or not the callback ran.
    RefreshPorts();
}

void TOpenCom1Dlg::MnBtErrClick()
{
    TConfErrDlg settings(this);
    settings.CBReWrite->setChecked(FRewriteMode != 0);
    // Anything but Accepted leaves the flag, the caption and the check box untouched.
    if (settings.exec() != QDialog::Accepted) return;
    FRewriteMode = settings.CBReWrite->isChecked() ? 1 : 0;
    if (FRewriteMode) {
        // Rewrite mode unchecks and locks the automatic check. Leaving the mode unlocks it but
        // does not check it again.
        CBAutoCheck->setChecked(false);
        CBAutoCheck->setEnabled(false);
        setWindowTitle(kRewriteCaption);
    } else {
        CBAutoCheck->setEnabled(true);
        setWindowTitle(kOpenCaption);
    }
    ShowRewriteMode();
}

void TOpenCom1Dlg::ShowRewriteMode()
{
    BtFindRW->setEnabled(FRewriteMode == 0);
    // An earlier search result does not stay on show beside a search button that is switched off.
    if (FRewriteMode != 0) STFindResult->clear();
}

void TOpenCom1Dlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    LBComPortDblClick(event->modifiers());
    QDialog::mouseDoubleClickEvent(event);
}

bool TOpenCom1Dlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == LBComPort->viewport() && event->type() == QEvent::MouseButtonDblClick)
        LBComPortDblClick(static_cast<QMouseEvent*>(event)->modifiers());
    // The base class's answer is passed on, so the list still handles the double-click itself.
    return QDialog::eventFilter(watched, event);
}
