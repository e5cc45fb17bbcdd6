// A request to end from outside (SIGTERM, SIGINT, SIGHUP) while the program runs.
#include <QString>

#include "platform/process/process_resources.h"
#include "platform/process/stop_signals.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/run/run_host.h"
#include "updater/run/update_session.h"
#include "updater/core/command_line.h"
#include "updater/core/update_rules.h"

void zel::RunHost::Interrupt(int signalNumber)
{
    // Ends the process from wherever it was: no further step may run, so nothing more is
    // sent to the reader (the link sends nothing once a request to end is pending).
    // The chip updater ends its own write and closes its port on SIGTERM.
    if (FSession) {
        FSession->StopChipUpdater();
        // A chip write that failed is where the run stopped, whatever step came after it.
        FStep = FSession->Step();
    }
    if (FlashWrRXCont) FlashWrRXCont->ClosePort();
    const QString signal = zel::platform::StopSignals::Name(signalNumber);
    if (FUpdateRunning) {
        Failure({QStringLiteral("NG: %1 によりアップデートを中断しました (%2)")
                     .arg(signal, QString::fromStdString(zel::StepLabel(FStep))),
                 QStringLiteral("NG: the update was interrupted by %1 during %2")
                     .arg(signal, QString::fromStdString(zel::StepName(FStep)))},
                1);
    } else if (FStep == zel::UpdateStep::Detecting) {
        Failure({QStringLiteral("NG: %1 により終了しました (%2)")
                     .arg(signal, QString::fromStdString(zel::StepLabel(FStep))),
                 QStringLiteral("NG: ended by %1 during %2").arg(signal, QString::fromStdString(zel::StepName(FStep)))},
                1);
    } else {
        Failure({QStringLiteral("NG: %1 により終了しました (アップデートは実行していません)").arg(signal),
                 QStringLiteral("NG: ended by %1; no update was running").arg(signal)},
                1);
    }
    const zel::UpdateStep step = FUpdateRunning ? FStep : zel::UpdateStep::Idle;
    const std::vector<std::string> advice =
        Advise(zel::InterruptActions(step), zel::InterruptNeedsRewriteMode(step) ||
                                                (FlashWrRXCont && FlashWrRXCont->FRewriteMode != 0 && FUpdateRunning));
    for (const std::string& line : advice) AddLog(QString::fromStdString(line), 1);
    FRunOutcome.failStep = zel::StepKey(FStep);
    FRunOutcome.signal = signalNumber;
    FinishReport(zel::kResultInterrupted);
    if (!FClosed) {
        FClosed = true;
        if (!IsWorker() && !FCommandLine.probe) SaveSettings();
    }
    zel::platform::RecordResourcesAtExit();
    zel::platform::StopSignals::EndProcess(zel::kExitSignalBase + signalNumber);
}
