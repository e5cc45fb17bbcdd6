// The line's per-port presence: which events start a run, when a reader counts as gone, what
// a port left in boot mode or silent offers, and that nothing is probed that must not be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/core/run_report.h"
#include "updater/line/presence.h"

namespace {

using zel::line::Advance;
using zel::line::PortPresence;
using zel::line::PortState;
using zel::line::PresenceActions;
using zel::line::PresenceEvent;
using E = PresenceEvent;

struct Step {
    E event;
    int64_t at;
    PresenceActions expect;
    PortState state;
};

PresenceActions Probe()
{
    PresenceActions a;
    a.probe = true;
    return a;
}
PresenceActions OpenProbe()
{
    PresenceActions a;
    a.openRow = true;
    a.probe = true;
    return a;
}
PresenceActions StartRun()
{
    PresenceActions a;
    a.startRun = true;
    return a;
}
PresenceActions OpenRun()
{
    PresenceActions a;
    a.openRow = true;
    a.startRun = true;
    return a;
}
PresenceActions Gone()
{
    PresenceActions a;
    a.rowGone = true;
    return a;
}
PresenceActions Silent()
{
    PresenceActions a;
    a.openRow = false;
    a.showSilent = true;
    return a;
}
PresenceActions Rewrite()
{
    PresenceActions a;
    a.rewriteRun = true;
    return a;
}
PresenceActions None()
{
    return {};
}

struct Story {
    const char* name;
    bool named;
    bool atStart;  // the first Appeared is of a device there at start
    std::vector<Step> steps;
};

std::string Describe(const PresenceActions& a)
{
    std::string s;
    if (a.openRow) s += "openRow ";
    if (a.probe) s += "probe ";
    if (a.startRun) s += "startRun ";
    if (a.rewriteRun) s += "rewriteRun ";
    if (a.showSilent) s += "showSilent ";
    if (a.rowGone) s += "rowGone ";
    return s.empty() ? "nothing" : s;
}

TEST(LinePresence, StoriesOfAPort)
{
    const std::vector<Story> stories = {
        {"a reader plugged in is probed at once, updated once, and gone after three silent polls",
         false,
         false,
         {{E::Appeared, 0, OpenProbe(), PortState::Seeking},
          {E::PollAnswered, 50, StartRun(), PortState::Running},
          {E::TimePassed, 60000, None(), PortState::Running},
          {E::RunEnded, 60000, None(), PortState::Waiting},
          {E::TimePassed, 61999, None(), PortState::Waiting},
          {E::TimePassed, 62000, Probe(), PortState::Waiting},
          {E::PollAnswered, 62100, None(), PortState::Waiting},  // still there: not updated again
          {E::TimePassed, 64100, Probe(), PortState::Waiting},
          {E::PollSilent, 65100, None(), PortState::Waiting},
          {E::TimePassed, 67100, Probe(), PortState::Waiting},
          {E::PollSilent, 68100, None(), PortState::Waiting},
          {E::TimePassed, 70100, Probe(), PortState::Waiting},
          {E::PollSilent, 71100, Gone(), PortState::Seeking},
          // Not named: the idle port is not polled again; only a new appearance probes it.
          {E::TimePassed, 90000, None(), PortState::Seeking}}},
        {"an answered poll between silent ones starts the count of three again",
         true,
         true,
         {{E::Appeared, 0, Probe(), PortState::Seeking},
          {E::PollAnswered, 10, OpenRun(), PortState::Running},
          {E::RunEnded, 100, None(), PortState::Waiting},
          {E::TimePassed, 2100, Probe(), PortState::Waiting},
          {E::PollSilent, 2200, None(), PortState::Waiting},
          {E::TimePassed, 4200, Probe(), PortState::Waiting},
          {E::PollSilent, 4300, None(), PortState::Waiting},
          {E::TimePassed, 6300, Probe(), PortState::Waiting},
          {E::PollAnswered, 6400, None(), PortState::Waiting},
          {E::TimePassed, 8400, Probe(), PortState::Waiting},
          {E::PollSilent, 8500, None(), PortState::Waiting},
          {E::TimePassed, 10500, Probe(), PortState::Waiting},
          {E::PollSilent, 10600, None(), PortState::Waiting},
          {E::TimePassed, 12600, Probe(), PortState::Waiting},
          {E::PollSilent, 12700, Gone(), PortState::Seeking},
          // Named: the idle cable is polled on, and the next reader on it is a new row.
          {E::TimePassed, 14700, Probe(), PortState::Seeking},
          {E::PollAnswered, 14800, OpenRun(), PortState::Running}}},
        {"a named idle cable present at start gets no row and is polled every 2 s until a reader answers",
         true,
         true,
         {{E::Appeared, 0, Probe(), PortState::Seeking},
          {E::PollSilent, 100, None(), PortState::Seeking},
          {E::TimePassed, 2099, None(), PortState::Seeking},
          {E::TimePassed, 2100, Probe(), PortState::Seeking},
          {E::PollSilent, 3100, None(), PortState::Seeking},
          {E::TimePassed, 30000, Probe(), PortState::Seeking},  // never shown silent: no appearance
          {E::PollAnswered, 30100, OpenRun(), PortState::Running}}},
        {"a device that appears and stays silent shows 応答なし after 10 s and offers rewrite by hand",
         false,
         false,
         {{E::Appeared, 0, OpenProbe(), PortState::Seeking},
          {E::PollSilent, 1000, None(), PortState::Seeking},
          {E::TimePassed, 9999, None(), PortState::Seeking},
          {E::TimePassed, 10000, Silent(), PortState::Seeking},
          {E::TimePassed, 20000, None(), PortState::Seeking},  // shown once, never probed again
          {E::RewriteAsked, 21000, Rewrite(), PortState::Running},
          {E::RunEnded, 50000, None(), PortState::Waiting}}},
        {"a run that left the reader in boot mode is never polled and goes on removal only",
         true,
         false,
         {{E::Appeared, 0, OpenProbe(), PortState::Seeking},
          {E::PollAnswered, 10, StartRun(), PortState::Running},
          {E::RunEndedInBoot, 5000, None(), PortState::BootLeft},
          {E::TimePassed, 60000, None(), PortState::BootLeft},
          {E::PollSilent, 60001, None(), PortState::BootLeft},
          {E::RewriteAsked, 61000, Rewrite(), PortState::Running},
          {E::RunEndedInBoot, 90000, None(), PortState::BootLeft},
          {E::Removed, 91000, Gone(), PortState::Absent},
          {E::TimePassed, 99000, None(), PortState::Absent}}},
        {"a hang-up ends the row; the port waits for its removal",
         true,
         false,
         {{E::Appeared, 0, OpenProbe(), PortState::Seeking},
          {E::PollAnswered, 10, StartRun(), PortState::Running},
          {E::RunEnded, 100, None(), PortState::Waiting},
          {E::TimePassed, 2100, Probe(), PortState::Waiting},
          {E::HungUp, 2150, Gone(), PortState::HungUp},
          {E::TimePassed, 9000, None(), PortState::HungUp},
          {E::Appeared, 9100, None(), PortState::HungUp},
          {E::Removed, 9200, None(), PortState::Absent},
          {E::Appeared, 9300, OpenProbe(), PortState::Seeking}}},
        {"removed during its run: the row ends when the run has ended",
         false,
         false,
         {{E::Appeared, 0, OpenProbe(), PortState::Seeking},
          {E::PollAnswered, 10, StartRun(), PortState::Running},
          {E::Removed, 500, None(), PortState::Running},
          {E::RunEndedInBoot, 900, Gone(), PortState::Absent}}},
        {"a busy port counts for nothing and is asked again",
         false,
         false,
         {{E::Appeared, 0, OpenProbe(), PortState::Seeking},
          {E::PollBusy, 10, None(), PortState::Seeking},
          {E::TimePassed, 2010, Probe(), PortState::Seeking},
          {E::PollAnswered, 2100, StartRun(), PortState::Running}}},
        {"rewrite is refused on a row that does not offer it",
         true,
         false,
         {{E::Appeared, 0, OpenProbe(), PortState::Seeking},
          {E::RewriteAsked, 10, None(), PortState::Seeking},
          {E::PollAnswered, 20, StartRun(), PortState::Running},
          {E::RewriteAsked, 30, None(), PortState::Running},
          {E::RunEnded, 40, None(), PortState::Waiting},
          {E::RewriteAsked, 50, None(), PortState::Waiting}}},
        {"no second probe while one is out",
         true,
         true,
         {{E::Appeared, 0, Probe(), PortState::Seeking},
          {E::TimePassed, 5000, None(), PortState::Seeking},
          {E::PollSilent, 5100, None(), PortState::Seeking},
          {E::TimePassed, 7100, Probe(), PortState::Seeking},
          {E::TimePassed, 9100, None(), PortState::Seeking}}},
    };
    for (const Story& story : stories) {
        PortPresence port;
        port.named = story.named;
        bool first = true;
        for (std::size_t i = 0; i < story.steps.size(); ++i) {
            const Step& step = story.steps[i];
            const bool atStart = first && step.event == E::Appeared && story.atStart;
            if (step.event == E::Appeared) first = false;
            const PresenceActions got = Advance(port, step.event, step.at, true, atStart);
            EXPECT_EQ(Describe(got), Describe(step.expect)) << story.name << ", step " << i;
            EXPECT_EQ(static_cast<int>(port.state), static_cast<int>(step.state)) << story.name << ", step " << i;
        }
    }
}

TEST(LinePresence, DrainingStartsNothing)
{
    PortPresence port;
    port.named = true;
    EXPECT_EQ(Describe(Advance(port, E::Appeared, 0, false)), "openRow probe ");
    EXPECT_EQ(Describe(Advance(port, E::PollAnswered, 10, false)), "nothing");
    EXPECT_EQ(port.state, PortState::Seeking);
    // A named port goes on being polled; a reader answered, so it is never shown silent.
    EXPECT_EQ(Describe(Advance(port, E::TimePassed, 10000, false)), "probe ");
    EXPECT_EQ(Describe(Advance(port, E::PollSilent, 10100, false)), "nothing");
    EXPECT_EQ(Describe(Advance(port, E::RewriteAsked, 10101, false)), "nothing");
    EXPECT_EQ(port.state, PortState::Seeking);
}

TEST(LinePresence, RunLeftBootMode)
{
    struct Case {
        const char* result;
        int stage;
        const char* step;
        bool boot;
    };
    const Case cases[] = {
        {"OK", -1, "", false},
        {"current", -1, "", false},
        {"no reader", -1, "", false},
        {"NG", 0, "detect", false},
        {"NG", 0, "program-mode", true},  // the reader may already be on its way into boot mode
        {"NG", 3, "program", true},
        {"NG", -1, "program", true},
        {"NG", -1, "erase", true},
        {"interrupted", -1, "program", true},
        {"interrupted", -1, "detect", false},
        {"busy", -1, "", false},
    };
    for (const Case& c : cases) {
        zel::RunReport report;
        report.result = c.result;
        report.failStage = c.stage;
        report.failStep = c.step;
        EXPECT_EQ(zel::line::RunLeftBootMode(report), c.boot) << c.result << " " << c.stage << " " << c.step;
    }
}

}  // namespace
