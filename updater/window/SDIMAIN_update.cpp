// The update command of the main window: the whole update of the reader, the chip updater
// run on the handed-over port, and the outcome.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <functional>

#include "common/timeout_clock.h"
#include "platform/process/child_process.h"
#include "platform/app/clock.h"
#include "platform/serial/com_port.h"
#include "platform/serial/device_lock.h"
#include "platform/files/files.h"
#include "platform/files/folders.h"
#include "platform/files/installation.h"
#include "platform/log/log_mirror.h"
#include "platform/serial/port_map.h"
#include "platform/serial/port_pins.h"
#include "platform/log/progress.h"
#include "platform/process/stop_signals.h"
#include "platform/app/unattended.h"
#include "platform/app/wait.h"
#include "updater/window/ConfirmDlg.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/window/ResultPanel.h"
#include "updater/window/SDIMAIN.h"
#include "updater/core/update_rules.h"

using zel::platform::ProcessMessages;
using zel::platform::Sleep;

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
uint32_t ChipUpdaterLimitMs()
{
    return zel::ChipUpdaterLimitMs(qEnvironmentVariable(zel::kChipUpdaterLimitVariable).toStdString());
}

bool PollVersion(const std::function<int()>& read)
{
    const uint32_t start = zel::CurrentTick();
    for (int attempt = 0; attempt < kVersionPollAttempts && zel::CurrentTick() - start < kVersionPollMs; ++attempt) {
        if (read() == 1) return true;
    }
    return false;
}

void SetPointSize(QLabel* label, int points)
{
    QFont font = label->font();
    font.setPointSize(points);
    label->setFont(font);
}

// One run of the sequence: the window, its link and the confirmation box, the running
// result and the steps in their order. Every step runs only while all before succeeded.
class UpdateRun {
public:
    UpdateRun(TRXProgAppForm& form, const TUpdateOutcome& before) : F(form), L(*FlashWrRXCont), FOutcome(before) {}

    bool Run()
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
        F.STTitle->setText(QString());
        SetPointSize(Dlg->Label1, 72);
        ReadChipAndCompare();
        if (FResult)
            Succeeded();
        else
            Failed();
        AwaitAnswer();
        return FResult;
    }

private:
    // The first NG line of the run names its cause in the outcome box.
    void Log(const QString& text, int always = 1)
    {
        if (FCause.isEmpty() && text.contains(QLatin1String("NG"))) FCause = text;
        F.AddLog(text, always);
    }
    // An added cause: the box names it in Japanese, then in English, as the log does.
    void Log(const zel::platform::TwoLanguageLine& line)
    {
        if (FCause.isEmpty()) FCause = line.japanese + QLatin1Char('\n') + line.english;
        F.AddLog(line, 1);
    }

    void Step(zel::UpdateStep step, const QString& label1, const QString& title)
    {
        F.EnterStep(step);
        Dlg->Label1->setText(label1);
        F.STTitle->setText(title);
        ProcessMessages();
    }

    uint8_t PortByte() const { return static_cast<uint8_t>(L.FSettings.Port & 0xFF); }

    void OpenConfirmation()
    {
        F.setEnabled(false);
        Dlg = new TConfirm1Dlg(&F);
        Dlg->OKBtn->setEnabled(false);
        Dlg->Label1->setText(QString());
        Dlg->Label2->setText(QString());
        Dlg->setEnabled(false);
        if (L.FRewriteMode != 0) Dlg->setWindowTitle(Dlg->windowTitle() + QStringLiteral("［再書込みモード］"));
        SetPointSize(Dlg->Label1, 18);
        Dlg->show();
        Dlg->raise();
        Dlg->activateWindow();
        ProcessMessages();
        Dlg->Label2->setText(QStringLiteral("書き込み中は、電源を切らないでください"));
        Dlg->Label1->setText(QStringLiteral("書き込み開始..."));
        ProcessMessages();
    }

    void OpenPortForUpdate()
    {
        F.STTitle->setText(QString());
        L.UseUpdateStartSpeed(F.fCpuProg == 1);
        L.OpenPort(PortByte());
        L.FlushRx();
        if (!L.PortOpen()) {
            Log(QStringLiteral("NG: Port Open"));
            FCause += QLatin1Char('\n') +
                      zel::platform::OpenFailureCause(L.CommX1->LastOpenFailure(), L.CommX1->LastBusyHolder());
            FResult = false;
        }
    }

    void EnterProgramMode()
    {
        if (!FResult) return;
        if (F.fCpuProg != 1) {
            L.SwitchRtsOn();
            return;
        }
        F.EnterStep(zel::UpdateStep::ProgramMode);
        F.STTitle->setText(QString());
        if (L.EnterProgramMode() == 1) {
            Sleep(static_cast<uint32_t>(F.ResWaitTime));
            L.FlushRx();
        } else {
            Log(QStringLiteral("NG: SetProgMode"));
            FResult = false;
        }
    }

    void BootSetup()
    {
        if (!FResult) return;
        Step(zel::UpdateStep::BootSetup, QStringLiteral("書込設定中..."), QString());
        L.FlushRx();
        FResult = L.StartBootSetup();
        F.FSettings = L.GetPortSettings();
        Log(FResult ? QStringLiteral("書込設定   : OK") : QStringLiteral("書込設定   : NG"));
    }

    void IdCheck()
    {
        if (!FResult) return;
        Step(zel::UpdateStep::IdCheck, QStringLiteral("ID照合中..."), QStringLiteral("ID照合"));
        FResult = L.EnterProgErase(F.fCpuProg == 1);
        if (FResult) {
            Log(QStringLiteral("ID照合     : OK"));
            return;
        }
        F.FFailStage = zel::kFailIdCheck;
        Log(QStringLiteral("ID照合     : NG"));
        Log(QString());
        Log(QStringLiteral("制御マイコンでのデータ照合に失敗"));
    }

    void Erase()
    {
        if (!FResult) return;
        Step(zel::UpdateStep::Erase, QStringLiteral("初期化中..."), QStringLiteral("初期化"));
        FResult = L.EraseUserArea(F.fCpuProg == 1);
        if (!FResult) F.FFailStage = zel::kFailErase;
        Log(FResult ? QStringLiteral("初期化     : OK") : QStringLiteral("初期化     : NG"));
    }

    void Program()
    {
        if (!FResult) return;
        Step(zel::UpdateStep::Program, QStringLiteral("書き込み中..."), QStringLiteral("書き込み"));
        FResult = L.ProgramUserArea(F.fCpuProg == 1);
        if (!FResult) F.FFailStage = zel::kFailProgram;
        Log(FResult ? QStringLiteral("書き込み   : OK") : QStringLiteral("書き込み   : NG"));
    }

    void Verify()
    {
        if (!FResult) return;
        Step(zel::UpdateStep::Verify, QStringLiteral("書き込みデータ照合中..."), QStringLiteral("データ照合"));
        FResult = L.VerifyFlashCrc();
        if (FResult) {
            Log(QStringLiteral("データ照合 : OK"));
            return;
        }
        F.FFailStage = zel::kFailVerify;
        Log(QStringLiteral("データ照合 : NG"), 0);
    }

    void RestartAndReadRom()
    {
        if (!FResult) return;
        F.EnterStep(zel::UpdateStep::Restart);
        L.RestartBoot();
        Sleep(static_cast<uint32_t>(F.ResWaitTime));
        // The restarted firmware speaks reader frames at 115200 bit/s, whatever rate the
        // programming ran at (reopening at the boot-mode rate is right only when that is
        // 115200, as it is by default).
        L.UseUpdateStartSpeed(true);
        L.OpenPort(PortByte());
        L.FlushRx();
        Sleep(500);

        FResult = PollVersion([this] { return L.ReadRomVersion(0); });
        if (!FResult) {
            Log(QStringLiteral("NG : Get ROM Version"));
            return;
        }
        Log(QStringLiteral("ROM Version : ") + QString::fromLatin1(L.FRomVersion));
        Log(QString());
        Log(QStringLiteral("制御マイコン用ファームの書き込みが正常に終了"));
        F.FRunOutcome.romAfter = L.FRomVersion;
        FOutcome.romAfter = QString::fromLatin1(L.FRomVersion);
        zel::platform::Progress::Fact(QStringLiteral("romAfter"), QString::fromLatin1(L.FRomVersion));
        RunChipUpdater();
    }

    // The chip updater opens the same port itself: it is handed over, never shared.
    void RunChipUpdater()
    {
        const QString program = F.ChipUpdaterPath();
        // The preflight let the update go on without it: the chip already holds the new version.
        if (program.isEmpty() || F.FSkipChipUpdater) return;

        F.EnterStep(zel::UpdateStep::ChipWrite);
        Log(QString());
        Log(QStringLiteral("内蔵CHIP用ファームの書き込みを開始"));
        Dlg->hide();
        // The chip write is a step of its own on the window, with its own gauge.
        F.STTitle->setText(QStringLiteral("CHIP書き込み"));
        F.CGauge1->setValue(0);
        zel::platform::ProcessMessages();
        L.ClosePort();
        QStringList args;
        for (const std::string& arg : zel::ChipUpdaterArguments(F.FSettings.Port, L.FChipInfoOk != 0))
            args.append(QString::fromStdString(arg));
        // Its own log says why a write failed: what this run appends to it is looked at.
        const QString chipLog = zel::platform::LogMirror::TaggedName(zel::platform::FolderOf(program) +
                                                                     QStringLiteral("/ZELCHIPFWUpdate.log"));
        const QByteArray chipLogBefore = zel::platform::ReadRegularFile(chipLog, kChipLogReadBytes).data;
        F.RunAndWait(program, args);
        // The chip updater ends with 1 when a write it started failed: the version block lies
        // near the start of the chip image, so a write cut short can still report the new
        // version below. Whatever the version says, such an update has failed.
        if (F.FChipTimedOut) {
            FChipWriteFailed = true;
            Log(zel::platform::TwoLanguageLine{
                QStringLiteral("NG: チップ更新プログラムが制限時間内に終わらず、終了させました"),
                QStringLiteral("NG: the chip updater did not end within its limit of %1 s and was ended; the RF chip "
                               "write failed")
                    .arg(ChipUpdaterLimitMs() / 1000.0)});
        } else if (F.FChipExitCode != 0) {
            FChipWriteFailed = true;
            const zel::platform::TwoLanguageLine failed =
                F.FChipExitCode < 0
                    ? zel::platform::
                          TwoLanguageLine{QStringLiteral(
                                              "NG: "
                                              "CHIP書き込みアプリが正常に終了せず、内蔵CHIPへの書き込みに失敗しました"),
                                          QStringLiteral(
                                              "NG: the chip updater did not end normally; the RF chip write failed")}
                    : zel::platform::TwoLanguageLine{
                          QStringLiteral("NG: 内蔵CHIPへの書き込みに失敗しました (終了コード %1)").arg(F.FChipExitCode),
                          QStringLiteral("NG: the chip updater reported that the RF chip write failed (exit code %1)")
                              .arg(F.FChipExitCode)};
            Log(failed);
            QByteArray appended = zel::platform::ReadRegularFile(chipLog, kChipLogReadBytes).data;
            // A log rotated during the run starts anew; else only what was added counts.
            if (appended.startsWith(chipLogBefore)) appended.remove(0, chipLogBefore.size());
            const std::string why = zel::LastFailureLine(appended.toStdString());
            // Not what the version read afterwards says: the write is what failed.
            F.FRunOutcome.cause = why.empty() ? failed.english.toStdString() : why;
        }
        L.OpenPort(PortByte());
        L.FlushRx();
        Sleep(200);
        L.RestartReader();
    }

    void ReadChipAndCompare()
    {
        // A chip updater ended at its limit left a write cut short: whatever version the chip
        // would report, the update failed at the chip write.
        if (FResult && F.FChipTimedOut) {
            F.FFailStage = zel::kFailNone;
            FResult = false;
            return;
        }
        ReadChipVersionAndCompare();
        if (FChipWriteFailed) {
            F.FFailStage = zel::kFailNone;
            FResult = false;
            // The run failed at the chip write, whatever the version read after it said.
            F.FStep = zel::UpdateStep::ChipWrite;
        }
    }

    void ReadChipVersionAndCompare()
    {
        if (!FResult) return;
        F.EnterStep(zel::UpdateStep::ChipVersion);
        FResult = PollVersion([this] { return L.ReadChipVersion(0); });
        if (!FResult) {
            Log(QStringLiteral("NG : CHIPバージョンが取得出来ません"));
            return;
        }
        Log(QStringLiteral("Chip Version : ") + QString::fromLatin1(L.FChipVersion));
        F.FRunOutcome.chipAfter = L.FChipVersion;
        FOutcome.chipAfter = QString::fromLatin1(L.FChipVersion);
        zel::platform::Progress::Fact(QStringLiteral("chipAfter"), QString::fromLatin1(L.FChipVersion));
        FResult = zel::VersionsAgree(L.FRomVersion, L.FChipVersion);
        if (!FResult) {
            Log(QStringLiteral("NG : CHIPとバージョン番号が異っています"));
            return;
        }
        // A failed chip write is not called a success, whatever its version says.
        if (FChipWriteFailed) return;
        Log(QString());
        Log(QStringLiteral("内蔵CHIP用ファームの書き込みが正常に終了"));
    }

    void Succeeded()
    {
        Log(QString());
        Log(QStringLiteral("アップデートが正常に終了しました。"));
        Log(QString());
        Dlg->Label2->setText(QStringLiteral("アップデートが正常に終了しました"));
        Dlg->Label1->setText(QStringLiteral("OK"));
        Dlg->SetLabel1Color(Qt::blue);
        if (F.FRingSound) F.FRingSound->Play();
        // A reader brought back in rewrite mode needs a fresh start of the program.
        if (L.FRewriteMode != 0) DisableUpdateCommand();
        ShowOutcome();
    }

    void ShowOutcome()
    {
        FOutcome.ok = FResult;
        FOutcome.seconds = static_cast<double>(FClock.elapsed()) / 1000.0;
        F.ResultPanel->ShowOutcome(FOutcome);
    }

    // The box is never hidden to bring it forward: a window withdrawn and mapped again at
    // once can stay withdrawn under a window manager, and the sequence would wait for a
    // box nobody sees.
    void Failed()
    {
        Log(QStringLiteral("アップデートに失敗しました。"));
        Log(QString());
        Dlg->Label2->setText(QStringLiteral("アップデートに失敗しました"));
        Dlg->Label1->setText(QStringLiteral("NG"));
        Dlg->SetLabel1Color(Qt::red);
        BringForward();
        if (F.FAlarmSound) F.FAlarmSound->Play();
        F.setEnabled(true);
        DisableUpdateCommand();
        const std::vector<std::string> advice = F.Advise(
            zel::FailureActions(F.FFailStage), zel::FailureNeedsRewriteMode(F.FFailStage, L.FRewriteMode != 0));
        QStringList lines;
        for (const std::string& line : advice) {
            Log(QString::fromStdString(line));
            lines.append(QString::fromStdString(line));
        }
        Dlg->ShowCause(FCause, lines);
        ShowOutcome();
    }

    void BringForward()
    {
        if (!Dlg->isVisible()) Dlg->show();
        Dlg->raise();
    }

    // The menu itself too: enabling the window again would otherwise enable its item.
    void DisableUpdateCommand()
    {
        F.TB_Write->setEnabled(false);
        F.MnFarm->setEnabled(false);
        F.MnFarm->menuAction()->setEnabled(false);
    }

    // A success closes the box by itself; a failure waits for "確認" or its close box.
    // Nobody answers in an unattended run, so the box closes there in either case.
    void AwaitAnswer()
    {
        BringForward();
        ProcessMessages();
        Dlg->setEnabled(true);
        Dlg->OKBtn->setEnabled(true);
        if (FResult || zel::platform::IsUnattended())
            QMetaObject::invokeMethod(Dlg, &QWidget::close, Qt::QueuedConnection);
        if (FResult) {
            F.raise();
            F.activateWindow();
        } else {
            Dlg->raise();
            Dlg->activateWindow();
        }
        // Whatever hid the box without answering it, it is shown again: the wait is only
        // ever for a box on the screen.
        while (Dlg->FWaiting != 0) {
            if (!Dlg->isVisible()) BringForward();
            zel::platform::WaitForEvents(100);
        }
        delete Dlg;
        Dlg = nullptr;
    }

    TRXProgAppForm& F;
    TFlashWrRXCont& L;
    TConfirm1Dlg* Dlg = nullptr;
    TUpdateOutcome FOutcome;
    QElapsedTimer FClock;
    QString FCause;
    bool FResult = true;
    bool FChipWriteFailed = false;
};

}  // namespace

// Bound to TB_Write, N2 (Ctrl+U) and MnProgram (F9).
void TRXProgAppForm::TB_WriteClick()
{
    // After a failure the window is enabled again while the outcome box still waits, and
    // F9 stays bound: a second run must not start inside the first.
    if (FUpdateRunning || !FlashWrRXCont) return;
    if (FlashWrRXCont->FReaderReady != 0)
        UpdateSequence();
    else
        FlashWrRXCont->ShowLastError();
}

void TRXProgAppForm::UpdateSequence()
{
    FUpdateOk = false;
    FFailStage = zel::kFailNone;
    if (FlashWrRXCont->FImageLoaded == 0) {
        AddLog(QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください"), 1);
        if (!FlashWrRXCont->FImageProblem.isEmpty())
            AddLog({QStringLiteral("NG: ファームウェアを読み込めませんでした"),
                    QStringLiteral("NG: ") + FlashWrRXCont->FImageProblem},
                   1);
        return;
    }
    // Nothing goes to the reader before everything the run may need is there.
    FPreflightFailed = !Preflight(FlashWrRXCont->FChipInfoOk != 0);
    if (FPreflightFailed) return;
    AddLog(QString(), 1);
    fCpuProg = FlashWrRXCont->FRewriteMode != 0 ? 0 : 1;

    // The last outcome stays on the window until now; the versions before are the ones
    // detection read (rewrite mode asks nothing).
    ResultPanel->Clear();
    TUpdateOutcome before;
    if (FlashWrRXCont->FRewriteMode == 0) {
        before.romBefore = QString::fromLatin1(FlashWrRXCont->FRomVersion);
        if (FlashWrRXCont->FChipInfoOk != 0) before.chipBefore = QString::fromLatin1(FlashWrRXCont->FChipVersion);
    }
    FUpdateRunning = true;
    StartTimeLeft();
    FUpdateOk = UpdateRun(*this, before).Run();
    StopTimeLeft();
    FUpdateRunning = false;
    FFailedStep = FUpdateOk ? zel::UpdateStep::Idle : FStep;
    EnterStep(zel::UpdateStep::Idle);

    STTitle->setText(QString());
    CGauge1->setValue(0);
    setEnabled(true);
}

int TRXProgAppForm::RunAndWait(const QString& path, const QStringList& args)
{
    FChipExitCode = 0;
    FChipTimedOut = false;
    // The chip updater's progress comes as its status lines on its standard output, which
    // this program takes in (and draws on its own progress line and bars); its other lines
    // pass on as they came.
    zel::platform::Progress::Done();
    FChipChild = std::make_unique<zel::platform::ChildProcess>();
    FChipChild->TakeOutputLines([this](const QByteArray& line) { ChipUpdaterLine(line); });
    // The chip updater reads the same installation file as this program, wherever that is;
    // only its place is handed on, never a value.
    QProcessEnvironment additions;
    const zel::platform::Installation installation = zel::platform::Installation::Load();
    if (installation.Found()) additions.insert(QStringLiteral("ZEL_INSTALLATION"), installation.Source());
    // The port is handed over, and so is the device it stood for: never another one.
    additions.insert(zel::platform::PinsVariable(), zel::platform::PinsForChild());
    // The device's lock stays with this run: the chip updater works under it, and nobody
    // else gets the port between our close and its open, or its close and our reopen.
    additions.insert(zel::platform::LockVariable(), zel::platform::LocksForChild());
    additions.insert(zel::platform::Progress::StatusLinesVariable(), QStringLiteral("1"));
    QString error;
    if (!FChipChild->Start(path, args, &error, additions, zel::platform::LockDescriptorsForChild())) {
        // Not started: no chip write was attempted; the chip version read afterwards decides.
        const int error = FChipChild->StartError();
        FChipChild.reset();
        return error;
    }
    // The windows keep being drawn and answering the desktop (one that stops answering is
    // offered for force-quit) while no click or key reaches them: the port belongs to the
    // child now. A request to end is still heard, and a chip updater that hangs is ended at
    // the limit.
    zel::platform::Progress::Step(QString::fromStdString(zel::StepKey(zel::UpdateStep::ChipWrite)),
                                  QString::fromStdString(zel::StepLabel(zel::UpdateStep::ChipWrite)));
    const uint32_t limitMs = ChipUpdaterLimitMs();
    QElapsedTimer running;
    running.start();
    for (;;) {
        if (const int signal = zel::platform::StopSignals::Pending()) Interrupt(signal);
        FChipChild->BringToForeground();
        // Returns when the child ends or the step is over: its end is seen at once, a signal
        // within a step, and the wait costs no CPU.
        if (FChipChild->WaitStepHandlingEvents(kChildWaitStepMs)) break;
        if (running.hasExpired(limitMs)) {
            FChipTimedOut = true;
            FChipChild->Stop(zel::kChipUpdaterGraceMs);
            break;
        }
    }
    FChipExitCode = FChipTimedOut ? -1 : FChipChild->ExitCode();
    FChipChild.reset();
    return 0;
}

std::vector<std::string> TRXProgAppForm::Advise(std::vector<zel::AdviceAction> actions, bool bootMode)
{
    zel::RetryCommand& command = FRunOutcome.retry;
    command.port = FlashWrRXCont ? FlashWrRXCont->FSettings.Port : FSettings.Port;
    command.bootMode = bootMode;
    command.bps = FCommandLine.bps;
    command.imageFile = FCommandLine.imageFile;
    actions.push_back(zel::AdviceAction::RunCommand);
    FRunOutcome.advice = std::move(actions);
    return zel::AdviceLines(FRunOutcome);
}

// An unattended run: the update starts as soon as the reader was found, and the exit code
// tells how it went.
void TRXProgAppForm::RunUnattended()
{
    TFlashWrRXCont* link = FlashWrRXCont;
    const bool ready = link && link->FReaderReady != 0 && link->PortOpen();
    const char* result = zel::kResultOk;
    if (!ready) {
        const bool busy = link && link->CommX1->LastOpenFailure() == zel::platform::TOpenFailure::Busy;
        result = link && link->PortOpen() ? zel::kResultNoReader : busy ? zel::kResultBusy : zel::kResultNotOpened;
        if (link && !link->PortOpen()) FRunOutcome.cause = link->CommX1->LastError().toStdString();
    } else if (FCommandLine.probe) {
        result = zel::kResultFound;
    } else if (FCommandLine.skipCurrent && ReaderIsCurrent()) {
        result = zel::kResultCurrent;
    } else {
        TB_WriteClick();
        result = FUpdateOk ? zel::kResultOk : zel::kResultNg;
        if (!FUpdateOk) {
            FRunOutcome.failStep = FPreflightFailed ? "preflight" : zel::StepKey(FFailedStep);
            if (!FPreflightFailed) {
                FRunOutcome.failStage = FFailStage;
                Advise(zel::FailureActions(FFailStage),
                       zel::FailureNeedsRewriteMode(FFailStage, link->FRewriteMode != 0));
            }
        }
    }
    FAutoExitCode = FinishReport(result);
    close();
    QCoreApplication::exit(FAutoExitCode);
}
