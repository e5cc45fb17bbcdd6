#pragma once
// What one run on one reader came to, as one value: the result and where and why it failed,
// the versions before and after, the seconds, and what to do next as typed actions. Every
// output of a run is a pure function of it: its exit code, its report (and so the station's
// rows, the line's records and the verdict line), and the advice lines each face shows.
#include <string>
#include <vector>

#include "updater/core/advice.h"
#include "updater/core/run_report.h"

namespace zel {

struct Outcome {
    int port = 0;
    std::string device;
    std::string result = kResultNotOpened;  // a result word of run_report.h
    int signal = 0;                         // the signal that interrupted the run, with kResultInterrupted
    std::string failStep;                   // the step key it ended at, "preflight", or empty
    int failStage = -1;                     // the stage of the failure advice, when an update failed
    // Why, as it was said where the failure happened: the report keeps the English line, a
    // person's views the Japanese one before it.
    std::string cause;
    std::string causeJapanese;
    std::string model;
    std::string romBefore, chipBefore;  // as the reader reported them at detection
    std::string romAfter, chipAfter;    // after the update
    double seconds = 0;
    std::vector<AdviceAction> advice;
    RetryCommand retry;  // what AdviceAction::RunCommand names
};

// The advice after a failure or a stop: actions, closed by the command that runs the update
// again from where the reader was left.
void SetAdvice(Outcome& outcome, std::vector<AdviceAction> actions, const RetryCommand& command);

// Each action of the outcome as its line, in order.
std::vector<std::string> AdviceLines(const Outcome& outcome);

// The exit code of a run that came to outcome: 0 for OK, current and found, 1 for a failed
// update (its preflight included), 128 + the signal when interrupted, 2 otherwise (nothing
// was attempted: no reader, busy, not opened). A lost report is ranked on top of it
// (ExitCodeWithLostReport).
int ExitCodeOf(const Outcome& outcome);

// The report a production line keeps of it: the station's rows, the line's records and the
// verdict line are read from this.
RunReport ReportOf(const Outcome& outcome);

}  // namespace zel
