/*
 * Derives everything a run shows or returns from its Outcome. The exit code is computed from the
 * result word on each call, not stored, so a report built here agrees with it.
 */
#include "updater/run/outcome.h"

#include "updater/core/command_line.h"

namespace zel {

void SetAdvice(Outcome& outcome, std::vector<AdviceAction> actions, const RetryCommand& command)
{
    // Added here, so callers leave it out of actions; otherwise the command would be listed twice.
    actions.push_back(AdviceAction::RunCommand);
    outcome.advice = std::move(actions);
    outcome.retry = command;
}

std::vector<std::string> AdviceLines(const Outcome& outcome)
{
    return AdviceTexts(outcome.advice, outcome.retry);
}

int ExitCodeOf(const Outcome& outcome)
{
    const std::string& r = outcome.result;
    if (r == kResultOk || r == kResultCurrent || r == kResultFound) return kExitUpdated;
    if (r == kResultNg) return kExitUpdateFailed;
    // Signal 2 gives kExitSignalBase + 2; an interruption without a signal number falls through to
    // kExitNotAttempted.
    if (r == kResultInterrupted && outcome.signal > 0) return kExitSignalBase + outcome.signal;
    return kExitNotAttempted;
}

RunReport ReportOf(const Outcome& outcome)
{
    RunReport report;
    report.port = outcome.port;
    report.device = outcome.device;
    report.result = outcome.result;
    // The signal has no field of its own in the report and survives only in this code.
    report.exitCode = ExitCodeOf(outcome);
    report.failStage = outcome.failStage;
    report.failStep = outcome.failStep;
    report.advice = AdviceLines(outcome);
    report.cause = outcome.cause;
    report.causeJapanese = outcome.causeJapanese;
    report.model = outcome.model;
    report.romBefore = outcome.romBefore;
    report.chipBefore = outcome.chipBefore;
    report.romAfter = outcome.romAfter;
    report.chipAfter = outcome.chipAfter;
    report.seconds = outcome.seconds;
    return report;
}

}  // namespace zel
