// The update of a run: the preflight and the update session with the face's observer, the
// time the update still takes, and an unattended run from detection to its exit code.
#include <QTimer>
#include <algorithm>

#include "platform/log/progress.h"
#include "platform/serial/com_port.h"
#include "updater/core/boot_plan.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/run/run_host.h"
#include "updater/run/update_session.h"

void zel::RunHost::UpdateSequence()
{
    FUpdateOk = false;
    FFailStage = zel::kFailNone;
    if (FlashWrRXCont->FImageLoaded == 0) {
        AddLog(QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください"), 1);
        if (!FlashWrRXCont->FImageProblem.isEmpty())
            Failure({QStringLiteral("NG: ファームウェアを読み込めませんでした"),
                     QStringLiteral("NG: ") + FlashWrRXCont->FImageProblem},
                    1);
        return;
    }
    // Nothing goes to the reader before everything the run may need is there.
    FPreflightFailed = !Preflight(FlashWrRXCont->FChipInfoOk != 0);
    if (FPreflightFailed) return;
    AddLog(QString(), 1);
    fCpuProg = FlashWrRXCont->FRewriteMode != 0 ? 0 : 1;

    // The last outcome stays on the face until now.
    UpdateStarting();
    zel::SessionSetup setup;
    setup.programMode = fCpuProg == 1;
    setup.resetWaitMs = ResWaitTime;
    setup.chipUpdater = ChipUpdaterPath();
    setup.skipChipUpdater = FSkipChipUpdater;
    // A run nobody watches (--auto, a station's or line's worker) has no window to show.
    setup.chipHeadless = FCommandLine.autoRun || FCommandLine.probe;
    const std::unique_ptr<zel::UpdateObserver> view = UpdateView();
    zel::UpdateSession session(*FlashWrRXCont, *view, zel::RunRequestOf(FCommandLine, FSettings.Port), setup,
                               FRunOutcome);
    FUpdateRunning = true;
    FSession = &session;
    StartTimeLeft();
    FUpdateOk = session.Run();
    FFailStage = session.FailStage();
    StopTimeLeft(FUpdateOk);
    FSession = nullptr;
    FUpdateRunning = false;
    FFailedStep = FUpdateOk ? zel::UpdateStep::Idle : session.Step();
    EnterStep(zel::UpdateStep::Idle);
    UpdateEnded();
}

// The chip updater of the running update; 0, or the system error code when it could not be
// started.
int zel::RunHost::RunAndWait(const QString& path, const QStringList& args)
{
    return FSession ? FSession->RunAndWait(path, args) : -1;
}

std::vector<std::string> zel::RunHost::Advise(std::vector<zel::AdviceAction> actions, bool bootMode)
{
    zel::RetryCommand command;
    command.port = FlashWrRXCont ? FlashWrRXCont->FSettings.Port : FSettings.Port;
    command.bootMode = bootMode;
    command.bps = FCommandLine.bps;
    command.imageFile = FCommandLine.imageFile;
    zel::SetAdvice(FRunOutcome, std::move(actions), command);
    return zel::AdviceLines(FRunOutcome);
}

// An unattended run: the update starts as soon as the reader was found, and the exit code
// tells how it went.
void zel::RunHost::RunUnattended()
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
        // After a failure the face is enabled again while the outcome box still waits: a
        // second run must not start inside the first.
        if (!FUpdateRunning) UpdateSequence();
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
    EndFace();
}

void zel::RunHost::StartTimeLeft()
{
    TFlashWrRXCont& link = *FlashWrRXCont;
    const bool keepTop = fCpuProg == 1;
    zel::UpdatePlanInput in;
    in.bootBitsPerSecond = static_cast<uint32_t>(std::max(FSettings.BPSspeed, 9600));
    in.eraseBlocks = zel::boot::EraseBlockCount(link.FImageStart, link.FImageEnd, keepTop);
    in.programBlocks = link.DataBlockCount(keepTop);
    in.programMode = keepTop;
    in.resetWaitMs = static_cast<uint32_t>(std::max(ResWaitTime, 0));
    in.chipWrite = !ChipUpdaterPath().isEmpty();
    in.chipBurstMode = link.FChipInfoOk != 0;
    FPlan = zel::PlanUpdate(in);
    FStepPercent = -1;
    FStepClock.start();
    FShownSecondsLeft = -1;
    FWholePercent = 0;
    RefreshTimeLeft();
    FTimeLeftTimer->start();
}

void zel::RunHost::RefreshTimeLeft()
{
    if (FPlan.empty()) return;
    const zel::UpdatePosition at{FStep, FStepPercent,
                                 static_cast<uint32_t>(FStepClock.isValid() ? FStepClock.elapsed() : 0)};
    const int whole = std::max(zel::WholePercent(FPlan, at), FWholePercent);
    // A step slower than its plan holds the figure until its own progress catches up: a time
    // left that went up again could not be planned by.
    int seconds = zel::ShownSeconds(zel::SecondsLeft(FPlan, at));
    if (FShownSecondsLeft >= 0) seconds = std::min(seconds, FShownSecondsLeft);
    FShownSecondsLeft = seconds;
    FWholePercent = whole;
    ShowTimeLeft(whole, seconds);
    zel::platform::Progress::TimeLeft(whole, seconds);
}

void zel::RunHost::StopTimeLeft(bool ok)
{
    FTimeLeftTimer->stop();
    if (!FPlan.empty() && ok) {
        FWholePercent = 100;
        ShowTimeLeft(100, 0);
        zel::platform::Progress::TimeLeft(100, 0);
        // The whole bar stays full beside the result; a time left there would read as an
        // update still running.
        ClearTimeLeft();
    } else {
        // A failed update takes no more time: the gauge stays where it stopped, and a time
        // left beside the NG would read as an update still running.
        ClearTimeLeft();
    }
    FPlan.clear();
}

void zel::RunHost::SetStepPercent(int percent)
{
    FStepPercent = percent;
    zel::platform::Progress::Percent(percent);
}
