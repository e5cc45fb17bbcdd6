// The line's per-port presence: which events start a run, when a reader counts as gone, what
// a port left in boot mode or silent offers, and that nothing is probed that must not be.
#include <gtest/gtest.h>

#include <optional>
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

// One event given to the port and what must come of it. Steps share the port of their story, so a
// step holds only after the ones before it: moving or removing one changes what the later ones
// mean.
struct Step {
    E event;
    // Milliseconds on the story's own clock, which begins at 0 with the first appearance. Nothing
    // waits in real time: the value goes straight to Advance, so minutes of silence cost the test
    // nothing.
    int64_t at;
    // The full set of actions, so an action too many fails a step just as a missing one does.
    PresenceActions expect;
    PortState state;
};

// A poll without a new row: either the port's row is still open, or it is a named port whose row
// is held back until a reader answers.
PresenceActions Probe()
{
    PresenceActions a;
    a.probe = true;
    return a;
}
// A device that was not there at start gets its row at once, before anything has answered, so a
// silent one already has a row to be shown in.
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
// The answer on a named port that has no row yet: a cable present at start, or one whose last
// reader is gone.
PresenceActions OpenRun()
{
    PresenceActions a;
    a.openRow = true;
    a.startRun = true;
    return a;
}
// A swap seen in a single step: the old reader's row ends, and the new reader gets a row and a run
// from the same answer. The port does not pass through Seeking in between.
PresenceActions GoneOpenRun()
{
    PresenceActions a;
    a.rowGone = true;
    a.openRow = true;
    a.startRun = true;
    return a;
}
// The row ends with nothing opened in its place. The state that goes with it depends on the event:
// Seeking after the third silent poll, HungUp after a hang-up, Absent when a removed port's run
// ends.
PresenceActions Gone()
{
    PresenceActions a;
    a.rowGone = true;
    return a;
}
PresenceActions Silent()
{
    PresenceActions a;
    // The row was opened when the device appeared; showing the silence changes that row and must
    // not open another.
    a.openRow = false;
    a.showSilent = true;
    return a;
}
// A run asked for by hand, kept apart from startRun. It carries neither openRow nor rowGone, so
// the row that offered it goes on.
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
    // Whether the port keeps being polled while no reader is on it. A named one is probed again 2
    // s after a silent poll; one without a name waits for a new appearance, as the end of the
    // first story checks.
    bool named;
    bool atStart;  // the first Appeared is of a device there at start
    std::vector<Step> steps;
    zel::line::PresenceTiming timing{};  // the headless line's, unless a story says
};

// Turns the flags into words in a fixed order, so two sets compare as strings and a failure reads
// as actions. Each word keeps a trailing blank, which is why DrainingStartsNothing expects
// "openRow probe ". A flag added to PresenceActions has to be added here too, or these tests would
// not notice it.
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

// Polls are timed from the last outcome, not from the last probe. A waiting port is asked 500 ms
// later: an answer at 60600 gives the next probe at 61100. A seeking port, or one left in boot
// mode that is being polled, is asked 2000 ms later: silence at 100 gives nothing at 2099 and a
// probe at 2100. On a waiting port three silent polls in a row end the row, and an answer between
// them starts the count again.
TEST(LinePresence, StoriesOfAPort)
{
    zel::line::PresenceTiming window;
    // A negative pause switches off the timed poll of a port left in boot mode. With the default,
    // a run ending there at 5000 is followed by a probe at 15000; with -1 nothing is sent even at
    // 600000, until NextReaderAsked at 700001 lets the next TimePassed probe.
    window.bootLeftPauseMs = -1;
    // A swap is told from lost replies by time, not by the number of silent polls. Both stories
    // have two of them after a run ending at 1000: an answer at 4510 is taken as a new reader, one
    // at 2710 as the same one. On a port left in boot mode an answer means another reader, since
    // the one in boot mode answers nothing.
    const std::vector<Story> stories = {
        {"a reader plugged in is probed at once, updated once, and gone after three silent polls",
         false,
         false,
         {{E::Appeared, 0, OpenProbe(), PortState::Seeking},
          {E::PollAnswered, 50, StartRun(), PortState::Running},
          {E::TimePassed, 60000, None(), PortState::Running},
          {E::RunEnded, 60000, None(), PortState::Waiting},
          {E::TimePassed, 60499, None(), PortState::Waiting},
          {E::TimePassed, 60500, Probe(), PortState::Waiting},
          {E::PollAnswered, 60600, None(), PortState::Waiting},  // still there: not updated again
          {E::TimePassed, 61100, Probe(), PortState::Waiting},
          {E::PollSilent, 62100, None(), PortState::Waiting},
          {E::TimePassed, 62600, Probe(), PortState::Waiting},
          {E::PollSilent, 63600, None(), PortState::Waiting},
          {E::TimePassed, 64100, Probe(), PortState::Waiting},
          {E::PollSilent, 65100, Gone(), PortState::Seeking},
          // Not named: the idle port is not polled again; only a new appearance probes it.
          {E::TimePassed, 90000, None(), PortState::Seeking}}},
        {"a reader that stays and answers is never taken twice, a lost reply included",
         true,
         true,
         {{E::Appeared, 0, Probe(), PortState::Seeking},
          {E::PollAnswered, 10, OpenRun(), PortState::Running},
          {E::RunEnded, 100, None(), PortState::Waiting},
          {E::TimePassed, 600, Probe(), PortState::Waiting},
          {E::PollAnswered, 610, None(), PortState::Waiting},
          {E::TimePassed, 1110, Probe(), PortState::Waiting},
          {E::PollSilent, 2110, None(), PortState::Waiting},  // one reply lost
          {E::TimePassed, 2610, Probe(), PortState::Waiting},
          {E::PollAnswered, 2620, None(), PortState::Waiting},
          {E::TimePassed, 3120, Probe(), PortState::Waiting},
          {E::PollSilent, 4120, None(), PortState::Waiting},  // the count starts again after an answer
          {E::TimePassed, 4620, Probe(), PortState::Waiting},
          {E::PollAnswered, 4630, None(), PortState::Waiting},
          {E::TimePassed, 600000, Probe(), PortState::Waiting},
          {E::PollAnswered, 600010, None(), PortState::Waiting}}},
        {"a reader swapped on a cable that stays, 3 s after the last one answered, is a new reader",
         true,
         true,
         {{E::Appeared, 0, Probe(), PortState::Seeking},
          {E::PollAnswered, 10, OpenRun(), PortState::Running},
          {E::RunEnded, 1000, None(), PortState::Waiting},
          {E::TimePassed, 1500, Probe(), PortState::Waiting},
          {E::PollSilent, 2500, None(), PortState::Waiting},
          {E::TimePassed, 3000, Probe(), PortState::Waiting},
          {E::PollSilent, 4000, None(), PortState::Waiting},
          {E::TimePassed, 4500, Probe(), PortState::Waiting},
          {E::PollAnswered, 4510, GoneOpenRun(), PortState::Running},
          {E::RunEnded, 40000, None(), PortState::Waiting},
          {E::TimePassed, 40500, Probe(), PortState::Waiting},
          {E::PollAnswered, 40510, None(), PortState::Waiting}}},
        {"two quick silent polls within the gap are not a swap",
         true,
         true,
         {{E::Appeared, 0, Probe(), PortState::Seeking},
          {E::PollAnswered, 10, OpenRun(), PortState::Running},
          {E::RunEnded, 1000, None(), PortState::Waiting},
          {E::TimePassed, 1500, Probe(), PortState::Waiting},
          {E::PollSilent, 1600, None(), PortState::Waiting},
          {E::TimePassed, 2100, Probe(), PortState::Waiting},
          {E::PollSilent, 2200, None(), PortState::Waiting},
          {E::TimePassed, 2700, Probe(), PortState::Waiting},
          {E::PollAnswered, 2710, None(), PortState::Waiting}}},
        {"gone after three silent polls; on a named cable the next reader is a new row",
         true,
         true,
         {{E::Appeared, 0, Probe(), PortState::Seeking},
          {E::PollAnswered, 10, OpenRun(), PortState::Running},
          {E::RunEnded, 100, None(), PortState::Waiting},
          {E::TimePassed, 600, Probe(), PortState::Waiting},
          {E::PollSilent, 1600, None(), PortState::Waiting},
          {E::TimePassed, 2100, Probe(), PortState::Waiting},
          {E::PollSilent, 3100, None(), PortState::Waiting},
          {E::TimePassed, 3600, Probe(), PortState::Waiting},
          {E::PollSilent, 4600, Gone(), PortState::Seeking},
          {E::TimePassed, 6599, None(), PortState::Seeking},
          {E::TimePassed, 6600, Probe(), PortState::Seeking},
          {E::PollAnswered, 6700, OpenRun(), PortState::Running}}},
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
        {"headless, a port left in boot mode is polled again 10 s after its run, and a new reader there is taken",
         false,
         false,
         {{E::Appeared, 0, OpenProbe(), PortState::Seeking},
          {E::PollAnswered, 10, StartRun(), PortState::Running},
          {E::RunEndedInBoot, 5000, None(), PortState::BootLeft},
          {E::TimePassed, 14999, None(), PortState::BootLeft},
          {E::TimePassed, 15000, Probe(), PortState::BootLeft},
          {E::PollSilent, 16000, None(), PortState::BootLeft},  // the reader in boot mode answers nothing
          {E::TimePassed, 18000, Probe(), PortState::BootLeft},
          {E::PollSilent, 19000, None(), PortState::BootLeft},
          {E::TimePassed, 21000, Probe(), PortState::BootLeft},
          {E::PollAnswered, 21010, GoneOpenRun(), PortState::Running}}},
        {"in the window, a port left in boot mode waits for rewrite or the next reader",
         true,
         false,
         {{E::Appeared, 0, OpenProbe(), PortState::Seeking},
          {E::PollAnswered, 10, StartRun(), PortState::Running},
          {E::RunEndedInBoot, 5000, None(), PortState::BootLeft},
          {E::TimePassed, 600000, None(), PortState::BootLeft},
          {E::PollSilent, 600001, None(), PortState::BootLeft},
          {E::RewriteAsked, 601000, Rewrite(), PortState::Running},
          {E::RunEndedInBoot, 630000, None(), PortState::BootLeft},
          {E::TimePassed, 700000, None(), PortState::BootLeft},
          {E::NextReaderAsked, 700001, None(), PortState::BootLeft},
          {E::TimePassed, 700100, Probe(), PortState::BootLeft},
          {E::PollSilent, 701100, None(), PortState::BootLeft},
          {E::TimePassed, 703100, Probe(), PortState::BootLeft},
          {E::PollAnswered, 703110, GoneOpenRun(), PortState::Running},
          {E::Removed, 710000, None(), PortState::Running},
          {E::RunEndedInBoot, 720000, Gone(), PortState::Absent},
          {E::TimePassed, 799000, None(), PortState::Absent}},
         window},
        {"a reader written again by hand is not taken as a new reader when that run ends",
         true,
         false,
         {{E::Appeared, 0, OpenProbe(), PortState::Seeking},
          {E::PollAnswered, 10, StartRun(), PortState::Running},
          {E::RunEndedInBoot, 5000, None(), PortState::BootLeft},
          {E::RewriteAsked, 6000, Rewrite(), PortState::Running},
          {E::RunEnded, 40000, None(), PortState::Waiting},
          {E::TimePassed, 40500, Probe(), PortState::Waiting},
          {E::PollAnswered, 40510, None(), PortState::Waiting},
          {E::TimePassed, 41010, Probe(), PortState::Waiting},
          {E::PollAnswered, 41020, None(), PortState::Waiting}},
         window},
        {"a hang-up ends the row; the port waits for its removal",
         true,
         false,
         {{E::Appeared, 0, OpenProbe(), PortState::Seeking},
          {E::PollAnswered, 10, StartRun(), PortState::Running},
          {E::RunEnded, 100, None(), PortState::Waiting},
          {E::TimePassed, 600, Probe(), PortState::Waiting},
          {E::HungUp, 650, Gone(), PortState::HungUp},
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
        {"rewrite is refused on a row that does not offer it, and so is the next reader",
         true,
         false,
         {{E::Appeared, 0, OpenProbe(), PortState::Seeking},
          {E::RewriteAsked, 10, None(), PortState::Seeking},
          {E::NextReaderAsked, 15, None(), PortState::Seeking},
          {E::PollAnswered, 20, StartRun(), PortState::Running},
          {E::RewriteAsked, 30, None(), PortState::Running},
          {E::NextReaderAsked, 35, None(), PortState::Running},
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
        port.timing = story.timing;
        bool first = true;
        for (std::size_t i = 0; i < story.steps.size(); ++i) {
            const Step& step = story.steps[i];
            // Holds for the first appearance only: a device that comes back later in a story was
            // plugged in while the line ran, whatever the story says about the start.
            const bool atStart = first && step.event == E::Appeared && story.atStart;
            if (step.event == E::Appeared) first = false;
            const PresenceActions got = Advance(port, step.event, step.at, true, atStart);
            // A failed step does not stop the story, and the port carries a wrong state onward, so
            // look at the lowest step number reported first.
            EXPECT_EQ(Describe(got), Describe(step.expect)) << story.name << ", step " << i;
            EXPECT_EQ(static_cast<int>(port.state), static_cast<int>(step.state)) << story.name << ", step " << i;
        }
    }
}

// While the line drains a port is still polled, yet no answer leads to a run. An answer given to a
// seeking port is used up there, and the port stays Seeking where the stories go to Running.
TEST(LinePresence, DrainingStartsNothing)
{
    PortPresence port;
    port.named = true;
    EXPECT_EQ(Describe(Advance(port, E::Appeared, 0, false)), "openRow probe ");
    EXPECT_EQ(Describe(Advance(port, E::PollAnswered, 10, false)), "nothing");
    EXPECT_EQ(port.state, PortState::Seeking);
    // A named port goes on being polled; a reader answered, so it is never shown silent.
    EXPECT_EQ(Describe(Advance(port, E::TimePassed, 10000, false)), "probe ");
    // Silence at 10100 lies past the 10 s after which a device that has not answered is shown as
    // silent.
    EXPECT_EQ(Describe(Advance(port, E::PollSilent, 10100, false)), "nothing");
    EXPECT_EQ(Describe(Advance(port, E::RewriteAsked, 10101, false)), "nothing");
    EXPECT_EQ(port.state, PortState::Seeking);
}

// $ZEL_TEST_LINE_TIMING: what a test may shorten, and nothing that is not a time.
TEST(LinePresence, LineTimingForTests)
{
    zel::line::PresenceTiming shortened;
    shortened.pollMs = 200;
    shortened.waitingPollMs = 100;
    shortened.bootLeftPauseMs = 500;
    zel::line::PresenceTiming window;
    window.bootLeftPauseMs = -1;
    zel::line::PresenceTiming windowShort = window;
    windowShort.pollMs = 300;
    // The text is laid over base, and words it does not mention keep base's values; nullopt means
    // the text must be refused.
    struct Case {
        const char* text;
        zel::line::PresenceTiming base;
        std::optional<zel::line::PresenceTiming> expect;
    };
    // An empty text is valid and gives base back. One bad part refuses the whole text: "poll=200,"
    // fails for its trailing comma although poll=200 is good. Zero, negative and too large times
    // are refused as well, and the twenty-digit one does not fit 64 bits, so it must not wrap
    // round into the range.
    const Case cases[] = {
        {"", {}, zel::line::PresenceTiming{}},
        {"poll=200,waiting=100,boot=500", {}, shortened},
        {"poll=300", window, windowShort},  // the window's waiting for a person stays
        {"silent=1000,gap=2500",
         {},
         [] {
             zel::line::PresenceTiming t;
             t.silentAfterMs = 1000;
             return t;
         }()},
        {"poll=0", {}, std::nullopt},
        {"poll=600001", {}, std::nullopt},
        {"poll=-5", {}, std::nullopt},
        {"poll=2x", {}, std::nullopt},
        {"poll", {}, std::nullopt},
        {"poll=200,", {}, std::nullopt},
        {"speed=200", {}, std::nullopt},
        {"poll=99999999999999999999", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<zel::line::PresenceTiming> got = zel::line::ParseLineTiming(c.text, c.base);
        EXPECT_EQ(got.has_value(), c.expect.has_value());
        if (got && c.expect) {
            EXPECT_TRUE(*got == *c.expect);
        }
    }
}

// The answer comes from the result and the name of the failing step together. "detect" gives false
// for NG and for interrupted, "program" gives true for both. The stage does not decide: "program"
// counts with stage 3 and with -1.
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
