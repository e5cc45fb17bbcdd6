#include "updater/run/update_session.h"

#include <QProcessEnvironment>
#include <functional>

#include "chipupdater/core/chip_headless.h"
#include "common/timeout_clock.h"
#include "platform/app/clock.h"
#include "platform/app/wait.h"
#include "platform/files/files.h"
#include "platform/files/folders.h"
#include "platform/files/installation.h"
#include "platform/log/log_mirror.h"
#include "platform/log/progress.h"
#include "platform/process/child_process.h"
#include "platform/process/stop_signals.h"
#include "platform/serial/com_port.h"
#include "platform/serial/device_lock.h"
#include "platform/serial/port_pins.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/run/status_events.h"

using zel::platform::ProcessMessages;
using zel::platform::Sleep;
using zel::platform::TwoLanguageLine;

namespace zel {

namespace {

// Each version is asked for again until it comes or this window has passed; a silent
// reader gets a single attempt, as one request already waits longer than that.
constexpr uint32_t kVersionPollMs = 2000;
constexpr int kVersionPollAttempts = 1000;
// How long one wait for the chip updater to end blocks before signals are looked at again.
constexpr uint32_t kChildWaitStepMs = 50;
// The chip updater rotates its log at 1 MiB.
constexpr qint64 kChipLogReadBytes = 4 * 1024 * 1024;

// The fixed limit, or the shorter one a test sets.
uint32_t ChipUpdaterLimit()
{
    return ChipUpdaterLimitMs(qEnvironmentVariable(kChipUpdaterLimitVariable).toStdString());
}

bool PollVersion(const std::function<int()>& read)
{
    const uint32_t start = CurrentTick();
    for (int attempt = 0; attempt < kVersionPollAttempts && CurrentTick() - start < kVersionPollMs; ++attempt) {
        if (read() == 1) return true;
    }
    return false;
}

}  // namespace

UpdateSession::UpdateSession(TFlashWrRXCont& link, UpdateObserver& observer, const RunRequest& request,
                             const SessionSetup& setup, Outcome& outcome)
    : L(link),
      FObserver(observer),
      FRequest(request),
      FSetup(setup),
      FOutcome(outcome),
      FRewriteMode(link.FRewriteMode != 0)
{
    // The versions before are the ones detection read; rewrite mode asks nothing.
    if (!FRewriteMode) {
        FVersions.romBefore = QString::fromLatin1(L.FRomVersion);
        if (L.FChipInfoOk != 0) FVersions.chipBefore = QString::fromLatin1(L.FChipVersion);
    }
}

UpdateSession::~UpdateSession() = default;

bool UpdateSession::Run()
{
    FClock.start();
    OpenConfirmation();
    OpenPortForUpdate();
    EnterProgramMode();
    BootSetup();
    IdCheck();
    Erase();
    Program();
    Verify();
    RestartAndReadRom();
    FObserver.StepTitle(QString());
    FObserver.ResultComing();
    ReadChipAndCompare();
    if (FResult)
        Succeeded();
    else
        Failed();
    return FResult;
}

void UpdateSession::Log(const QString& text, int always)
{
    FObserver.LogLine(text, always != 0);
}

void UpdateSession::Log(const TwoLanguageLine& line)
{
    FObserver.LogLine(line, true);
}

void UpdateSession::SayFailure(const QString& line)
{
    Log(line);
    FObserver.FailureSaid(line);
}

void UpdateSession::SayFailure(const TwoLanguageLine& line)
{
    Log(line);
    FObserver.FailureSaid(line.english);
}

void UpdateSession::Fail(const QString& cause)
{
    FResult = false;
    NameCause(cause);
}

void UpdateSession::NameCause(const QString& cause)
{
    if (FCause.isEmpty()) FCause = cause;
}

// An added cause: the box names it in Japanese, then in English, as the log does.
void UpdateSession::NameCause(const TwoLanguageLine& cause)
{
    NameCause(cause.japanese + QLatin1Char('\n') + cause.english);
}

void UpdateSession::Enter(UpdateStep step)
{
    FStep = step;
    FObserver.StepEntered(step);
}

void UpdateSession::Step(UpdateStep step, const QString& text, const QString& title)
{
    Enter(step);
    FObserver.ConfirmationText(text, title);
    ProcessMessages();
}

uint8_t UpdateSession::PortByte() const
{
    return static_cast<uint8_t>(L.FSettings.Port & 0xFF);
}

void UpdateSession::OpenConfirmation()
{
    FObserver.ConfirmationOpened(FRewriteMode, QStringLiteral("書き込み中は、電源を切らないでください"),
                                 QStringLiteral("書き込み開始..."));
}

void UpdateSession::OpenPortForUpdate()
{
    FObserver.StepTitle(QString());
    L.UseUpdateStartSpeed(FSetup.programMode);
    L.OpenPort(PortByte());
    L.FlushRx();
    if (L.PortOpen()) return;
    const QString line = QStringLiteral("NG: Port Open");
    SayFailure(line);
    Fail(line + QLatin1Char('\n') +
         platform::OpenFailureCause(L.CommX1->LastOpenFailure(), L.CommX1->LastBusyHolder()));
}

void UpdateSession::EnterProgramMode()
{
    if (!FResult) return;
    if (!FSetup.programMode) {
        L.SwitchRtsOn();
        return;
    }
    Enter(UpdateStep::ProgramMode);
    FObserver.StepTitle(QString());
    if (L.EnterProgramMode() == 1) {
        Sleep(static_cast<uint32_t>(FSetup.resetWaitMs));
        L.FlushRx();
        return;
    }
    const QString line = QStringLiteral("NG: SetProgMode");
    SayFailure(line);
    Fail(line);
}

void UpdateSession::BootSetup()
{
    if (!FResult) return;
    Step(UpdateStep::BootSetup, QStringLiteral("書込設定中..."), QString());
    L.FlushRx();
    const bool ok = L.StartBootSetup();
    FObserver.PortSettingsRead(L.GetPortSettings());
    const QString line = ok ? QStringLiteral("書込設定   : OK") : QStringLiteral("書込設定   : NG");
    Log(line);
    if (!ok) Fail(line);
}

void UpdateSession::IdCheck()
{
    if (!FResult) return;
    Step(UpdateStep::IdCheck, QStringLiteral("ID照合中..."), QStringLiteral("ID照合"));
    if (L.EnterProgErase(FSetup.programMode)) {
        Log(QStringLiteral("ID照合     : OK"));
        return;
    }
    FFailStage = kFailIdCheck;
    const QString line = QStringLiteral("ID照合     : NG");
    Fail(line);
    Log(line);
    Log(QString());
    Log(QStringLiteral("制御マイコンでのデータ照合に失敗"));
}

void UpdateSession::Erase()
{
    if (!FResult) return;
    Step(UpdateStep::Erase, QStringLiteral("初期化中..."), QStringLiteral("初期化"));
    if (L.EraseUserArea(FSetup.programMode)) {
        Log(QStringLiteral("初期化     : OK"));
        return;
    }
    FFailStage = kFailErase;
    const QString line = QStringLiteral("初期化     : NG");
    Fail(line);
    Log(line);
}

void UpdateSession::Program()
{
    if (!FResult) return;
    Step(UpdateStep::Program, QStringLiteral("書き込み中..."), QStringLiteral("書き込み"));
    if (L.ProgramUserArea(FSetup.programMode)) {
        Log(QStringLiteral("書き込み   : OK"));
        return;
    }
    FFailStage = kFailProgram;
    const QString line = QStringLiteral("書き込み   : NG");
    Fail(line);
    Log(line);
}

void UpdateSession::Verify()
{
    if (!FResult) return;
    Step(UpdateStep::Verify, QStringLiteral("書き込みデータ照合中..."), QStringLiteral("データ照合"));
    if (L.VerifyFlashCrc()) {
        Log(QStringLiteral("データ照合 : OK"));
        return;
    }
    FFailStage = kFailVerify;
    const QString line = QStringLiteral("データ照合 : NG");
    Fail(line);
    Log(line, 0);
}

void UpdateSession::RestartAndReadRom()
{
    if (!FResult) return;
    Enter(UpdateStep::Restart);
    L.RestartBoot();
    Sleep(static_cast<uint32_t>(FSetup.resetWaitMs));
    // The restarted firmware speaks reader frames at 115200 bit/s, whatever rate the
    // programming ran at (reopening at the boot-mode rate is right only when that is
    // 115200, as it is by default).
    L.UseUpdateStartSpeed(true);
    L.OpenPort(PortByte());
    L.FlushRx();
    Sleep(500);

    if (!PollVersion([this] { return L.ReadRomVersion(0); })) {
        const QString line = QStringLiteral("NG : Get ROM Version");
        SayFailure(line);
        Fail(line);
        return;
    }
    Log(QStringLiteral("ROM Version : ") + QString::fromLatin1(L.FRomVersion));
    Log(QString());
    Log(QStringLiteral("制御マイコン用ファームの書き込みが正常に終了"));
    FOutcome.romAfter = L.FRomVersion;
    FVersions.romAfter = QString::fromLatin1(L.FRomVersion);
    platform::Progress::Fact(QStringLiteral("romAfter"), QString::fromLatin1(L.FRomVersion));
    RunChipUpdater();
}

// The chip updater opens the same port itself: it is handed over, never shared.
void UpdateSession::RunChipUpdater()
{
    const QString program = FSetup.chipUpdater;
    // The preflight let the update go on without it: the chip already holds the new version.
    if (program.isEmpty() || FSetup.skipChipUpdater) return;

    Enter(UpdateStep::ChipWrite);
    Log(QString());
    Log(QStringLiteral("内蔵CHIP用ファームの書き込みを開始"));
    // The chip write is a step of its own on the window, with its own gauge.
    FObserver.ChipWriteStarted(QStringLiteral("CHIP書き込み"));
    ProcessMessages();
    L.ClosePort();
    QStringList args;
    for (const std::string& arg : ChipUpdaterArguments(L.FSettings.Port, L.FChipInfoOk != 0))
        args.append(QString::fromStdString(arg));
    // Its own log says why a write failed: what this run appends to it is looked at.
    const QString chipLog =
        platform::LogMirror::TaggedName(platform::FolderOf(program) + QStringLiteral("/ZELCHIPFWUpdate.log"));
    const QByteArray chipLogBefore = platform::ReadRegularFile(chipLog, kChipLogReadBytes).data;
    RunAndWait(program, args);
    // The chip updater ends with 1 when a write it started failed: the version block lies
    // near the start of the chip image, so a write cut short can still report the new
    // version below. Whatever the version says, such an update has failed.
    if (FChipTimedOut) {
        FChipWriteFailed = true;
        const TwoLanguageLine failed{
            QStringLiteral("NG: チップ更新プログラムが制限時間内に終わらず、終了させました"),
            QStringLiteral(
                "NG: the chip updater did not end within its limit of %1 s and was ended; the RF chip write failed")
                .arg(ChipUpdaterLimit() / 1000.0)};
        SayFailure(failed);
        NameCause(failed);
    } else if (FChipExitCode != 0) {
        FChipWriteFailed = true;
        const TwoLanguageLine failed =
            FChipExitCode < 0
                ? TwoLanguageLine{QStringLiteral(
                                      "NG: CHIP書き込みアプリが正常に終了せず、内蔵CHIPへの書き込みに失敗しました"),
                                  QStringLiteral("NG: the chip updater did not end normally; the RF chip write failed")}
                : TwoLanguageLine{
                      QStringLiteral("NG: 内蔵CHIPへの書き込みに失敗しました (終了コード %1)").arg(FChipExitCode),
                      QStringLiteral("NG: the chip updater reported that the RF chip write failed (exit code %1)")
                          .arg(FChipExitCode)};
        SayFailure(failed);
        NameCause(failed);
        QByteArray appended = platform::ReadRegularFile(chipLog, kChipLogReadBytes).data;
        // A log rotated during the run starts anew; else only what was added counts.
        if (appended.startsWith(chipLogBefore)) appended.remove(0, chipLogBefore.size());
        const std::string why = LastFailureLine(appended.toStdString());
        // Not what the version read afterwards says: the write is what failed.
        FOutcome.cause = why.empty() ? failed.english.toStdString() : why;
    }
    L.OpenPort(PortByte());
    L.FlushRx();
    Sleep(200);
    L.RestartReader();
}

int UpdateSession::RunAndWait(const QString& path, const QStringList& args)
{
    FChipExitCode = 0;
    FChipTimedOut = false;
    // The chip updater's progress comes as its status lines on its standard output, which
    // this program takes in (and draws on its own progress line and bars); its other lines
    // pass on as they came.
    platform::Progress::Done();
    FChipChild = std::make_unique<platform::ChildProcess>();
    FChipChild->TakeOutputLines([this](const QByteArray& line) { ChipUpdaterLine(line); });
    // The chip updater reads the same installation file as this program, wherever that is;
    // only its place is handed on, never a value.
    QProcessEnvironment additions;
    const platform::Installation installation = platform::Installation::Load();
    if (installation.Found()) additions.insert(QStringLiteral("ZEL_INSTALLATION"), installation.Source());
    // The port is handed over, and so is the device it stood for: never another one.
    additions.insert(platform::PinsVariable(), platform::PinsForChild());
    // The device's lock stays with this run: the chip updater works under it, and nobody
    // else gets the port between our close and its open, or its close and our reopen.
    additions.insert(platform::LockVariable(), platform::LocksForChild());
    additions.insert(platform::Progress::StatusLinesVariable(), QStringLiteral("1"));
    // Told through its environment: its command line stays the one it has always had.
    if (FSetup.chipHeadless)
        additions.insert(QString::fromLatin1(kChipHeadlessVariable), QString::fromLatin1(kChipHeadlessOn));
    QString error;
    if (!FChipChild->Start(path, args, &error, additions, platform::LockDescriptorsForChild())) {
        // Not started: no chip write was attempted; the chip version read afterwards decides.
        const int code = FChipChild->StartError();
        FChipChild.reset();
        return code;
    }
    // The windows keep being drawn and answering the desktop (one that stops answering is
    // offered for force-quit) while no click or key reaches them: the port belongs to the
    // child now. A request to end is still heard, and a chip updater that hangs is ended at
    // the limit.
    platform::Progress::Step(QString::fromStdString(StepKey(UpdateStep::ChipWrite)),
                             QString::fromStdString(StepLabel(UpdateStep::ChipWrite)));
    const uint32_t limitMs = ChipUpdaterLimit();
    QElapsedTimer running;
    running.start();
    for (;;) {
        if (const int signal = platform::StopSignals::Pending()) FObserver.StopRequested(signal);
        FChipChild->BringToForeground();
        // Returns when the child ends or the step is over: its end is seen at once, a signal
        // within a step, and the wait costs no CPU.
        if (FChipChild->WaitStepHandlingEvents(kChildWaitStepMs)) break;
        if (running.hasExpired(limitMs)) {
            FChipTimedOut = true;
            FChipChild->Stop(kChipUpdaterGraceMs);
            break;
        }
    }
    FChipExitCode = FChipTimedOut ? -1 : FChipChild->ExitCode();
    FChipChild.reset();
    return 0;
}

void UpdateSession::StopChipUpdater()
{
    if (FChipChild) FChipChild->Stop(kChipUpdaterGraceMs);
}

void UpdateSession::ChipUpdaterLine(const QByteArray& line)
{
    if (!line.startsWith(QByteArray(platform::Progress::kStatusPrefix))) {
        // Its log lines go on byte for byte.
        platform::LogMirror::PassOn(line);
        return;
    }
    // Only its write's percent is told: its own steps (unlock, write) are parts of this one.
    struct ChipGauge final : StatusObserver {
        explicit ChipGauge(UpdateObserver& observer) : FObserver(observer) {}
        void StepPercent(int percent) override
        {
            if (percent >= 0) FObserver.ChipPercent(percent);
        }
        UpdateObserver& FObserver;
    } gauge(FObserver);
    ReadWatchedLine(QString::fromUtf8(line), gauge);
}

void UpdateSession::ReadChipAndCompare()
{
    // A chip updater ended at its limit left a write cut short: whatever version the chip
    // would report, the update failed at the chip write.
    if (FResult && FChipTimedOut) {
        FFailStage = kFailNone;
        FResult = false;
        return;
    }
    ReadChipVersionAndCompare();
    if (FChipWriteFailed) {
        FFailStage = kFailNone;
        FResult = false;
        // The run failed at the chip write, whatever the version read after it said.
        FStep = UpdateStep::ChipWrite;
    }
}

void UpdateSession::ReadChipVersionAndCompare()
{
    if (!FResult) return;
    Enter(UpdateStep::ChipVersion);
    if (!PollVersion([this] { return L.ReadChipVersion(0); })) {
        const QString line = QStringLiteral("NG : CHIPバージョンが取得出来ません");
        SayFailure(line);
        Fail(line);
        return;
    }
    Log(QStringLiteral("Chip Version : ") + QString::fromLatin1(L.FChipVersion));
    FOutcome.chipAfter = L.FChipVersion;
    FVersions.chipAfter = QString::fromLatin1(L.FChipVersion);
    platform::Progress::Fact(QStringLiteral("chipAfter"), QString::fromLatin1(L.FChipVersion));
    if (!VersionsAgree(L.FRomVersion, L.FChipVersion)) {
        const QString line = QStringLiteral("NG : CHIPとバージョン番号が異っています");
        SayFailure(line);
        Fail(line);
        return;
    }
    // A failed chip write is not called a success, whatever its version says.
    if (FChipWriteFailed) return;
    Log(QString());
    Log(QStringLiteral("内蔵CHIP用ファームの書き込みが正常に終了"));
}

OutcomeBox UpdateSession::Box(bool ok, const QString& text) const
{
    OutcomeBox box;
    box.ok = ok;
    box.text = text;
    box.rewriteMode = FRewriteMode;
    box.versions = FVersions;
    box.versions.seconds = static_cast<double>(FClock.elapsed()) / 1000.0;
    return box;
}

void UpdateSession::Succeeded()
{
    Log(QString());
    Log(QStringLiteral("アップデートが正常に終了しました。"));
    Log(QString());
    FObserver.ShowOutcome(Box(true, QStringLiteral("アップデートが正常に終了しました")));
}

void UpdateSession::Failed()
{
    Log(QStringLiteral("アップデートに失敗しました。"));
    Log(QString());
    RetryCommand command;
    command.port = L.FSettings.Port;
    command.bootMode = FailureNeedsRewriteMode(FFailStage, FRewriteMode);
    command.bps = FRequest.bps;
    command.imageFile = FRequest.imageFile;
    SetAdvice(FOutcome, FailureActions(FFailStage), command);
    OutcomeBox box = Box(false, QStringLiteral("アップデートに失敗しました"));
    box.cause = FCause;
    box.actions = FOutcome.advice;
    // Before its first step (the port did not open) it stopped at no step of its own.
    if (FStep != UpdateStep::Idle) box.failedStep = QString::fromStdString(StepTitleOfKey(StepKey(FStep)));
    box.command = QString::fromStdString(RetryCommandLine(FOutcome.retry));
    for (const std::string& line : AdviceLines(FOutcome)) {
        Log(QString::fromStdString(line));
        box.advice.append(QString::fromStdString(line));
    }
    FObserver.ShowOutcome(box);
}

}  // namespace zel
