// The updater's command line: the rewrite keyword and the unattended options.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/display_width.h"
#include "updater/core/command_line.h"
#include "updater/core/run_report.h"

namespace {

TEST(CommandLine, FirstArgumentSelectsRewriteMode)
{
    struct Case {
        const char* argument;
        bool rewrite;
    };
    const Case cases[] = {
        {"boot", true},   {"BOOT", true},    {"  BoOt  ", true}, {"-boot", true}, {"\t-BOOT ", true},
        {"boot2", false}, {"--boot", false}, {"b oot", false},   {"", false},     {"reboot", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zel::IsRewriteArgument(c.argument), c.rewrite) << '"' << c.argument << '"';
        EXPECT_EQ(zel::ParseUpdaterCommandLine({c.argument}).rewriteMode, c.rewrite) << '"' << c.argument << '"';
    }
}

TEST(CommandLine, RewriteKeywordCountsOnlyAsFirstArgument)
{
    EXPECT_FALSE(zel::ParseUpdaterCommandLine({"--auto", "boot"}).rewriteMode);
}

TEST(CommandLine, UnattendedOptionsAfterTheOptionalKeyword)
{
    const zel::UpdaterCommandLine c =
        zel::ParseUpdaterCommandLine({"-boot", "--auto", "--port", "12", "--image", "fw.mot", "--debug"});
    EXPECT_TRUE(c.rewriteMode);
    EXPECT_TRUE(c.autoRun);
    ASSERT_TRUE(c.port.has_value());
    EXPECT_EQ(*c.port, 12);
    EXPECT_EQ(c.imageFile, "fw.mot");
    EXPECT_TRUE(c.debugLines);
    EXPECT_TRUE(c.error.empty());

    const zel::UpdaterCommandLine none = zel::ParseUpdaterCommandLine({"whatever"});
    EXPECT_FALSE(none.autoRun);
    EXPECT_FALSE(none.port.has_value());
    EXPECT_TRUE(none.imageFile.empty());
    EXPECT_TRUE(none.error.empty());
}

TEST(CommandLine, MalformedOptionsAreReportedNotGuessed)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--auto", "--port"}, {"--port", "COM3"}, {"--port", "0"}, {"--port", "256"}, {"--image"},
    };
    for (const auto& args : cases) {
        const zel::UpdaterCommandLine c = zel::ParseUpdaterCommandLine(args);
        EXPECT_FALSE(c.error.empty()) << args.back();
        EXPECT_FALSE(c.port.has_value()) << args.back();
    }
}

TEST(CommandLine, BootRateIsAMultipleOf100WithinTheRange)
{
    struct Case {
        std::vector<std::string> args;
        std::optional<int> bps;  // empty: refused
    };
    const std::vector<Case> cases = {
        {{"--bps", "115200"}, 115200},        {{"--bps", "9600"}, 9600},
        {{"--bps", "921600"}, 921600},        {{"--bps", "1000000"}, 1000000},
        {{"--bps", "9500"}, std::nullopt},    {{"--bps", "1000100"}, std::nullopt},
        {{"--bps", "115250"}, std::nullopt},  {{"--bps", "0"}, std::nullopt},
        {{"--bps", "-115200"}, std::nullopt}, {{"--bps", "115200x"}, std::nullopt},
        {{"--bps", " 115200"}, std::nullopt}, {{"--bps", "99999999999999999999"}, std::nullopt},
        {{"--bps", ""}, std::nullopt},        {{"--auto", "--bps"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const zel::UpdaterCommandLine parsed = zel::ParseUpdaterCommandLine(c.args);
        const std::string shown = c.args.back();
        EXPECT_EQ(parsed.bps, c.bps) << shown;
        EXPECT_EQ(parsed.error.empty(), c.bps.has_value()) << shown;
    }
}

// A report lost at the end of a run: 1 outranks 3, 3 outranks 2 and 0, an interruption
// stays as it was.
TEST(ExitCode, ALostReportGivesThreeUnlessAnUpdateFailedOrTheRunWasInterrupted)
{
    const std::pair<int, int> cases[] = {
        {zel::kExitUpdated, zel::kExitReportLost},
        {zel::kExitNotAttempted, zel::kExitReportLost},
        {zel::kExitUpdateFailed, zel::kExitUpdateFailed},
        {zel::kExitSignalBase + 15, zel::kExitSignalBase + 15},
        {zel::kExitSignalBase + 1, zel::kExitSignalBase + 1},
    };
    for (const auto& [code, expected] : cases) EXPECT_EQ(zel::ExitCodeWithLostReport(code), expected) << code;
    EXPECT_EQ(zel::kExitReportLost, 3);
}

// A line whose records the day's file does not all hold ranks as a lost report does, whether a
// report is lost too or not: a drained line with NG readers stays 1, an interrupted one 128 + N.
TEST(ExitCode, LostRecordsRankAsALostReport)
{
    const std::pair<int, int> cases[] = {
        {zel::kExitUpdated, 3},
        {zel::kExitUpdateFailed, zel::kExitUpdateFailed},
        {zel::kExitSignalBase + 15, zel::kExitSignalBase + 15},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(zel::ExitCodeWithLostRecords(code), expected) << code;
        EXPECT_EQ(zel::ExitCodeWithLostReport(zel::ExitCodeWithLostRecords(code)), expected) << code;
    }
}

}  // namespace

namespace {

// --expect-versions declares what an --image file installs: two versions of exactly 9
// printable characters, trailing blanks kept; anything else is refused, as is the option
// without --image (the carried image declares its own versions).
TEST(CommandLine, ExpectedVersionsGoWithAnImageAndAreNineCharactersEach)
{
    struct Case {
        std::vector<std::string> args;
        std::optional<zel::FirmwareVersions> versions;  // nullopt: refused
    };
    const std::vector<std::string> image = {"--image", "fw.mot", "--expect-versions"};
    auto with = [&image](const std::string& value) {
        std::vector<std::string> args = image;
        args.push_back(value);
        return args;
    };
    const Case cases[] = {
        {with("2.10R231 ,2.10CHIP "), zel::FirmwareVersions{"2.10R231 ", "2.10CHIP "}},
        {with("ROM,1234X,CHIP,1234"), zel::FirmwareVersions{"ROM,1234X", "CHIP,1234"}},  // a comma inside
        {with("2.10R231,2.10CHIP "), std::nullopt},                                      // 8 characters
        {with("2.10R231 ,2.10CHIP"), std::nullopt},
        {with("2.10R231 ;2.10CHIP "), std::nullopt},
        {with("2.10R231  2.10CHIP  "), std::nullopt},
        {with("2.10R231\t,2.10CHIP "), std::nullopt},
        {with("2.10R231 ,2.10CHIP \x7f"), std::nullopt},
        {with(""), std::nullopt},
        {{"--image", "fw.mot", "--expect-versions"}, std::nullopt},
        {{"--expect-versions", "2.10R231 ,2.10CHIP "}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const zel::UpdaterCommandLine parsed = zel::ParseUpdaterCommandLine(c.args);
        EXPECT_EQ(parsed.error.empty(), c.versions.has_value()) << parsed.error;
        if (c.versions) {
            EXPECT_EQ(parsed.expectVersions, c.versions);
        } else {
            EXPECT_NE(parsed.error.find("--expect-versions"), std::string::npos) << parsed.error;
        }
    }
}

// The one answer to "what does this run install": the carried versions, the declared ones
// for an image, none for an image nobody declared.
TEST(CarriedVersions, DeclaredVersionsFollowTheImage)
{
    const zel::FirmwareVersions carried = zel::CarriedVersions();
    EXPECT_EQ(carried.rom.size(), zel::kVersionTextLength);
    EXPECT_EQ(carried.chip.size(), zel::kVersionTextLength);
    EXPECT_EQ(carried.rom.substr(0, 4), carried.chip.substr(0, 4)) << "one release";
    EXPECT_EQ(zel::DeclaredVersions(zel::ParseUpdaterCommandLine({"--auto"})), carried);
    EXPECT_EQ(zel::DeclaredVersions(zel::ParseUpdaterCommandLine({"--image", "fw.mot"})), std::nullopt);
    const zel::FirmwareVersions given{"9.99R231 ", "9.99CHIP "};
    EXPECT_EQ(zel::DeclaredVersions(
                  zel::ParseUpdaterCommandLine({"--image", "fw.mot", "--expect-versions", "9.99R231 ,9.99CHIP "})),
              given);
    EXPECT_EQ(zel::CarriedVersionLines(),
              "carried ROM version: \"" + carried.rom + "\"\ncarried chip version: \"" + carried.chip + "\"\n");
}

}  // namespace

// Rewrite mode finds its reader by sending boot-mode bytes: it may go only to ports a person
// named, never to every serial device of the machine.
TEST(CommandLine, RewriteModeIsRefusedWhereItWouldProbeEveryPort)
{
    struct Case {
        std::vector<std::string> args;
        bool refused;
    };
    const std::vector<Case> cases = {
        {{"boot", "--auto", "--ports", "all"}, true},
        {{"-boot", "--auto", "--ports", "all", "--report", "r.json"}, true},
        {{"boot", "--list-ports", "--probe"}, true},
        {{"boot", "--auto", "--ports", "3,5"}, false},
        {{"boot", "--auto", "--port", "3", "--port", "5"}, false},
        {{"boot", "--probe", "--port", "3"}, false},
        {{"boot", "--list-ports"}, false},
        {{"--auto", "--ports", "all"}, false},
        {{"--list-ports", "--probe"}, false},
    };
    for (const Case& c : cases) {
        const zel::UpdaterCommandLine parsed = zel::ParseUpdaterCommandLine(c.args);
        EXPECT_EQ(!parsed.error.empty(), c.refused) << c.args[0] << ' ' << c.args[1] << ": " << parsed.error;
        if (c.refused) {
            EXPECT_NE(parsed.error.find("name"), std::string::npos) << parsed.error;
        }
    }
}

namespace {

std::string Joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
    return text;
}

// The line mode runs headless (--auto --watch) or in the window (--station --watch); it is never
// rewrite mode and never goes with a one-off query or a single --port. Each refusal names what
// is wrong, so a person can mend the command.
TEST(CommandLine, LineModeTakesAutoOrStationAndNothingThatContradictsIt)
{
    struct Case {
        std::vector<std::string> args;
        const char* refusalNames;  // nullptr: accepted; else a word the refusal contains
        bool lineRun = false;
        bool stationRun = false;
    };
    const Case cases[] = {
        {{"--auto", "--watch"}, nullptr, true, false},
        {{"--watch", "--auto"}, nullptr, true, false},
        {{"--auto", "--watch", "--ports", "all"}, nullptr, true, false},
        {{"--auto", "--watch", "--ports", "3,5,7"}, nullptr, true, false},
        {{"--auto", "--watch", "--ports", "3"}, nullptr, true, false},
        {{"--auto", "--watch", "--port", "3", "--port", "5"}, nullptr, true, false},
        {{"--auto", "--watch", "--skip-current", "--report", "r.json", "--records-days", "30"}, nullptr, true, false},
        {{"--station", "--watch"}, nullptr, false, false},
        {{"--station", "--watch", "--ports", "3,5"}, nullptr, false, false},
        {{"--station", "--watch", "--skip-current", "--records-days", "3650"}, nullptr, false, false},
        {{"--watch"}, "--auto", false, false},
        {{"--watch", "--ports", "3,5"}, "--auto", false, false},
        {{"boot", "--auto", "--watch"}, "boot --watch", false, false},
        {{"-boot", "--station", "--watch"}, "boot --watch", false, false},
        {{"boot", "--watch"}, "boot --watch", false, false},
        {{"--auto", "--station", "--watch"}, "not both", false, false},
        {{"--auto", "--watch", "--probe"}, "--probe", false, false},
        {{"--watch", "--probe", "--port", "3"}, "--probe", false, false},
        {{"--auto", "--watch", "--list-ports"}, "--list-ports", false, false},
        {{"--watch", "--list-ports", "--probe"}, "--list-ports", false, false},
        {{"--auto", "--watch", "--port", "3"}, "--ports", false, false},
        {{"--station", "--watch", "--port", "3"}, "--ports", false, false},
        // Without --watch nothing changed: a station, and a single run.
        {{"--auto", "--ports", "3,5"}, nullptr, false, true},
        {{"--auto", "--ports", "all"}, nullptr, false, true},
        {{"--auto", "--port", "3"}, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const zel::UpdaterCommandLine parsed = zel::ParseUpdaterCommandLine(c.args);
        if (c.refusalNames) {
            EXPECT_FALSE(parsed.error.empty());
            EXPECT_NE(parsed.error.find(c.refusalNames), std::string::npos) << parsed.error;
            continue;
        }
        EXPECT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.LineRun(), c.lineRun);
        EXPECT_EQ(parsed.StationRun(), c.stationRun);
    }
}

// The ports a line mode was given, as it polls them; none named means every port.
TEST(CommandLine, LineModePortsAreTheListOrEveryPort)
{
    const zel::UpdaterCommandLine listed = zel::ParseUpdaterCommandLine({"--auto", "--watch", "--ports", "7,3"});
    EXPECT_EQ(listed.ports, (std::vector<int>{7, 3}));
    EXPECT_FALSE(listed.allPorts);
    EXPECT_FALSE(listed.port.has_value());
    const zel::UpdaterCommandLine all = zel::ParseUpdaterCommandLine({"--auto", "--watch", "--ports", "all"});
    EXPECT_TRUE(all.allPorts);
    EXPECT_TRUE(all.ports.empty());
    const zel::UpdaterCommandLine none = zel::ParseUpdaterCommandLine({"--auto", "--watch"});
    EXPECT_FALSE(none.allPorts);
    EXPECT_FALSE(none.portsOption);
    EXPECT_TRUE(none.ports.empty());
    EXPECT_FALSE(none.port.has_value());
}

// --records-days: a whole number of days from 1 to 3650, only with the line mode; 90 when it
// is not given.
TEST(CommandLine, RecordsDaysIsAWholeNumberWithinTheRangeAndGoesWithWatch)
{
    struct Case {
        std::vector<std::string> args;
        std::optional<int> days;  // nullopt: refused
    };
    const std::vector<std::string> line = {"--auto", "--watch"};
    auto with = [&line](std::vector<std::string> more) {
        std::vector<std::string> args = line;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const Case cases[] = {
        {line, 90},
        {with({"--records-days", "1"}), 1},
        {with({"--records-days", "3650"}), 3650},
        {with({"--records-days", "365"}), 365},
        {{"--records-days", "30", "--station", "--watch"}, 30},
        {with({"--records-days", "0"}), std::nullopt},
        {with({"--records-days", "3651"}), std::nullopt},
        {with({"--records-days", "-5"}), std::nullopt},
        {with({"--records-days", "30d"}), std::nullopt},
        {with({"--records-days", " 30"}), std::nullopt},
        {with({"--records-days", ""}), std::nullopt},
        {with({"--records-days", "99999999999999999999"}), std::nullopt},
        {with({"--records-days"}), std::nullopt},
        {with({"--records-days", "--skip-current"}), std::nullopt},
        {{"--auto", "--records-days", "30"}, std::nullopt},
        {{"--station", "--records-days", "30"}, std::nullopt},
        {{"--auto", "--ports", "3,5", "--records-days", "30"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const zel::UpdaterCommandLine parsed = zel::ParseUpdaterCommandLine(c.args);
        EXPECT_EQ(parsed.error.empty(), c.days.has_value()) << parsed.error;
        if (c.days) {
            EXPECT_EQ(parsed.recordsDays, *c.days);
        } else {
            EXPECT_NE(parsed.error.find("--records-days"), std::string::npos) << parsed.error;
        }
    }
}

// --skip-current goes with every kind of update run (and is passed to a station's workers);
// with a query that writes nothing it says nothing and is refused.
TEST(CommandLine, SkipCurrentGoesWithAnUpdateRun)
{
    struct Case {
        std::vector<std::string> args;
        bool accepted;
    };
    const Case cases[] = {
        {{"--auto", "--skip-current"}, true},
        {{"--auto", "--port", "3", "--skip-current"}, true},
        {{"--skip-current", "--auto", "--ports", "3,5"}, true},
        {{"--auto", "--ports", "all", "--skip-current"}, true},
        {{"--station", "--skip-current"}, true},
        {{"--auto", "--watch", "--skip-current"}, true},
        {{"--station", "--watch", "--skip-current"}, true},
        {{"--auto", "--image", "fw.mot", "--expect-versions", "9.99R231 ,9.99CHIP ", "--skip-current"}, true},
        // Accepted: the run says why nothing can be skipped (no declared versions, rewrite mode).
        {{"--auto", "--image", "fw.mot", "--skip-current"}, true},
        {{"boot", "--auto", "--port", "3", "--skip-current"}, true},
        {{"--skip-current"}, false},
        {{"--skip-current", "--port", "3"}, false},
        {{"--probe", "--port", "3", "--skip-current"}, false},
        {{"--auto", "--probe", "--port", "3", "--skip-current"}, false},
        {{"--list-ports", "--skip-current"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        const zel::UpdaterCommandLine parsed = zel::ParseUpdaterCommandLine(c.args);
        EXPECT_EQ(parsed.error.empty(), c.accepted) << parsed.error;
        if (c.accepted) {
            EXPECT_TRUE(parsed.skipCurrent);
        } else {
            EXPECT_NE(parsed.error.find("--skip-current"), std::string::npos) << parsed.error;
        }
    }
    EXPECT_FALSE(zel::ParseUpdaterCommandLine({"--auto"}).skipCurrent);
}

// --help fits an 80-column terminal, Japanese words counted two columns each.
TEST(CommandLine, HelpLinesFitEightyColumns)
{
    const std::string help = zel::UpdaterUsage("ZELFWUpdate");
    std::size_t from = 0;
    int lines = 0;
    while (from < help.size()) {
        const std::size_t end = help.find('\n', from);
        const std::string line = help.substr(from, end == std::string::npos ? std::string::npos : end - from);
        EXPECT_LE(zel::DisplayWidth(line), 80) << line;
        ++lines;
        if (end == std::string::npos) break;
        from = end + 1;
    }
    EXPECT_GT(lines, 40) << "the usage text was not produced";
}

}  // namespace
