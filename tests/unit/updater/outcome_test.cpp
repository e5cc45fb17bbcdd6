// A run's outcome and what is derived from it: the advice lines, word for word as the windows,
// reports and records have always shown them, the exit code of each result, and the report.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "updater/core/command_line.h"
#include "updater/run/outcome.h"

namespace {

using Lines = std::vector<std::string>;
using A = zel::AdviceAction;

const std::string kPowerCycle = "ソフトを終了し、R/Wの電源を入れ直してください。";
const std::string kAgain = "再度ソフトを起動し、もう一度書き込みを行ってください。";
const std::string kRewrite = "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。";
const std::string kBootLeft = "The reader's control microcontroller may be left in boot mode without firmware.";
const std::string kThenBoot =
    "Switch the reader off and on, then run 'ZELFWUpdate boot' (rewrite mode) to write it again.";

zel::Outcome Advised(std::vector<A> actions, zel::RetryCommand retry)
{
    zel::Outcome outcome;
    outcome.advice = std::move(actions);
    outcome.retry = std::move(retry);
    return outcome;
}

std::vector<A> WithCommand(std::vector<A> actions)
{
    actions.push_back(A::RunCommand);
    return actions;
}

}  // namespace

// What a failed or interrupted run advises, closed by its command, as the lines a person has
// always read: the command last, in rewrite mode exactly where the reader may be left in boot
// mode, carrying the run's own rate and image.
TEST(Outcome, AdviceLinesAreTheTextsOfEachAction)
{
    struct Case {
        const char* name;
        zel::Outcome outcome;
        Lines lines;
    };
    const Case cases[] = {
        {"failed before the ID check",
         Advised(WithCommand(zel::FailureActions(zel::kFailNone)), {3, false, std::nullopt, ""}),
         {"R/Wの接続、設定を確認してください。", kPowerCycle, kAgain, "ZELFWUpdate --auto --port 3"}},
        {"failed at the erase, with a rate",
         Advised(WithCommand(zel::FailureActions(zel::kFailErase)), {7, false, 57600, ""}),
         {kPowerCycle, kAgain, "ZELFWUpdate --auto --port 7 --bps 57600"}},
        {"failed while programming",
         Advised(WithCommand(zel::FailureActions(zel::kFailProgram)), {3, true, std::nullopt, "new fw/a.mot"}),
         {kPowerCycle, kRewrite, "ZELFWUpdate boot --auto --port 3 --image 'new fw/a.mot'"}},
        {"failed at the verification", Advised(zel::FailureActions(zel::kFailVerify), {}), {kPowerCycle, kAgain}},
        {"interrupted while detecting",
         Advised(zel::InterruptActions(zel::UpdateStep::Detecting), {}),
         {"Nothing was written to the reader; start the update again when ready."}},
        {"interrupted while erasing",
         Advised(WithCommand(zel::InterruptActions(zel::UpdateStep::Erase)), {2, true, std::nullopt, ""}),
         {kBootLeft, kThenBoot, "ZELFWUpdate boot --auto --port 2"}},
        {"interrupted at the restart",
         Advised(zel::InterruptActions(zel::UpdateStep::Restart), {}),
         {"The control microcontroller was written and verified; the RF chip was not written yet.",
          "Switch the reader off and on, then run the update again."}},
        {"interrupted during the chip write",
         Advised(zel::InterruptActions(zel::UpdateStep::ChipWrite), {}),
         {"The RF chip may be written only in part.",
          "Switch the reader off and on, then run the update again; a chip that no longer reports its version is "
          "then unlocked in the chip updater's rewrite mode."}},
        {"nothing to advise", Advised({}, {}), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(zel::AdviceLines(c.outcome), c.lines) << c.name;
}

// Every step an interruption can meet has advice, and the advice after a stop between program
// mode and verification is the one for a reader left in boot mode.
TEST(Outcome, InterruptAdviceFollowsWhereTheReaderWasLeft)
{
    for (int i = static_cast<int>(zel::UpdateStep::Idle); i <= static_cast<int>(zel::UpdateStep::ChipVersion); ++i) {
        const auto step = static_cast<zel::UpdateStep>(i);
        const std::vector<A> actions = zel::InterruptActions(step);
        ASSERT_FALSE(actions.empty()) << zel::StepKey(step);
        const bool boot = actions == std::vector<A>{A::LeftInBootMode, A::PowerCycleThenRewriteMode};
        EXPECT_EQ(boot, zel::InterruptNeedsRewriteMode(step)) << zel::StepKey(step);
    }
}

TEST(Outcome, ExitCodeOfEachResult)
{
    struct Case {
        const char* result;
        int signal;
        int code;
    };
    const Case cases[] = {
        {zel::kResultOk, 0, 0},
        {zel::kResultCurrent, 0, 0},
        {zel::kResultFound, 0, 0},
        {zel::kResultNg, 0, 1},
        {zel::kResultNoReader, 0, 2},
        {zel::kResultBusy, 0, 2},
        {zel::kResultNotOpened, 0, 2},
        {zel::kResultInterrupted, SIGTERM, 143},
        {zel::kResultInterrupted, SIGINT, 130},
        {zel::kResultInterrupted, SIGHUP, 129},
    };
    for (const Case& c : cases) {
        zel::Outcome outcome;
        outcome.result = c.result;
        outcome.signal = c.signal;
        EXPECT_EQ(zel::ExitCodeOf(outcome), c.code) << c.result;
    }
}

// The report holds every fact of the outcome; its exit code and advice lines are derived,
// never kept apart, so the two cannot disagree.
TEST(Outcome, ReportCarriesTheOutcome)
{
    zel::Outcome outcome;
    outcome.port = 4;
    outcome.device = "/dev/ttyUSB3";
    outcome.result = zel::kResultNg;
    outcome.failStep = "program";
    outcome.failStage = zel::kFailProgram;
    outcome.cause = "NG: program block 0xFFFC0000";
    outcome.causeJapanese = "NG: 書き込み 0xFFFC0000";
    outcome.model = "ZR-231   ";
    outcome.romBefore = "2.05R231 ";
    outcome.chipBefore = "2.05CHIP ";
    outcome.seconds = 41.5;
    outcome.advice = WithCommand(zel::FailureActions(zel::kFailProgram));
    outcome.retry = {4, true, std::nullopt, ""};

    const zel::RunReport report = zel::ReportOf(outcome);
    EXPECT_EQ(report.port, 4);
    EXPECT_EQ(report.device, "/dev/ttyUSB3");
    EXPECT_EQ(report.result, zel::kResultNg);
    EXPECT_EQ(report.exitCode, zel::kExitUpdateFailed);
    EXPECT_EQ(report.failStep, "program");
    EXPECT_EQ(report.failStage, zel::kFailProgram);
    EXPECT_EQ(report.cause, outcome.cause);
    EXPECT_EQ(report.causeJapanese, outcome.causeJapanese);
    EXPECT_EQ(report.model, outcome.model);
    EXPECT_EQ(report.romBefore, outcome.romBefore);
    EXPECT_EQ(report.chipBefore, outcome.chipBefore);
    EXPECT_EQ(report.romAfter, "");
    EXPECT_EQ(report.chipAfter, "");
    EXPECT_DOUBLE_EQ(report.seconds, 41.5);
    EXPECT_EQ(report.advice, (Lines{kPowerCycle, kRewrite, "ZELFWUpdate boot --auto --port 4"}));

    outcome.result = zel::kResultInterrupted;
    outcome.signal = SIGINT;
    EXPECT_EQ(zel::ReportOf(outcome).exitCode, 130);
}
