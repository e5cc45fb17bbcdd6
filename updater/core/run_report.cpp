#include "updater/core/run_report.h"

#include <algorithm>
#include <cstdio>

#include "updater/core/command_line.h"

namespace zel {

int ExitCodeWithLostReport(int exitCode)
{
    if (exitCode == kExitUpdateFailed || exitCode >= kExitSignalBase) return exitCode;
    return kExitReportLost;
}

int StationExitCode(const std::vector<RunReport>& reports, bool allPorts)
{
    bool failed = false;
    bool missing = false;
    for (const RunReport& r : reports) {
        if (r.exitCode >= 128) return r.exitCode;
        if (r.result == kResultNg || r.exitCode == 1) failed = true;
        const bool absent = r.result == kResultNoReader || r.result == kResultBusy || r.result == kResultNotOpened;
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
    if (!result.empty()) {
        std::snprintf(tail, sizeof tail, "%8.1f s", seconds);
        return Pad("COM" + std::to_string(port), 7) + Pad(result, 30) + tail;
    }
    if (percent >= 0)
        std::snprintf(tail, sizeof tail, "%4d%%  %8.1f s", percent, seconds);
    else
        std::snprintf(tail, sizeof tail, "       %8.1f s", seconds);
    return Pad("COM" + std::to_string(port), 7) + Pad(step.empty() ? "starting" : step, 30) + tail;
}

std::string SummaryTable(const std::vector<RunReport>& reports)
{
    std::string text = Pad("port", 7) + Pad("result", 13) + Pad("ROM before", 11) + Pad("ROM after", 11) +
                       Pad("chip before", 12) + Pad("chip after", 12) + Pad("seconds", 9) + "failed at / advice\n";
    for (const RunReport& r : reports) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", r.seconds);
        std::string where = r.failStep.empty() ? std::string() : r.failStep;
        if (r.failStage >= 0 && !where.empty()) where += " (stage " + std::to_string(r.failStage) + ")";
        text += Pad("COM" + std::to_string(r.port), 7) + Pad(r.result, 13) + Pad(Version(r.romBefore), 11) +
                Pad(Version(r.romAfter), 11) + Pad(Version(r.chipBefore), 12) + Pad(Version(r.chipAfter), 12) +
                Pad(seconds, 9) + where + "\n";
        if (!r.cause.empty()) text += std::string(7, ' ') + "  " + r.cause + "\n";
        for (const std::string& line : r.advice) text += std::string(7, ' ') + "  " + line + "\n";
    }
    return text;
}

}  // namespace zel
