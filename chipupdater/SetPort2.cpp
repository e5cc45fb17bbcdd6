/*
 * Lets the user pick the reader's serial port and, after a confirmation, switch the program to
 * rewrite mode. The caller constructs the dialog, fills the port list with BindComComboBox, and
 * after acceptance reads the port name and speed back. The speed buttons are tied to a table of
 * speed codes by their index, but showing the dialog checks the 115200 item and locks the group.
 * Rewrite mode does not travel through the dialog's result: it is written straight to the global
 * NormalMode.
 */
#include "chipupdater/SetPort2.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include "chipupdater/flashwritemain_unit.h"
#include "platform/window/message_service.h"
#include "platform/serial/port_map.h"
#include "platform/window/serial_devices_window.h"

using zel::platform::TBaudRate;

namespace {

// The position in this table is also the button id in FSpeedGroup, so its order must match
// RGComSpeed0 to RGComSpeed4.
const TBaudRate kItemCodes[] = {TBaudRate::br9600, TBaudRate::br19200, TBaudRate::br38400, TBaudRate::br57600,
                                TBaudRate::br115200};
// Bounds the loops and checks on kItemCodes; it has to change together with the table.
constexpr int kItemCount = 5;
constexpr int kDefaultItem = 1;
constexpr int kFixedItem = 4;  // the reader talks at 115.2 kbit/s only

}  // namespace

// br38400 gives 2; a code that is not in the table gives kDefaultItem, the 19200 item.
int SpeedItemOfCode(TBaudRate code)
{
    for (int i = 0; i < kItemCount; ++i) {
        if (kItemCodes[i] == code) return i;
    }
    return kDefaultItem;
}

// Accepts the -1 that the button group reports when nothing is checked, and answers it with the
// speed of kDefaultItem.
TBaudRate SpeedCodeOfItem(int item)
{
    return item >= 0 && item < kItemCount ? kItemCodes[item] : TBaudRate::br19200;
}

TPortSetDlg2::TPortSetDlg2(QWidget* owner, TBaudRate speedCode) : QDialog(owner), FSpeedCode(speedCode)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    FInitialCaption = windowTitle();
    // Runs after setupUi because it needs the dialog's size. With an available area centred at
    // (959, 519), a 400 x 300 dialog, whose own centre is (199, 149), moves to (760, 370).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    const QList<QRadioButton*> items{RGComSpeed0, RGComSpeed1, RGComSpeed2, RGComSpeed3, RGComSpeed4};
    // Ids are given explicitly so that checkedId can serve directly as a table index.
    for (int i = 0; i < items.size(); ++i) FSpeedGroup.addButton(items[i], i);
    items[SpeedItemOfCode(speedCode)]->setChecked(true);

    connect(ComComboBox1, &QComboBox::currentIndexChanged, this, &TPortSetDlg2::ShowDeviceOfChoice);
    connect(BTCheckPort, &QPushButton::clicked, this, &TPortSetDlg2::BTCheckPortClick);
    connect(RewriteButton, &QPushButton::clicked, this, &TPortSetDlg2::RewriteButtonClick);
    // Acceptance passes through OKBtnClick to store the speed first; cancelling leaves FSpeedCode
    // as the constructor received it.
    connect(OKBtn, &QPushButton::clicked, this, &TPortSetDlg2::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TPortSetDlg2::BindComComboBox(const zel::platform::TComPort* port)
{
    ComComboBox1->clear();
    const QStringList names = zel::platform::ListComPorts();
    // The descriptions are matched to the names by position, so both lists must come from the same
    // listing.
    const QStringList devices = zel::platform::DescribePorts(names);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        ComComboBox1->addItem(name);
        const QString& device = devices[i];
        ComComboBox1->setItemData(ComComboBox1->count() - 1,
                                  device.isEmpty() ? name : name + QStringLiteral(": ") + device, Qt::ToolTipRole);
    }
    const int current = port ? ComComboBox1->findText(port->Port()) : -1;
    // The port's current name wins, then the first entry; -1 leaves nothing selected when the
    // machine has no ports.
    ComComboBox1->setCurrentIndex(current >= 0 ? current : (ComComboBox1->count() > 0 ? 0 : -1));
    // currentIndexChanged stays silent when the index does not change, as with a list that stays
    // empty, so the device label is refreshed directly.
    ShowDeviceOfChoice();
}

QString TPortSetDlg2::ChosenPortName() const
{
    return ComComboBox1->currentText();
}

int TPortSetDlg2::RGComSpeedItemIndex() const
{
    return FSpeedGroup.checkedId();
}

// Which device the chosen COM name stands for, so the user picks the right cable.
void TPortSetDlg2::ShowDeviceOfChoice()
{
    const QString name = ChosenPortName();
    STDevice->setText(name.isEmpty() ? QString() : zel::platform::DescribePort(name));
}

void TPortSetDlg2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; only a show by the program sets up the form.
    if (!event->spontaneous()) FormShow();
}

void TPortSetDlg2::FormShow()
{
    // Replaces the item the constructor checked, so an accepted dialog hands back br115200
    // whatever speed it was given.
    if (QAbstractButton* item = FSpeedGroup.button(kFixedItem)) item->setChecked(true);
    RGComSpeed->setEnabled(false);
}

void TPortSetDlg2::OKBtnClick()
{
    // Stored before accept, because the caller may read SpeedCode as soon as the dialog has
    // closed.
    FSpeedCode = SpeedCodeOfItem(RGComSpeedItemIndex());
    accept();
}

void TPortSetDlg2::BTCheckPortClick()
{
    zel::platform::ShowSerialDeviceList(this);
}

void TPortSetDlg2::RewriteButtonClick()
{
    zel::platform::MessageRequest ask;
    ask.kind = zel::platform::MsgKind::Confirmation;
    ask.caption = QStringLiteral("再書き込み設定確認");
    ask.text = QStringLiteral("ファーム書き込み中にエラー等で正常起動しなくなりましたか?");
    ask.buttons = {zel::platform::MsgButton::Yes, zel::platform::MsgButton::No};
    // Rewrite mode is a deliberate choice; nobody answering is a "No".
    ask.defaultButton = zel::platform::MsgButton::No;
    if (zel::platform::MessageService::Show(ask) == zel::platform::MsgButton::Yes) {
        // Takes effect when the port is opened: TChipRun::InstallationReady then also requires the
        // seed for mode 1.
        NormalMode = 0;
        // Built from the caption saved at construction, so answering Yes twice does not append the
        // suffix twice.
        setWindowTitle(FInitialCaption + QStringLiteral("(再書き込みモード)"));
    } else {
        setWindowTitle(FInitialCaption);
    }
}
