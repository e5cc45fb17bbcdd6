// A chip write without a widget: start-up up to the port, the port, the chip's version at
// start, and an interruption from outside.
#include "chipupdater/chip_run.h"

#include "platform/app/clock.h"
#include "platform/files/folders.h"
#include "platform/files/installation.h"
#include "platform/log/log_mirror.h"
#include "platform/log/progress.h"
#include "platform/process/stop_signals.h"
#include "platform/window/message_service.h"

// Stays a function outside any namespace, because Q_INIT_RESOURCE declares a global symbol and
// does not work inside one.
void InitChipResources()
{
    Q_INIT_RESOURCE(chipupdater);
}

int32_t NormalMode = 1;
uint8_t CanCloseFlag = 1;
QString IniFileName;

namespace {

constexpr char kProgram[] = "ZELCHIPFWUpdate";
constexpr uint32_t kStartVersionWait = 100;
constexpr uint32_t kSecondVersionWait = 2500;
const QString kVersionPrefix = QStringLiteral("チップファームウェアバージョン : ");

}  // namespace

void StartChipProcess(bool autoRun)
{
    // Comes first so that a stop request during the rest of the start-up is already caught.
    zel::platform::StopSignals::Install();
    // Started automatically, its progress goes where its updater's goes (a terminal line, or
    // a station's status lines).
    zel::platform::Progress::Configure(autoRun);
    const QString logFile = ChipFilesFor(zel::platform::ProgramFilePath()).logFile;
    // The log's folders must exist before LogMirror opens the file in them.
    zel::platform::MakeFoldersFor(logFile);
    zel::platform::LogMirror::Open(zel::platform::LogMirror::TaggedName(logFile));
    InitChipResources();
}

void ShowChipError(const QString& text)
{
    zel::platform::MessageService::ShowOneButton(zel::platform::MsgKind::Error, QString::fromLatin1(kProgram), text,
                                                 zel::platform::MsgButton::Ok);
}

TChipRun::TChipRun(TChipRunObserver& observer, QObject* parent) : QObject(parent), FObserver(observer) {}

TChipRun::~TChipRun()
{
    // The link writes to FLog, a member of this run. Left to the QObject base as an ordinary
    // child, it would be deleted only after FLog is gone. Its destructor also resets the global
    // pointer.
    delete LOM6ContDlg;
}

void TChipRun::Prepare(const zel::ChipCommandLine& commandLine, const QString& programPath)
{
    zel::platform::RequestFinestTimerResolution();
    CanCloseFlag = 1;
    IniFileName = ChipFilesFor(programPath).settingsFile;
    LoadSettings();
    ApplyCommandLine(commandLine);
    CreateLink();
    // When no stop handler is installed, the run simply goes on without reacting to signals.
    if (zel::platform::StopSignals* stop = zel::platform::StopSignals::Instance())
        connect(stop, &zel::platform::StopSignals::Received, this, &TChipRun::Interrupt);
}

void TChipRun::CreateLink()
{
    // The old link goes first: it gives up its port, and its destructor clears the global, so the
    // new link finds the pointer empty. Deleting null is harmless on the first call.
    delete LOM6ContDlg;
    LOM6ContDlg = new TLOM6ContDlg(this, &FLog);
}

void TChipRun::LogLine(const QString& text)
{
    FLog.Add(text);
}

void TChipRun::LogLine(const zel::platform::TwoLanguageLine& line)
{
    FLog.Add(line);
}

// Goes through the whole list instead of stopping at the first gap, so one attempt names every
// missing value. The installation is loaded anew on each call, so values added in the meantime are
// seen at the next try.
bool TChipRun::InstallationReady()
{
    const zel::platform::Installation installation = zel::platform::Installation::Load();
    struct Need {
        const char* key;
        bool present;
    };
    // In normal mode the third entry counts as present without a look at the seed. With NormalMode
    // 1 a missing HandshakeSeed1 still gives true; with NormalMode 0 it gives false.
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

bool TChipRun::StartAutomatic()
{
    LOM6ContDlg->CommX1->SetPort(RS232CPara.ComPort);
    const bool opened = ConnectFromCommandLine();
    // Stays 0 when the port did not open, so a failed start is not treated as an automatic run.
    if (opened) FAutoRun = 1;
    return opened;
}

// A port number of 259 opens COM3, since 259 & 0xFF is 3.
bool TChipRun::ConnectFromCommandLine()
{
    if (!LOM6ContDlg) return false;
    // Only the low 8 bits of the number reach the port.
    return OpenReaderPort(RS232CPara.PortNumber & 0xFF, zel::platform::TBaudRate::br115200);
}

bool TChipRun::OpenReaderPort(int number, zel::platform::TBaudRate speed)
{
    if (!LOM6ContDlg) return false;
    TLOM6ContDlg& link = *LOM6ContDlg;
    // Set here as well as in OpenPort, so the link carries the chosen speed even when the
    // installation check keeps the port closed.
    link.CommX1->SetBaudRate(speed);
    // The port dialog may have switched to rewrite mode, so what the unlock needs is known
    // only now; without it the port is not even opened.
    if (InstallationReady())
        link.OpenPort(number, speed);
    else
        link.CommX1->SetPort(TLOM6ContDlg::PortNameOf(number));
    // Both branches above have given the port its name, so the user's choice is kept and saved
    // even if the port did not open.
    RS232CPara.ComPort = link.CommX1->Port();
    SaveSettings();
    // False both when the installation check refused and when the opening failed; the log lines
    // tell the two apart.
    return link.CommX1->Connected();
}

void TChipRun::PortNotOpened()
{
    // Status lines mean that an updater started this run; its exit code is left alone here.
    const bool byUpdater = zel::platform::Progress::CurrentMode() == zel::platform::Progress::Mode::StatusLines;
    // Other failures to open also leave the exit code unchanged; only a busy port marks the run as
    // one that did nothing.
    if (!byUpdater && LOM6ContDlg && LOM6ContDlg->CommX1->LastOpenFailure() == zel::platform::TOpenFailure::Busy)
        FExitCode = zel::kChipExitNothingDone;
}

// Needs an existing link, which is not checked here. The request is sent at most twice, with waits
// of 100 and 2500 ms, so a silent reader costs about 2.6 seconds. Only the second wait is long
// enough to log the no-response lines, and no version line is written then.
void TChipRun::ReadChipVersion()
{
    TLOM6ContDlg& link = *LOM6ContDlg;
    link.RequestChipVersion();
    bool answered = link.WaitReply(kStartVersionWait);
    if (!answered) {
        // Asking again also clears the reply state, so the second wait starts afresh.
        link.RequestChipVersion();
        answered = link.WaitReply(kSecondVersionWait);
    }
    if (answered) link.AddLog(kVersionPrefix + link.ChipVersionText());
}

// Closes the port before logging, so the line to the reader is already down while the messages are
// written. The process ends here and control never returns to the interrupted sequence.
void TChipRun::Interrupt(int signalNumber)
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
    // CanCloseFlag is 0 while the write sequence runs, so it decides whether the user is warned of
    // a partly written chip.
    LogLine(CanCloseFlag == 0 ? duringWrite : noWrite);
    // The exit code tells which signal ended the run: SIGINT, number 2, gives 130 and SIGTERM,
    // number 15, gives 143.
    zel::platform::StopSignals::EndProcess(zel::kChipExitSignalBase + signalNumber);
}
