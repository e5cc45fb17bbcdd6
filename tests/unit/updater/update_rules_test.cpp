// The update's pure decisions: the chip updater file and its arguments, the advice after a
// failure, and the version comparison.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "updater/core/advice.h"
#include "updater/core/update_rules.h"

namespace {

using Lines = std::vector<std::string>;

// Covers both halves: the two paths built from a folder and a version, and the choice between
// them. The versioned file wins when both are present, and a file of some other version is never a
// substitute.
TEST(UpdateRules, ChipUpdaterFileChoice)
{
    const zel::ChipUpdaterFiles files = zel::ChipUpdaterFilesIn("/data/ZELCHIPFWUpdate", "1234");
    EXPECT_EQ(files.versioned, "/data/ZELCHIPFWUpdate/ZELCHIPFWUpdate1234");
    EXPECT_EQ(files.plain, "/data/ZELCHIPFWUpdate/ZELCHIPFWUpdate");

    struct Case {
        const char* what;
        std::set<std::string> present;
        // Holds nullopt when neither path is there, so a caller has to handle having no chip
        // updater to start.
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {"both: the versioned one", {files.versioned, files.plain}, files.versioned},
        {"only the versioned one", {files.versioned}, files.versioned},
        {"only the plain one", {files.plain}, files.plain},
        {"neither", {}, std::nullopt},
        {"another version's file is not taken", {"/data/ZELCHIPFWUpdate/ZELCHIPFWUpdate1233"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The choice asks about files only through this function, so the set in the case plays the
        // disk and the test touches no real folder.
        const auto exists = [&c](const std::string& path) { return c.present.count(path) > 0; };
        EXPECT_EQ(zel::ChooseChipUpdater(files, exists), c.chosen);
    }
}

// Both paths come out the same, which leaves ChooseChipUpdater a single file to find. The folder
// here is d, which also shows that the file name is fixed and not taken from the folder's name.
TEST(UpdateRules, UnknownVersionLeavesOnlyThePlainFile)
{
    const zel::ChipUpdaterFiles files = zel::ChipUpdaterFilesIn("d", "");
    EXPECT_EQ(files.versioned, "d/ZELCHIPFWUpdate");
    EXPECT_EQ(files.plain, "d/ZELCHIPFWUpdate");
}

// The port goes as decimal text in an argument of its own, after -COM. When chipInfoOk is false,
// -BOOT is added and comes first.
TEST(UpdateRules, ChipUpdaterArguments)
{
    struct Case {
        int port;
        bool chipInfoOk;
        Lines args;
    };
    const Case cases[] = {
        {3, true, {"-COM", "3"}},
        {3, false, {"-BOOT", "-COM", "3"}},
        {12, true, {"-COM", "12"}},
        {255, false, {"-BOOT", "-COM", "255"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zel::ChipUpdaterArguments(c.port, c.chipInfoOk), c.args) << c.port << ' ' << c.chipInfoOk;
}

// The chip updater's limit stays the fixed 5 minutes unless a test sets a shorter one.
TEST(UpdateRules, ChipUpdaterLimitIsFixedUnlessATestLowersIt)
{
    // 5 minutes of 60 seconds in milliseconds.
    EXPECT_EQ(zel::kChipUpdaterLimitMs, 300000u);
    struct Case {
        const char* text;
        unsigned limitMs;
    };
    // A text counts only if all of it is a number from 1 to 300000, so a test can shorten the
    // limit but not lengthen it. Zero, a sign, a unit or a leading space gives the full limit, and
    // so does 99999999999, which does not fit in 32 bits and must not wrap to some other limit.
    const Case cases[] = {
        {"", 300000},  {"1500", 1500}, {"1", 1},        {"300000", 300000}, {"300001", 300000},
        {"0", 300000}, {"-5", 300000}, {"15s", 300000}, {" 15", 300000},    {"99999999999", 300000},
    };
    for (const Case& c : cases) EXPECT_EQ(zel::ChipUpdaterLimitMs(c.text), c.limitMs) << '"' << c.text << '"';
}

// Every known stage starts from the power cycle, except that kFailNone puts a check of the
// connection and settings before it. Only kFailProgram ends with the advice to tick the rewrite
// box; the others ask for a plain second try.
TEST(UpdateRules, AdviceAfterEachFailStage)
{
    const std::string powerCycle = "ソフトを終了し、R/Wの電源を入れ直してください。";
    const std::string again = "再度ソフトを起動し、もう一度書き込みを行ってください。";
    const std::string rewrite =
        "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。";
    struct Case {
        int stage;
        Lines advice;
    };
    // The last two are numbers without a stage: they give an empty list, not the advice of a
    // neighbouring stage.
    const Case cases[] = {
        {zel::kFailNone, {"R/Wの接続、設定を確認してください。", powerCycle, again}},
        {zel::kFailIdCheck, {powerCycle, again}},
        {zel::kFailErase, {powerCycle, again}},
        {zel::kFailProgram, {powerCycle, rewrite}},
        {zel::kFailVerify, {powerCycle, again}},
        {5, {}},
        {-1, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(zel::FailureAdvice(c.stage), c.advice) << "stage " << c.stage;
}

TEST(UpdateRules, VersionsAgreeOnTheirFirstFourCharacters)
{
    struct Case {
        const char* rom;
        const char* chip;
        bool agree;
    };
    // Only the start 2.10 is compared, so R231 against CHIP or XXXXX makes no difference. The text
    // 2.1 followed by a space differs in the fourth character and does not agree.
    const Case cases[] = {
        {"2.10R231 ", "2.10CHIP ", true},  {"2.10R231 ", "2.10XXXXX", true}, {"2.10R231 ", "2.05CHIP ", false},
        {"2.10R231 ", "2.1 CHIP ", false}, {"2.10R231 ", "2.1", false},  // a short text never matches a longer start
        {"2.10R231 ", "2.11R231 ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zel::VersionsAgree(c.rom, c.chip), c.agree) << '"' << c.rom << "\" \"" << c.chip << '"';
}

// The retry command closing the advice: rewrite mode exactly where the reader may be left in
// boot mode, the run's own rate and image carried along, and an image path a shell reads back.
TEST(UpdateRules, RetryCommandFitsWhereTheReaderWasLeft)
{
    // The first two fields decide whether the command has the word boot; bps and image each add
    // their option only when given. The port is 3 throughout.
    struct Case {
        int stage;
        bool rewriteRun;
        std::optional<int> bps;
        std::string image;
        std::string command;
    };
    // A path is quoted only when it needs it: /srv/fw/rx231.mot stays bare, while the last one has
    // a space and an apostrophe. Inside single quotes a shell cannot escape an apostrophe, so the
    // quote is closed, an escaped apostrophe added and the quote opened again: it'\''s. The
    // doubled backslash belongs to the C++ literal.
    const Case cases[] = {
        {zel::kFailProgram, false, std::nullopt, "", "ZELFWUpdate boot --auto --port 3"},
        {zel::kFailNone, false, std::nullopt, "", "ZELFWUpdate --auto --port 3"},
        {zel::kFailIdCheck, false, 921600, "", "ZELFWUpdate --auto --port 3 --bps 921600"},
        {zel::kFailErase, false, std::nullopt, "/srv/fw/rx231.mot",
         "ZELFWUpdate --auto --port 3 --image /srv/fw/rx231.mot"},
        {zel::kFailVerify, true, std::nullopt, "", "ZELFWUpdate boot --auto --port 3"},
        {zel::kFailProgram, false, 57600, "new fw/it's.mot",
         "ZELFWUpdate boot --auto --port 3 --bps 57600 --image 'new fw/it'\\''s.mot'"},
    };
    for (const Case& c : cases) {
        // Filled by position: port, rewrite mode, rate, image. The mode comes from
        // FailureNeedsRewriteMode, so this checks that rule and the text of the command together.
        const zel::RetryCommand command{3, zel::FailureNeedsRewriteMode(c.stage, c.rewriteRun), c.bps, c.image};
        EXPECT_EQ(zel::RetryCommandLine(command), c.command) << "stage " << c.stage;
    }
    // Interrupted: only a stop between the switch to program mode and the verification
    // leaves the controller in its boot program.
    const std::set<zel::UpdateStep> boot = {zel::UpdateStep::ProgramMode, zel::UpdateStep::BootSetup,
                                            zel::UpdateStep::IdCheck,     zel::UpdateStep::Erase,
                                            zel::UpdateStep::Program,     zel::UpdateStep::Verify};
    // Goes through the step values from 0 up to ChipVersion, so steps outside the set are checked
    // to need no rewrite mode. A step added after ChipVersion would not be reached; the bound has
    // to move with it.
    for (int i = 0; i <= static_cast<int>(zel::UpdateStep::ChipVersion); ++i) {
        const auto step = static_cast<zel::UpdateStep>(i);
        EXPECT_EQ(zel::InterruptNeedsRewriteMode(step), boot.count(step) == 1) << zel::StepName(step);
    }
}

// The chip updater's log as this run appended to it: its last failure line, without the time.
TEST(UpdateRules, LastFailureLineOfTheChipUpdatersLog)
{
    struct Case {
        const char* what;
        std::string text;
        std::string line;
    };
    // A line counts as a failure when its text after the time starts with the word NG, or when it
    // says 失敗. The latest one wins even if ordinary lines follow it, as Close does here after
    // ChipHandshake. The time and a carriage return are cut off, and a line without a time is
    // taken whole.
    const Case cases[] = {
        {"nothing", "", ""},
        {"no failure", "2026-12-15 10:00:00.000 Open : COM5\n2026-12-15 10:00:01.000 書き込み開始\n", ""},
        {"the last of several",
         "2026-12-15 10:00:00.000 NG : CRC\n2026-12-15 10:00:01.000 NG : ChipHandshake\n"
         "2026-12-15 10:00:02.000 Close : COM5\n",
         "NG : ChipHandshake"},
        {"a line that says it failed", "2026-12-15 10:00:00.000 NG: x\n2026-12-15 10:00:01.000 書き換えに失敗\n",
         "書き換えに失敗"},
        {"CR LF and no last newline", "2026-12-15 10:00:00.000 NG: the port was not opened\r\n",
         "NG: the port was not opened"},
        {"a line without its time", "NG: cut\n", "NG: cut"},
        {"NG inside a line is no failure", "2026-12-15 10:00:00.000 KDX48 NGX\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(zel::LastFailureLine(c.text), c.line) << c.what;
}

// StepKey and StepOfKey have to be each other's inverse for these steps. StepOfKey returns an
// optional, and an empty one equals no step, so a key it does not know fails the comparison.
TEST(UpdateRules, StepKeysNameTheirSteps)
{
    for (zel::UpdateStep step : {zel::UpdateStep::Detecting, zel::UpdateStep::Erase, zel::UpdateStep::Program,
                                 zel::UpdateStep::Verify, zel::UpdateStep::ChipWrite, zel::UpdateStep::ChipVersion})
        EXPECT_EQ(zel::StepOfKey(zel::StepKey(step)), step) << zel::StepKey(step);
    EXPECT_EQ(zel::StepOfKey(""), std::nullopt);
    // A key without a step of its own must give nothing, not the step with the most similar name.
    EXPECT_EQ(zel::StepOfKey("chip-unlock"), std::nullopt);
}

}  // namespace
