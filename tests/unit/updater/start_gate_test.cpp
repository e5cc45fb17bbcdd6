// Workers start one at a time: the next when the one before has reported its detection or
// 300 ms have passed. The order rule on times it is told, then the gate on the real clock,
// checked only by lower bounds (a start never comes early), which hold under any load.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/qt_core_application.h"
#include "tests/support/wait_for.h"
#include "updater/workers/start_gate.h"

namespace {

constexpr std::int64_t kSpacing = StartGate::kSpacingMs;

// One step of a script run against StartOrder.
struct Step {
    enum Op { Request, Detected, Withdraw, Take } op;
    std::int64_t atMs = 0;
    StartTicket ticket = 0;                               // Take: the start expected, 0: none
    std::int64_t waitedMs = -1;                           // Take: checked when >= 0
    std::int64_t gapMs = -2;                              // Take: checked when >= -1
    std::optional<std::int64_t> dueAfter = std::nullopt;  // DueAt() after the step, when given
    bool noDueAfter = false;                              // DueAt() is none after the step
};

Step Req(StartTicket ticket, std::int64_t at)
{
    return {Step::Request, at, ticket};
}
Step Det(StartTicket ticket)
{
    return {Step::Detected, 0, ticket};
}
Step Wd(StartTicket ticket)
{
    return {Step::Withdraw, 0, ticket};
}
Step Take(std::int64_t at, StartTicket expected, std::int64_t waited = -1, std::int64_t gap = -2)
{
    return {Step::Take, at, expected, waited, gap};
}
Step Due(Step step, std::optional<std::int64_t> due)
{
    step.dueAfter = due;
    step.noDueAfter = !due;
    return step;
}

TEST(StartOrder, TheNextStartsOnTheDetectionBeforeItOrAfterTheSpacing)
{
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"an open gate starts the first at once", {Req(1, 0), Due(Take(0, 1, 0, -1), std::nullopt), Take(0, 0)}},
        {"the second waits for the first's detection",
         {Req(1, 0), Req(2, 0), Due(Take(0, 1), kSpacing), Take(100, 0), Due(Det(1), std::nullopt),
          Take(120, 2, 120, 120)}},
        {"without a detection the spacing opens the gate, and not a moment before",
         {Req(1, 0), Req(2, 0), Req(3, 0), Take(0, 1), Take(kSpacing - 1, 0),
          Due(Take(kSpacing, 2, kSpacing, kSpacing), 2 * kSpacing), Take(2 * kSpacing - 1, 0),
          Take(2 * kSpacing, 3, 2 * kSpacing, kSpacing)}},
        {"the detection of one no longer the last started changes nothing",
         {Req(1, 0), Req(2, 0), Req(3, 0), Take(0, 1), Take(kSpacing, 2), Det(1), Take(kSpacing + 10, 0), Det(3),
          Take(kSpacing + 20, 0), Take(2 * kSpacing, 3)}},
        {"a start asked for late still waits out the holder's spacing",
         {Req(1, 0), Take(0, 1), Req(2, 250), Take(260, 0), Take(kSpacing, 2, kSpacing - 250, kSpacing)}},
        {"once the last start reported, a new request starts at once",
         {Req(1, 0), Take(0, 1), Det(1), Req(2, 40), Due(Take(40, 2, 0, 40), std::nullopt)}},
        {"a withdrawn request never starts",
         {Req(1, 0), Req(2, 0), Req(3, 0), Take(0, 1), Wd(2), Det(1), Take(10, 3), Take(10 + kSpacing, 0)}},
        {"withdrawing the last started opens the gate", {Req(1, 0), Req(2, 0), Take(0, 1), Wd(1), Take(5, 2, 5, 5)}},
        {"requests start in the order they were made",
         {Req(7, 0), Req(3, 1), Req(5, 2), Take(2, 7), Det(7), Take(3, 3), Det(3), Take(4, 5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartOrder order(kSpacing);
        int n = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(n++));
            switch (step.op) {
                case Step::Request:
                    order.Request(step.ticket, step.atMs);
                    EXPECT_TRUE(order.Waiting(step.ticket));
                    break;
                case Step::Detected:
                    order.Detected(step.ticket);
                    break;
                case Step::Withdraw:
                    order.Withdraw(step.ticket);
                    EXPECT_FALSE(order.Waiting(step.ticket));
                    break;
                case Step::Take: {
                    const std::optional<StartOrder::Turn> turn = order.TakeNext(step.atMs);
                    if (step.ticket == 0) {
                        EXPECT_FALSE(turn.has_value()) << "started " << turn->ticket;
                        break;
                    }
                    ASSERT_TRUE(turn.has_value());
                    EXPECT_EQ(turn->ticket, step.ticket);
                    EXPECT_FALSE(order.Waiting(step.ticket));
                    if (step.waitedMs >= 0) {
                        EXPECT_EQ(turn->waitedMs, step.waitedMs);
                    }
                    if (step.gapMs >= -1) {
                        EXPECT_EQ(turn->gapMs, step.gapMs);
                    }
                    break;
                }
            }
            if (step.dueAfter) {
                EXPECT_EQ(order.DueAt(), step.dueAfter);
            }
            if (step.noDueAfter) {
                EXPECT_FALSE(order.DueAt().has_value());
            }
        }
    }
}

// The gate on the real clock. Every bound is a lower one taken from a time read before the
// request: a start may come late on a loaded machine, never early.
class StartGateTest : public ::testing::Test {
protected:
    struct Started {
        StartTicket ticket;
        std::int64_t atMs;  // the test's clock, read when the start ran
        std::int64_t gapMs;
    };
    StartGate::StartFunction Record(const char* name)
    {
        return [this, name](const StartGate::Turn& turn) {
            FStarted.push_back({turn.ticket, FClock.elapsed(), turn.gapMs});
            FNames.push_back(name);
        };
    }
    bool HasStarted(const std::string& name) const
    {
        return std::find(FNames.begin(), FNames.end(), name) != FNames.end();
    }
    void SetUp() override { FClock.start(); }

    QElapsedTimer FClock;
    std::vector<Started> FStarted;
    std::vector<std::string> FNames;
    // Only a hang takes this long; the starts themselves are due within a second.
    static constexpr int kDeadlineMs = 30000;
};

TEST_F(StartGateTest, WithoutADetectionEachStartComesAtLeastTheSpacingAfterTheOneBefore)
{
    StartGate gate;
    const std::int64_t asked = FClock.elapsed();
    const StartTicket first = gate.Request(Record("first"));
    ASSERT_EQ(FNames, std::vector<std::string>{"first"}) << "an open gate starts at once";
    EXPECT_EQ(FStarted[0].ticket, first);
    EXPECT_EQ(FStarted[0].gapMs, -1);
    gate.Request(Record("second"));
    gate.Request(Record("third"));
    ASSERT_TRUE(zel::test::WaitFor([&] { return FStarted.size() == 3; }, kDeadlineMs));
    EXPECT_EQ(FNames, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_GE(FStarted[1].atMs - asked, kSpacing);
    EXPECT_GE(FStarted[2].atMs - asked, 2 * kSpacing);
    EXPECT_GE(FStarted[1].gapMs, kSpacing);
    EXPECT_GE(FStarted[2].gapMs, kSpacing);
    EXPECT_EQ(gate.WaitingCount(), 0);
}

TEST_F(StartGateTest, TheSecondStartsOnTheFirstsDetectionAndNeverBeforeItUnlessTheSpacingPassed)
{
    StartGate gate;
    const std::int64_t asked = FClock.elapsed();
    const StartTicket first = gate.Request(Record("first"));
    gate.Request(Record("second"));
    // The detection comes from the event loop, as a worker's status line does.
    bool secondBeforeDetection = false;
    bool secondOnDetection = false;
    bool detected = false;
    QTimer::singleShot(0, [&] {
        secondBeforeDetection = HasStarted("second");
        gate.Detected(first);
        detected = true;
        secondOnDetection = HasStarted("second");
    });
    ASSERT_TRUE(zel::test::WaitFor([&] { return detected; }, kDeadlineMs));
    EXPECT_TRUE(secondOnDetection) << "the detection lets the waiting one start at once";
    ASSERT_EQ(FNames, (std::vector<std::string>{"first", "second"}));
    if (secondBeforeDetection) {
        EXPECT_GE(FStarted[1].atMs - asked, kSpacing) << "started early";
    }
}

// A worker that could not start ends at once, inside its own start: the next ones follow in
// order within the same call, and a withdrawn one never starts.
TEST_F(StartGateTest, StartsThatEndAtOnceLetTheNextFollowInOrderAndWithdrawnOnesNeverStart)
{
    StartGate gate;
    const StartTicket holder = gate.Request(Record("holder"));
    auto failing = [this, &gate](const char* name) {
        return StartGate::StartFunction([this, &gate, name](const StartGate::Turn& turn) {
            Record(name)(turn);
            gate.Detected(turn.ticket);
        });
    };
    gate.Request(failing("a"));
    const StartTicket dropped = gate.Request(Record("dropped"));
    gate.Request(failing("b"));
    gate.Request(Record("c"));
    gate.Request(Record("d"));
    gate.Withdraw(dropped);
    // Unless 300 ms passed in between (a loaded machine), the holder still holds them all.
    if (!HasStarted("a")) {
        EXPECT_EQ(gate.WaitingCount(), 4);
    }
    gate.Detected(holder);
    std::vector<std::string> expected{"holder", "a", "b", "c"};
    if (HasStarted("d")) expected.push_back("d");  // the spacing after c passed already
    EXPECT_EQ(FNames, expected);
    ASSERT_TRUE(zel::test::WaitFor([&] { return HasStarted("d"); }, kDeadlineMs));
    EXPECT_EQ(FNames, (std::vector<std::string>{"holder", "a", "b", "c", "d"}));
    EXPECT_FALSE(HasStarted("dropped"));
    EXPECT_GE(FStarted.back().gapMs, kSpacing) << "c never reported its detection";
}

}  // namespace
