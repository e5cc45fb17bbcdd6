// The time left of an update from its plan and how far it got.
#include "updater/core/time_left.h"

#include <gtest/gtest.h>

#include <numeric>

namespace zel {
namespace {

double Total(const UpdatePlan& plan)
{
    return std::accumulate(plan.begin(), plan.end(), 0.0,
                           [](double sum, const PlannedStep& s) { return sum + StepSeconds(s); });
}

TEST(TimeLeft, StepCostIsLineTimePlusPauses)
{
    struct Case {
        PlannedStep step;
        double seconds;
    };
    const Case cases[] = {
        {{UpdateStep::Program, 11520, 115200, 0}, 1.0},    // 10 bits a byte
        {{UpdateStep::Program, 11520, 921600, 0}, 0.125},  // a faster line
        {{UpdateStep::Restart, 0, 115200, 2000}, 2.0},     // pauses alone
        {{UpdateStep::BootSetup, 1920, 19200, 200}, 1.2},  // both
        {{UpdateStep::Verify, 100, 0, 0}, 0.0},            // no line rate: no line time
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(StepSeconds(c.step), c.seconds);
}

TEST(TimeLeft, ThePlanHoldsTheListedPausesAndTheBytesOfItsBlocks)
{
    UpdatePlanInput in;
    in.eraseBlocks = 120;
    in.programBlocks = 900;
    const UpdatePlan normal = PlanUpdate(in);
    uint32_t pauses = 0;
    for (const PlannedStep& s : normal) pauses += s.pauseMs;
    // Program mode and restart (1500 each), matching and new rate (100 each), the settle
    // after reopening (500), the chip updater's own pauses (2400) and the reader restart (200).
    EXPECT_EQ(pauses, 6300u);
    ASSERT_EQ(normal.front().step, UpdateStep::ProgramMode);
    ASSERT_EQ(normal.back().step, UpdateStep::ChipVersion);

    // More data blocks cost programming time at the boot rate; a faster rate costs less.
    UpdatePlanInput more = in;
    more.programBlocks = 901;
    EXPECT_NEAR(Total(PlanUpdate(more)) - Total(normal), 263 * 10.0 / 115200, 1e-9);
    UpdatePlanInput fast = in;
    fast.bootBitsPerSecond = 921600;
    EXPECT_LT(Total(PlanUpdate(fast)), Total(normal) - 15.0);

    // Rewrite mode: no program mode, and the chip in 16-byte blocks takes longer than bursts.
    UpdatePlanInput rewrite = in;
    rewrite.programMode = false;
    rewrite.chipBurstMode = false;
    const UpdatePlan rewritten = PlanUpdate(rewrite);
    EXPECT_NE(rewritten.front().step, UpdateStep::ProgramMode);
    auto chipSeconds = [](const UpdatePlan& plan) {
        for (const PlannedStep& s : plan)
            if (s.step == UpdateStep::ChipWrite) return StepSeconds(s);
        return -1.0;
    };
    EXPECT_GT(chipSeconds(rewritten), chipSeconds(normal));

    // Without a chip updater there is no chip write step.
    UpdatePlanInput noChip = in;
    noChip.chipWrite = false;
    EXPECT_LT(chipSeconds(PlanUpdate(noChip)), 0.0);
}

TEST(TimeLeft, SecondsLeftFromTheStepAndHowFarItGot)
{
    // Three steps of 2 s, 10 s and 4 s.
    const UpdatePlan plan = {
        {UpdateStep::ProgramMode, 0, 0, 2000},
        {UpdateStep::Program, 115200, 115200, 0},
        {UpdateStep::ChipWrite, 11520, 115200, 3000},
    };
    struct Case {
        const char* what;
        UpdatePosition at;
        double left;
        int whole;
    };
    const Case cases[] = {
        {"not started", {UpdateStep::Idle, -1, 0}, 16.0, 0},
        {"still looking for the reader", {UpdateStep::Detecting, -1, 5000}, 16.0, 0},
        {"a step without a figure counts by its time", {UpdateStep::ProgramMode, -1, 500}, 15.5, 3},
        {"never further than all of it", {UpdateStep::ProgramMode, -1, 60000}, 14.0, 12},
        {"a step with a figure counts by it", {UpdateStep::Program, 30, 1000}, 11.0, 31},
        {"whatever its time says", {UpdateStep::Program, 10, 9000}, 13.0, 18},
        {"a figure that has not started yet", {UpdateStep::Program, 0, 0}, 14.0, 12},
        {"a figure beyond 100 is all of it", {UpdateStep::Program, 250, 0}, 4.0, 75},
        {"last step half done", {UpdateStep::ChipWrite, 50, 0}, 2.0, 87},
        {"last step done", {UpdateStep::ChipWrite, 100, 0}, 0.0, 100},
        {"past the plan", {UpdateStep::ChipVersion, -1, 0}, 0.0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(SecondsLeft(plan, c.at), c.left, 1e-9);
        EXPECT_EQ(WholePercent(plan, c.at), c.whole);
    }
}

TEST(TimeLeft, ShownSecondsRoundUpAndNeverGoBelowZero)
{
    struct Case {
        double left;
        int shown;
    };
    const Case cases[] = {{0.0, 0}, {-3.0, 0}, {0.01, 1}, {1.0, 1}, {1.2, 2}, {30.4, 31}};
    for (const Case& c : cases) EXPECT_EQ(ShownSeconds(c.left), c.shown) << c.left;
}

TEST(TimeLeft, AnEmptyPlanHasNothingLeft)
{
    EXPECT_EQ(SecondsLeft({}, {UpdateStep::Idle, -1, 0}), 0.0);
    EXPECT_EQ(WholePercent({}, {UpdateStep::Program, 50, 0}), 0);
}

}  // namespace
}  // namespace zel
