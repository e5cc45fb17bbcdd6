#pragma once
// What one reader's run came to, as a production line keeps it: the result, where and why it
// failed, the versions before and after, and how long it took. Both a single unattended run
// (--report) and a station (one per reader) write these; the station also sums them up.
#include <string>
#include <vector>

namespace zel {

// The result words of a report and of the summary table.
inline constexpr const char* kResultOk = "OK";
inline constexpr const char* kResultNg = "NG";                    // an update was attempted and failed
inline constexpr const char* kResultNoReader = "no reader";       // nothing answered, or another model
inline constexpr const char* kResultBusy = "busy";                // another program holds the port
inline constexpr const char* kResultNotOpened = "not opened";     // the port did not open otherwise
inline constexpr const char* kResultInterrupted = "interrupted";  // asked to end from outside
inline constexpr const char* kResultFound = "found";              // --probe: a reader answered
// --skip-current: the reader already held the versions the update installs; nothing was
// written. Counts as OK wherever results are counted.
inline constexpr const char* kResultCurrent = "current";

// A result as a person reads it in the windows and the terminal summary ("no reader" →
// "R/Wなし", "current" → "最新"); OK and NG stay as the system writes them. An unknown result
// as it is.
std::string ResultWord(const std::string& result);

// OK, or current: the reader holds what the update installs.
bool IsOkResult(const std::string& result);

struct RunReport;
// A reader of another model answered: result "no reader", with the model it reported.
bool IsOtherModel(const RunReport& report);
// A reader's result as rows and tallies show it: ResultWord, but 「対応外」 for a reader of
// another model.
std::string ReaderResultWord(const RunReport& report);

struct RunReport {
    int port = 0;
    std::string device;
    std::string result = kResultNotOpened;
    int exitCode = 2;
    int failStage = -1;    // the stage of the advice, when the update failed
    std::string failStep;  // the step it failed at (StepKey), when it failed
    std::vector<std::string> advice;
    std::string cause;  // the line that says why, when one was logged
    // The Japanese line logged before the cause, for a person; a report's JSON keeps the
    // English cause only.
    std::string causeJapanese;
    std::string model;
    std::string romBefore, chipBefore;  // as the reader reported them at detection
    std::string romAfter, chipAfter;    // after the update
    double seconds = 0;
    // Not in the report document: the port was busy because one of our programs holds its
    // lock (a run of ours on it, or a second name of a device already in this station).
    bool heldByUs = false;
};

// The station's exit code: 0 when every reader ended OK; 1 when any update failed (also when
// a port had no reader as well: a failed update needs the user first); 2 when, without a
// failed update, a named port had no reader or could not be opened; 128 + N for the first
// interruption by signal N. Ports found by --ports all that hold no reader, or that another
// program holds, do not count; one held by a program of ours does (at least 2).
int StationExitCode(const std::vector<RunReport>& reports, bool allPorts);

// The exit code of a run whose --report file could not be written at its end: 3, except that
// a failed update (1) outranks it and an interruption (128 + N) stays what it was.
int ExitCodeWithLostReport(int exitCode);
// The exit code of a line that ended with records the day's file does not hold: ranked as a
// lost report, for the same reason (the readers' results stand, something the plant keeps was
// not written): 3, except that a failed update (1) outranks it and an interruption (128 + N)
// stays what it was.
int ExitCodeWithLostRecords(int exitCode);

// One reader's live line on a terminal: port, step (or result once it ended, in Japanese),
// percent, seconds.
std::string LiveLine(int port, const std::string& step, int percent, double seconds, const std::string& result);
// A finished reader's live line, with its result as rows and tallies show it (対応外 for a reader
// of another model).
std::string LiveLine(const RunReport& finished);

// The summary as a plain-text table for a person: port, result, ROM and chip versions before
// → after, seconds; below a reader that did not end OK, on indented lines, the step it ended
// at with its stage, the cause (Japanese, then English) and the advice, wrapped. No line is
// wider than kSummaryColumns display columns (East Asian wide characters count two).
inline constexpr int kSummaryColumns = 80;
std::string SummaryTable(const std::vector<RunReport>& reports);

// The last line of a single unattended run: OK or NG (with the result when it is neither),
// the port, the versions before → after, seconds. A current reader is "OK (最新)" with the
// versions it holds.
std::string Verdict(const RunReport& report);
// The last line of a station run: OK when every reader ended OK (or current), else NG, with
// the count of each outcome (current ones among the OK, and said so), the versions before →
// after when every reader shares them, and seconds.
std::string StationVerdict(const std::vector<RunReport>& reports, double seconds);

}  // namespace zel
