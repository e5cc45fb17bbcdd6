// The main window: construction in the order the program starts, the port, the start
// timer of an automatic run, the buttons and closing.
#include "chipupdater/flashwritemain_unit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "chipupdater/LOM6C1.h"
#include "chipupdater/SetPort2.h"
#include "chipupdater/core/chip_paths.h"
#include "common/port_names.h"
#include "chipupdater/core/chip_command_line.h"
#include "platform/window/log_view.h"
#include "platform/app/clock.h"
#include "platform/files/installation.h"
#include "platform/log/log_mirror.h"
#include "platform/log/progress.h"
#include "platform/process/stop_signals.h"
#include "platform/app/unattended.h"
#include "platform/app/version.h"

void InitChipResources()
{
    Q_INIT_RESOURCE(chipupdater);
}

int32_t NormalMode = 1;
uint8_t CanCloseFlag = 1;
QString IniFileName;

namespace {

constexpr uint32_t kStartVersionWait = 100;
constexpr uint32_t kSecondVersionWait = 2500;
const QString kVersionPrefix = QStringLiteral("チップファームウェアバージョン : ");

}  // namespace

TSDIAppForm::TSDIAppForm(const zel::ChipCommandLine& commandLine, const QString& programPath, QWidget* parent)
    : QWidget(parent)
{
    InitChipResources();
    setupUi(this);
    FLog.SetMemo(Memo1);
    // The log in the Japanese monospaced font of the updater's, and the write's percentage on
    // its bar.
    zel::platform::MakeLogReadable(Memo1);
    zel::platform::GiveLogMenu(Memo1, [] { return zel::platform::LogMirror::FilePath(); });
    FlashProg->setFormat(QStringLiteral("%p%"));
    FlashProg->setTextVisible(true);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TSDIAppForm::Timer1Timer);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    connect(ExecuteButton, &QPushButton::clicked, this, &TSDIAppForm::ExecuteButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TSDIAppForm::CloseButtonClick);

    zel::platform::RequestFinestTimerResolution();
    setWindowTitle(windowTitle() + QStringLiteral(" Ver.") + ReadVersionString());

    CanCloseFlag = 1;
    IniFileName = ChipFilesFor(programPath).settingsFile;
    LoadSettings();
    ApplyCommandLine(commandLine);

    CreateLink();
    if (zel::platform::StopSignals* stop = zel::platform::StopSignals::Instance())
        connect(stop, &zel::platform::StopSignals::Received, this, &TSDIAppForm::Interrupt);
    bool opened = false;
    if (!commandLine.autoRun) {
        FAutoRun = 0;
        opened = ConnectReader(0);
    } else {
        LOM6ContDlg->CommX1->SetPort(RS232CPara.ComPort);
        opened = ConnectReader(1);
        if (opened) FAutoRun = 1;
    }
    if (!opened) {
        // By hand, a port another program holds means nothing was done, which the exit code
        // must not pass off as a success; the updater's own runs keep their code.
        const bool byUpdater = zel::platform::Progress::CurrentMode() == zel::platform::Progress::Mode::StatusLines;
        if (!byUpdater && LOM6ContDlg->CommX1->LastOpenFailure() == zel::platform::TOpenFailure::Busy)
            FExitCode = zel::kChipExitNothingDone;
        close();
    }
    if (NormalMode == 0) setWindowTitle(windowTitle() + QStringLiteral("(再書き込みモード)"));
    if (opened && NormalMode == 1) ReadChipVersion();
    // The automatic write starts only once start-up is over: the version read above waits
    // in the event loop, where an earlier started timer would begin the write inside it.
    if (FAutoRun == 1) Timer1->start();
}

TSDIAppForm::~TSDIAppForm()
{
    delete LOM6ContDlg;
}

void TSDIAppForm::CreateLink()
{
    delete LOM6ContDlg;
    LOM6ContDlg = new TLOM6ContDlg(this, &FLog);
}

void TSDIAppForm::LogLine(const QString& text)
{
    FLog.Add(text);
}

void TSDIAppForm::LogLine(const zel::platform::TwoLanguageLine& line)
{
    FLog.Add(line);
}

QString TSDIAppForm::ReadVersionString() const
{
    return zel::platform::FileVersion();
}

bool TSDIAppForm::InstallationReady()
{
    const zel::platform::Installation installation = zel::platform::Installation::Load();
    struct Need {
        const char* key;
        bool present;
    };
    const Need needs[] = {
        {"ProgramModeCode", installation.ProgramModeCode().has_value()},
        {"HandshakeSeed0", installation.HandshakeSeed(0).has_value()},
        // Only the rewrite mode's unlock may take mode 1.
        {"HandshakeSeed1", NormalMode != 0 || installation.HandshakeSeed(1).has_value()},
    };
    bool ready = true;
    for (const Need& need : needs) {
        if (need.present) continue;
        LogLine({QStringLiteral("NG: 設置ファイルの %1 がありません").arg(QString::fromLatin1(need.key)),
                 QStringLiteral("NG: ") + installation.MissingMessage(QString::fromLatin1(need.key))});
        ready = false;
    }
    if (!ready)
        LogLine({QStringLiteral("NG: ポートを開かず、何も書き込んでいません"),
                 QStringLiteral("NG: the port was not opened and nothing was written")});
    return ready;
}

bool TSDIAppForm::ConnectReader(int Mode)
{
    if (!LOM6ContDlg) return false;
    TLOM6ContDlg& link = *LOM6ContDlg;
    int number = 0;
    zel::platform::TBaudRate speed = zel::platform::TBaudRate::br115200;
    if (Mode == 0) {
        link.CommX1->SetPort(RS232CPara.ComPort);
        TPortSetDlg2 dlg(this, link.CommX1->BaudRate());
        dlg.BindComComboBox(link.CommX1);
        // Nobody is there to choose: take the preselected port as if "OPEN" was pressed.
        if (zel::platform::IsUnattended()) QTimer::singleShot(0, &dlg, &TPortSetDlg2::OKBtnClick);
        if (dlg.exec() != QDialog::Accepted) return false;
        speed = dlg.SpeedCode();
        try {
            number = zel::PortNumberOf(dlg.ChosenPortName().toStdString());
        } catch (const std::invalid_argument&) {
            // No port in the list: the open of COM0 fails and says so in the log.
        }
    } else {
        // Only the low 8 bits of the number reach the port.
        number = RS232CPara.PortNumber & 0xFF;
    }
    link.CommX1->SetBaudRate(speed);
    // The dialog may have switched to rewrite mode, so what the unlock needs is known only
    // now; without it the port is not even opened.
    if (InstallationReady())
        link.OpenPort(number, speed);
    else
        link.CommX1->SetPort(TLOM6ContDlg::PortNameOf(number));
    RS232CPara.ComPort = link.CommX1->Port();
    SaveSettings();
    return link.CommX1->Connected();
}

// Which chip firmware the reader runs now; a quick ask first, then a patient one.
void TSDIAppForm::ReadChipVersion()
{
    TLOM6ContDlg& link = *LOM6ContDlg;
    link.RequestChipVersion();
    bool answered = link.WaitReply(kStartVersionWait);
    if (!answered) {
        link.RequestChipVersion();
        answered = link.WaitReply(kSecondVersionWait);
    }
    if (answered) link.AddLog(kVersionPrefix + link.ChipVersionText());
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
    FExitCode = written ? zel::kChipExitDone : zel::kChipExitWriteFailed;
    if (written) {
        FlashLabel->hide();
        FinishLabel->show();
    } else {
        LogLine(QStringLiteral("書き換えに失敗"));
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
        LogLine(QStringLiteral("書き込み中は終了できません"));
        return;
    }
    event->accept();
    FormClose();
}

void TSDIAppForm::Interrupt(int signalNumber)
{
    // Nothing more is sent once the request is pending (the link refuses to send).
    if (LOM6ContDlg && LOM6ContDlg->CommX1->Connected()) LOM6ContDlg->CommX1->Close();
    const QString signal = zel::platform::StopSignals::Name(signalNumber);
    const zel::platform::TwoLanguageLine duringWrite{
        QStringLiteral(
            "NG: %1 により内蔵CHIPへの書き込みを中断しました。R/Wの電源を入れ直し、もう一度書き込んでください")
            .arg(signal),
        QStringLiteral("NG: the chip write was interrupted by %1; the chip may be written "
                       "only in part: switch the reader off and on and write it again")
            .arg(signal)};
    const zel::platform::TwoLanguageLine noWrite{
        QStringLiteral("NG: %1 により終了しました (書き込みは実行していません)").arg(signal),
        QStringLiteral("NG: ended by %1; no write was running").arg(signal)};
    LogLine(CanCloseFlag == 0 ? duringWrite : noWrite);
    zel::platform::StopSignals::EndProcess(zel::kChipExitSignalBase + signalNumber);
}

void TSDIAppForm::FormClose()
{
    FEnded = true;
    QCoreApplication::quit();
}
