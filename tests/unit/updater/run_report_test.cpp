#include "updater/core/run_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

zel::RunReport Entry(const char* result, int exitCode, bool heldByUs = false)
{
    zel::RunReport r;
    r.result = result;
    r.exitCode = exitCode;
    r.heldByUs = heldByUs;
    return r;
}

// The station's exit code: a failed update first, then a named port without a reader; under
// --ports all a port where nothing answered or another program holds the port does not count,
// but one that a program of ours holds does (a run of ours on that reader, a second name).
TEST(StationExitCode, FailuresFirstThenMissingPortsWithOurHeldPortsCountingUnderAll)
{
    struct Case {
        const char* what;
        std::vector<zel::RunReport> reports;
        bool allPorts;
        int exitCode;
    };
    const Case cases[] = {
        {"all OK", {Entry("OK", 0), Entry("OK", 0)}, false, 0},
        {"one failed", {Entry("OK", 0), Entry("NG", 1)}, false, 1},
        {"failed outranks missing", {Entry("NG", 1), Entry("not opened", 2)}, false, 1},
        {"named port busy", {Entry("OK", 0), Entry("busy", 2)}, false, 2},
        {"all: busy by another program", {Entry("OK", 0), Entry("busy", 2)}, true, 0},
        {"all: busy by one of ours", {Entry("OK", 0), Entry("busy", 2, true)}, true, 2},
        {"all: ours busy, one failed", {Entry("NG", 1), Entry("busy", 2, true)}, true, 1},
        {"interrupted", {Entry("OK", 0), Entry("interrupted", 143)}, false, 143},
    };
    for (const Case& c : cases) EXPECT_EQ(zel::StationExitCode(c.reports, c.allPorts), c.exitCode) << c.what;
}

}  // namespace
