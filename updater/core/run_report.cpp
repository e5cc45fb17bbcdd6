/*
 * Turns the reports of finished readers into what the operator and calling scripts see: live
 * lines, a summary table, one-line verdicts and the station's exit code. The result keys in the
 * reports are translated in one place, and the same few helpers format versions and seconds, so
 * the outputs agree with each other. Nothing is kept between calls; each function works from its
 * arguments alone.
 */
#include "updater/core/run_report.h"

#include <algorithm>
#include <cstdio>

#include "common/display_width.h"
#include "updater/core/command_line.h"
#include "updater/core/update_rules.h"

namespace zel {

// A failed update or a signal matters more than a lost report, so those codes are kept. Any other
// code, success included, gives way to kExitReportLost.
int ExitCodeWithLostReport(int exitCode)
{
    if (exitCode == kExitUpdateFailed || exitCode >= kExitSignalBase) return exitCode;
    return kExitReportLost;
}

int ExitCodeWithLostRecords(int exitCode)
{
    return ExitCodeWithLostReport(exitCode);
}

std::string ResultWord(const std::string& result)
{
    static constexpr const char* kWords[][2] = {
        {kResultOk, "OK"},
        {kResultNg, "NG"},
        {kResultNoReader, "R/Wなし"},
        {kResultBusy, "使用中"},
        {kResultNotOpened, "オープン不可"},
        {kResultInterrupted, "中断"},
        {kResultFound, "検出"},
        {kResultCurrent, "最新"},
    };
    for (const auto& word : kWords)
        if (result == word[0]) return word[1];
    // An unlisted result comes back unchanged; LiveLine relies on this when it is handed a word
    // that is already translated.
    return result;
}

// A reader that was already current counts as good although nothing was written to it.
bool IsOkResult(const std::string& result)
{
    return result == kResultOk || result == kResultCurrent;
}

// The result key is the same as for an empty port; only the model text tells that a reader did
// answer.
bool IsOtherModel(const RunReport& report)
{
    return report.result == kResultNoReader && !report.model.empty();
}

std::string ReaderResultWord(const RunReport& report)
{
    return IsOtherModel(report) ? "対応外" : ResultWord(report.result);
}

// Ranks the outcomes: a code of 128 or more wins at once, then any failure gives 1, then an absent
// reader gives 2, otherwise 0. One NG and one busy port together therefore give 1. The loop goes
// on after a failure because a later report may still hold a code of 128 or more.
int StationExitCode(const std::vector<RunReport>& reports, bool allPorts)
{
    bool failed = false;
    bool missing = false;
    for (const RunReport& r : reports) {
        if (r.exitCode >= 128) return r.exitCode;
        if (r.result == kResultNg || r.exitCode == 1) failed = true;
        const bool absent = r.result == kResultNoReader || r.result == kResultBusy || r.result == kResultNotOpened;
        // With allPorts a port without a usable reader is no fault unless heldByUs is set; without
        // allPorts each absent reader counts.
        if (absent && (!allPorts || r.heldByUs)) missing = true;
    }
    if (failed) return 1;
    return missing ? 2 : 0;
}

namespace {

std::string Pad(const std::string& text, std::size_t width)
{
    // Versions are nine ASCII characters; the other columns are ASCII too.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Drops the padding blanks for display: "2.10R231 " becomes "2.10R231". A version that is empty or
// all blanks shows as "-".
std::string Version(const std::string& text)
{
    std::string out = text;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out.empty() ? "-" : out;
}

}  // namespace

std::string LiveLine(int port, const std::string& step, int percent, double seconds, const std::string& result)
{
    char tail[48];
    // A result marks the reader as finished: step and percent are ignored from here on.
    if (!result.empty()) {
        std::snprintf(tail, sizeof tail, "%8.1f s", seconds);
        return Pad("COM" + std::to_string(port), 7) + PadToWidth(ResultWord(result), 30) + tail;
    }
    // A negative percent means there is none to show. The seven blanks in the other format are as
    // wide as "%4d%%" and its two blanks, so the seconds do not jump.
    if (percent >= 0)
        std::snprintf(tail, sizeof tail, "%4d%%  %8.1f s", percent, seconds);
    else
        std::snprintf(tail, sizeof tail, "       %8.1f s", seconds);
    // Step labels are Japanese: padded by display width, so the figures stay in line.
    return Pad("COM" + std::to_string(port), 7) + PadToWidth(step.empty() ? "開始中" : step, 30) + tail;
}

std::string LiveLine(const RunReport& finished)
{
    // The word is already translated and passes through ResultWord a second time, which leaves 対応外
    // as it is.
    return LiveLine(finished.port, std::string(), -1, finished.seconds, ReaderResultWord(finished));
}

namespace {

constexpr int kIndent = 4;

std::string Versions(const std::string& before, const std::string& after)
{
    return Version(before) + " → " + Version(after);
}

// A current reader was not written: the versions it holds, once.
std::string VersionsOf(const RunReport& r, const std::string& before, const std::string& after)
{
    return r.result == kResultCurrent ? Version(before) : Versions(before, after);
}

// The indent is taken off the width before wrapping, so that indent and piece together keep to
// kSummaryColumns.
void AddWrapped(std::string& text, const std::string& line)
{
    for (const std::string& piece : WrapToWidth(line, kSummaryColumns - kIndent))
        text += std::string(kIndent, ' ') + piece + "\n";
}

std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

}  // namespace

std::string SummaryTable(const std::vector<RunReport>& reports)
{
    // 7 + 13 + 24 + 24 + 8 = 76 columns with versions of nine characters each.
    std::string text = PadToWidth("ポート", 7) + PadToWidth("結果", 13) + PadToWidth("ROM 前 → 後", 24) +
                       PadToWidth("CHIP 前 → 後", 24) + "秒\n";
    for (const RunReport& r : reports) {
        text += PadToWidth("COM" + std::to_string(r.port), 7) + PadToWidth(ReaderResultWord(r), 13) +
                PadToWidth(VersionsOf(r, r.romBefore, r.romAfter), 24) +
                PadToWidth(VersionsOf(r, r.chipBefore, r.chipAfter), 24) + Seconds(r.seconds) + "\n";
        // The step is shown only for a result that is not good. A stage of 0 is a real stage and
        // is printed; a negative one means none is known.
        if (!r.failStep.empty() && !IsOkResult(r.result)) {
            std::string where = "終了した手順: " + StepTitleOfKey(r.failStep);
            if (r.failStage >= 0) where += " (段階 " + std::to_string(r.failStage) + ")";
            AddWrapped(text, where);
        }
        if (!r.causeJapanese.empty()) AddWrapped(text, r.causeJapanese);
        if (!r.cause.empty()) AddWrapped(text, r.cause);
        for (const std::string& line : r.advice) AddWrapped(text, line);
    }
    return text;
}

std::string Verdict(const RunReport& r)
{
    // The bracket appears when OK or NG alone does not tell the whole result: a current reader
    // reads "OK (最新)", a busy one "NG (使用中)".
    std::string text = IsOkResult(r.result) ? "OK" : "NG";
    if (r.result != kResultOk && r.result != kResultNg) text += " (" + ReaderResultWord(r) + ")";
    text += "  COM" + std::to_string(r.port) + "  ROM " + VersionsOf(r, r.romBefore, r.romAfter) + "  CHIP " +
            VersionsOf(r, r.chipBefore, r.chipAfter) + "  " + Seconds(r.seconds) + " 秒";
    return text;
}

// Current readers are counted within ok, and what is neither ok nor ng is 未実施. Three good readers,
// one of them current, with one NG and one busy give "NG  OK 3台 (うち最新 1台)  NG 1台  未実施 1台".
std::string StationVerdict(const std::vector<RunReport>& reports, double seconds)
{
    int ok = 0;
    int current = 0;
    int ng = 0;
    for (const RunReport& r : reports) {
        if (IsOkResult(r.result)) {
            ++ok;
            if (r.result == kResultCurrent) ++current;
        } else if (r.result == kResultNg || r.result == kResultInterrupted)
            ++ng;
    }
    const int notDone = static_cast<int>(reports.size()) - ok - ng;
    // OK needs at least one reader and no exception among them; an empty list is NG.
    std::string text = ok > 0 && ok == static_cast<int>(reports.size()) ? "OK" : "NG";
    text += "  OK " + std::to_string(ok) + "台";
    if (current > 0) text += " (うち最新 " + std::to_string(current) + "台)";
    text += "  NG " + std::to_string(ng) + "台  未実施 " + std::to_string(notDone) + "台";
    // One pair of versions says something only when every reader has it.
    const auto shared = [&](auto field) {
        for (const RunReport& r : reports)
            if (field(r) != field(reports.front())) return false;
        // False for an empty list, which keeps the calls of reports.front() below from being
        // reached. The formatted texts are compared, so a current reader's single version differs
        // from another's "before → after" pair.
        return !reports.empty();
    };
    const auto rom = [](const RunReport& r) { return VersionsOf(r, r.romBefore, r.romAfter); };
    const auto chip = [](const RunReport& r) { return VersionsOf(r, r.chipBefore, r.chipAfter); };
    if (shared(rom)) text += "  ROM " + rom(reports.front());
    if (shared(chip)) text += "  CHIP " + chip(reports.front());
    return text + "  " + Seconds(seconds) + " 秒";
}

}  // namespace zel
