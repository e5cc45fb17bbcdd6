// The main window: construction in the order the program starts, the port, the start
// timer of an automatic run, the buttons and closing. What it runs is its TChipRun.
#include "chipupdater/flashwritemain_unit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <stdexcept>

#include "chipupdater/LOM6C1.h"
#include "chipupdater/SetPort2.h"
#include "common/port_names.h"
#include "platform/app/unattended.h"
#include "platform/app/version.h"
#include "platform/log/log_mirror.h"
#include "platform/window/log_view.h"

TSDIAppForm::TSDIAppForm(const zel::ChipCommandLine& commandLine, const QString& programPath, QWidget* parent)
    : QWidget(parent)
{
    InitChipResources();
    setupUi(this);
    FRun.Log().SetMemo(Memo1);
    // The log in the Japanese monospaced font of the updater's, and the write's percentage on
    // its bar.
    zel::platform::MakeLogReadable(Memo1);
    zel::platform::GiveLogMenu(Memo1, [] { return zel::platform::LogMirror::FilePath(); });
    FlashProg->setFormat(QStringLiteral("%p%"));
    FlashProg->setTextVisible(true);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    Timer1 = new QTimer(this);
    Timer1->setInterval(kAutoStartDelayMs);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TSDIAppForm::Timer1Timer);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    connect(ExecuteButton, &QPushButton::clicked, this, &TSDIAppForm::ExecuteButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TSDIAppForm::CloseButtonClick);

    setWindowTitle(windowTitle() + QStringLiteral(" Ver.") + ReadVersionString());

    FRun.Prepare(commandLine, programPath);
    bool opened = false;
    if (!commandLine.autoRun) {
        FAutoRun = 0;
        opened = ConnectReader(0);
    } else {
        opened = FRun.StartAutomatic();
    }
    if (!opened) {
        FRun.PortNotOpened();
        close();
    }
    if (NormalMode == 0) setWindowTitle(windowTitle() + QStringLiteral("(再書き込みモード)"));
    if (opened && NormalMode == 1) FRun.ReadChipVersion();
    // The automatic write starts only once start-up is over: the version read above waits
    // in the event loop, where an earlier started timer would begin the write inside it.
    if (FAutoRun == 1) Timer1->start();
}

TSDIAppForm::~TSDIAppForm() = default;

QString TSDIAppForm::ReadVersionString() const
{
    return zel::platform::FileVersion();
}

bool TSDIAppForm::ConnectReader(int Mode)
{
    if (!LOM6ContDlg) return false;
    if (Mode != 0) return FRun.ConnectFromCommandLine();
    TLOM6ContDlg& link = *LOM6ContDlg;
    link.CommX1->SetPort(RS232CPara.ComPort);
    TPortSetDlg2 dlg(this, link.CommX1->BaudRate());
    dlg.BindComComboBox(link.CommX1);
    // Nobody is there to choose: take the preselected port as if "OPEN" was pressed.
    if (zel::platform::IsUnattended()) QTimer::singleShot(0, &dlg, &TPortSetDlg2::OKBtnClick);
    if (dlg.exec() != QDialog::Accepted) return false;
    int number = 0;
    try {
        number = zel::PortNumberOf(dlg.ChosenPortName().toStdString());
    } catch (const std::invalid_argument&) {
        // No port in the list: the open of COM0 fails and says so in the log.
    }
    return FRun.OpenReaderPort(number, dlg.SpeedCode());
}

void TSDIAppForm::Timer1Timer()
{
    Timer1->stop();
    if (FAutoRun != 1) return;
    show();
    raise();
    activateWindow();
    CloseButton->setEnabled(false);
    ExecuteButtonClick();
}

void TSDIAppForm::ExecuteButtonClick()
{
    const bool written = WriteChipFirmware();
    FRun.WriteEnded(written);
    if (written) {
        FlashLabel->hide();
        FinishLabel->show();
    } else {
        ErrorLabel->show();
        FlashLabel->hide();
    }
    ExecuteButton->setEnabled(true);
}

void TSDIAppForm::CloseButtonClick()
{
    close();
}

void TSDIAppForm::closeEvent(QCloseEvent* event)
{
    // The write sequence must not lose its window halfway.
    if (CanCloseFlag == 0) {
        event->ignore();
        // Said once in the memo, never in a box: a box would wait inside the write.
        FRun.LogLine(QStringLiteral("書き込み中は終了できません"));
        return;
    }
    event->accept();
    FormClose();
}

void TSDIAppForm::FormClose()
{
    FEnded = true;
    QCoreApplication::quit();
}

void TSDIAppForm::WriteStarting()
{
    InformationLabel->hide();
    ExecuteButton->setEnabled(false);
}

void TSDIAppForm::TransferStarting()
{
    FlashProg->setValue(0);
    FlashLabel->show();
    FinishLabel->hide();
    ErrorLabel->hide();
}

void TSDIAppForm::TransferExtent(int total)
{
    FlashProg->setRange(0, total);
    FlashProg->setValue(0);
}

void TSDIAppForm::TransferAt(int position)
{
    FlashProg->setValue(position);
}

void TSDIAppForm::WriteSucceeded()
{
    FlashProg->setValue(FlashProg->maximum());
    FlashLabel->hide();
}

void TSDIAppForm::AutoRunEnded()
{
    close();
}
