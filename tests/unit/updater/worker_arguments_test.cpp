// A station's or a line's worker is this program started with the documented --auto (or
// --probe) command line. Every option that defines a run must reach it: a dropped one changes
// what is written to the reader (an --image run judged without its declared versions, a
// current reader written in full), so each option goes through the whole way here, from the
// station's command line to the worker's, and is read back by the worker's own parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/core/command_line.h"
#include "updater/run/run_request.h"
#include "updater/workers/station_runner.h"

namespace {

zel::UpdaterCommandLine Parse(const std::vector<std::string>& args)
{
    return zel::ParseUpdaterCommandLine(args);
}

std::vector<std::string> Strings(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& item : list) out.push_back(item.toStdString());
    return out;
}

// What the worker parses out of the command line the station gives it.
zel::UpdaterCommandLine WorkerSees(const std::vector<std::string>& stationArgs, bool probeOnly = false,
                                   bool rewriteRun = false)
{
    const zel::UpdaterCommandLine station = Parse(stationArgs);
    EXPECT_TRUE(station.error.empty()) << station.error;
    const StationRunner::Options options = StationRunner::RunOptionsOf(station);
    const QStringList args = StationRunner::WorkerArguments(options, 7, probeOnly, rewriteRun || options.rewriteMode,
                                                            QStringLiteral("/reports/COM7.json"));
    const zel::UpdaterCommandLine worker = Parse(Strings(args));
    EXPECT_TRUE(worker.error.empty()) << worker.error;
    return worker;
}

TEST(WorkerArguments, EveryRunOptionOfTheStationReachesTheWorker)
{
    struct Case {
        const char* what;
        std::vector<std::string> station;
        void (*check)(const zel::UpdaterCommandLine& worker);
    };
    const Case cases[] = {
        {"nothing but the ports",
         {"--auto", "--ports", "3,7"},
         [](const zel::UpdaterCommandLine& w) {
             EXPECT_TRUE(w.imageFile.empty());
             EXPECT_FALSE(w.expectVersions);
             EXPECT_FALSE(w.bps);
             EXPECT_FALSE(w.debugLines);
             EXPECT_FALSE(w.skipCurrent);
             EXPECT_FALSE(w.rewriteMode);
         }},
        {"an image",
         {"--auto", "--ports", "3,7", "--image", "/fw/new image.mot"},
         [](const zel::UpdaterCommandLine& w) { EXPECT_EQ(w.imageFile, "/fw/new image.mot"); }},
        {"an image and its versions, blanks kept",
         {"--auto", "--ports", "3,7", "--image", "/fw/a.mot", "--expect-versions", "2.20R231 ,2.20CHIP "},
         [](const zel::UpdaterCommandLine& w) {
             EXPECT_EQ(w.imageFile, "/fw/a.mot");
             ASSERT_TRUE(w.expectVersions);
             EXPECT_EQ(w.expectVersions->rom, "2.20R231 ");
             EXPECT_EQ(w.expectVersions->chip, "2.20CHIP ");
         }},
        {"skip-current with an image and its versions",
         {"--auto", "--ports", "3,7", "--image", "/fw/a.mot", "--expect-versions", "2.20R231 ,2.20CHIP ",
          "--skip-current"},
         [](const zel::UpdaterCommandLine& w) {
             EXPECT_TRUE(w.skipCurrent);
             EXPECT_TRUE(w.expectVersions);
         }},
        {"the boot-mode rate",
         {"--auto", "--ports", "3,7", "--bps", "921600"},
         [](const zel::UpdaterCommandLine& w) { EXPECT_EQ(w.bps, 921600); }},
        {"debug lines",
         {"--auto", "--ports", "3,7", "--debug"},
         [](const zel::UpdaterCommandLine& w) { EXPECT_TRUE(w.debugLines); }},
        {"rewrite mode",
         {"boot", "--auto", "--ports", "3,7", "--image", "/fw/a.mot"},
         [](const zel::UpdaterCommandLine& w) {
             EXPECT_TRUE(w.rewriteMode);
             EXPECT_EQ(w.imageFile, "/fw/a.mot");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const zel::UpdaterCommandLine worker = WorkerSees(c.station);
        EXPECT_TRUE(worker.autoRun);
        EXPECT_EQ(worker.port, 7);
        EXPECT_EQ(worker.reportFile, "/reports/COM7.json");
        EXPECT_FALSE(worker.StationRun()) << "a worker is a single run";
        c.check(worker);
    }
}

// What a run option means for the kind of worker: a probe writes nothing (no rate, no
// skipping), and a rewrite-mode run reads no versions to compare (no skipping).
TEST(WorkerArguments, OptionsThatDoNotApplyToTheRunAreLeftOut)
{
    const std::vector<std::string> station = {"--auto", "--ports", "3,7", "--bps", "921600", "--skip-current"};
    const zel::UpdaterCommandLine probe = WorkerSees(station, true);
    EXPECT_TRUE(probe.probe);
    EXPECT_FALSE(probe.bps);
    EXPECT_FALSE(probe.skipCurrent);
    const zel::UpdaterCommandLine rewrite = WorkerSees(station, false, true);
    EXPECT_TRUE(rewrite.rewriteMode);
    EXPECT_EQ(rewrite.bps, 921600);
    EXPECT_FALSE(rewrite.skipCurrent);
}

// A run request is handed to a worker as its command line and read back by the worker's
// parser: what comes out is what went in, for every kind of run and every awkward value.
TEST(RunRequest, TheWorkersCommandLineReadsBackAsTheSameRequest)
{
    const auto request = [](auto&& fill) {
        zel::RunRequest r;
        r.port = 7;
        fill(r);
        return r;
    };
    const struct {
        const char* what;
        zel::RunRequest request;
    } cases[] = {
        {"the carried image", request([](zel::RunRequest&) {})},
        {"a probe", request([](zel::RunRequest& r) { r.probeOnly = true; })},
        {"rewrite mode with an image", request([](zel::RunRequest& r) {
             r.rewriteMode = true;
             r.imageFile = "/fw/a.mot";
         })},
        {"an image with blanks in its path and its versions", request([](zel::RunRequest& r) {
             r.imageFile = "/fw/新しい イメージ.mot";
             r.expectVersions = zel::FirmwareVersions{"2.20R231 ", "2.20CHIP "};
         })},
        {"every update option", request([](zel::RunRequest& r) {
             r.port = 255;
             r.imageFile = "a.hex";
             r.expectVersions = zel::FirmwareVersions{"2.20R231 ", "2.20CHIP "};
             r.bps = 1000000;
             r.skipCurrent = true;
             r.debugLines = true;
             r.reportFile = "/reports/COM255 today.json";
         })},
        {"a probe's report", request([](zel::RunRequest& r) {
             r.probeOnly = true;
             r.debugLines = true;
             r.reportFile = "/r.json";
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const zel::UpdaterCommandLine parsed = Parse(zel::WorkerCommandLine(c.request));
        ASSERT_TRUE(parsed.error.empty()) << parsed.error;
        EXPECT_FALSE(parsed.StationRun());
        EXPECT_TRUE(zel::RunRequestOf(parsed) == c.request);
    }
}

// From a station's command line to one reader's request: options that the kind of run would
// ignore are not part of it, so they are not handed on.
TEST(RunRequest, OptionsThatDoNotApplyAreNotPartOfTheRequest)
{
    const zel::UpdaterCommandLine station =
        Parse({"boot", "--auto", "--ports", "3,7", "--bps", "921600", "--skip-current"});
    ASSERT_TRUE(station.error.empty()) << station.error;
    const zel::RunRequest r = zel::RunRequestOf(station, 3);
    EXPECT_EQ(r.port, 3);
    EXPECT_TRUE(r.rewriteMode);
    EXPECT_EQ(r.bps, 921600);
    EXPECT_FALSE(r.skipCurrent) << "a rewrite-mode run reads no versions to compare";
}

}  // namespace
