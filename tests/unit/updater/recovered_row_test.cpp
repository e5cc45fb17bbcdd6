// A reader a killed line left in boot mode, as the next start shows it: a row that reads as
// its run ended (中断, its label and slot) and offers rewrite mode, and a port held for that
// action: never probed or polled, a rewrite asked for runs, the row goes with the device; a port
// already at work is not taken.
#include <gtest/gtest.h>

#include "tests/unit/updater/line_samples.h"
#include "updater/line/line_record.h"
#include "updater/line/line_view.h"
#include "updater/line/recovered_row.h"

namespace {

using zel::line::Advance;
using zel::line::PortPresence;
using zel::line::PortState;
using zel::line::PresenceActions;
using zel::line::PresenceEvent;

zel::RunReport Stopped()
{
    zel::RunReport r = zel::test::FailedReader(4);
    r.result = zel::kResultInterrupted;
    r.failStage = -1;
    r.failStep = "program";
    return r;
}

TEST(RecoveredRow, ReadsAsItsRunEndedAndOffersRewrite)
{
    LineRecordContext context = zel::test::StationContext();
    context.recovered = true;
    const RecoveredRow row = RecoveredRowOf(LineRecord(Stopped(), context), Stopped(), 7);
    EXPECT_EQ(row.presence.id, 7);
    EXPECT_EQ(row.presence.port, 4);
    EXPECT_EQ(row.presence.reader, row.reader.get());
    EXPECT_EQ(row.presence.label, std::optional<QString>("SN-0042"));
    EXPECT_EQ(row.presence.slot.serial, "A10K3XQ2");
    EXPECT_EQ(row.presence.start.toUTC().toString(Qt::ISODateWithMs), "2026-12-15T21:04:05.123Z");
    const LineRowView view = LineViewOf(row.presence, false);
    EXPECT_EQ(view.result, "中断");
    EXPECT_TRUE(view.rewriteOffered);
    EXPECT_FALSE(view.takesLabel) << "its record is written";
    EXPECT_EQ(view.rom, "2.05R231") << "the versions the reader had: nothing after";
    // What to do, as the line window says it: the row's own rewrite action.
    EXPECT_TRUE(view.detail.contains(QStringLiteral("「再書き込みモードで書込」"))) << view.detail.toStdString();
}

TEST(RecoveredRow, ItsPortIsHeldForTheRewriteByHand)
{
    struct Step {
        PresenceEvent event;
        PresenceActions expected;
    };
    PresenceActions none;
    PresenceActions rewrite;
    rewrite.rewriteRun = true;
    PresenceActions gone;
    gone.rowGone = true;
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"there at start, then a rewrite asked for",
         {{PresenceEvent::Appeared, none}, {PresenceEvent::TimePassed, none}, {PresenceEvent::RewriteAsked, rewrite}}},
        {"not there at start", {{PresenceEvent::Removed, gone}, {PresenceEvent::RewriteAsked, none}}},
        {"unplugged later", {{PresenceEvent::Appeared, none}, {PresenceEvent::HungUp, gone}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PortPresence port;
        port.timing.bootLeftPauseMs = -1;  // the window's: it waits for the person
        ASSERT_TRUE(HoldForRewrite(port, 0));
        EXPECT_EQ(port.state, PortState::BootLeft);
        EXPECT_TRUE(zel::line::OffersRewrite(port));
        int64_t now = 0;
        for (const Step& step : c.steps) {
            now += 60000;
            EXPECT_EQ(Advance(port, step.event, now, true, true), step.expected) << static_cast<int>(step.event);
        }
    }
}

// Headless, the held port is polled again after the boot-mode pause, so that the next reader on a
// cable that stays is taken, as after a run of this line.
TEST(RecoveredRow, HeadlessTheHeldPortIsPolledAgainAfterThePause)
{
    PortPresence port;
    port.named = true;
    ASSERT_TRUE(HoldForRewrite(port, 1000));
    EXPECT_EQ(Advance(port, PresenceEvent::TimePassed, 10999, true), PresenceActions{});
    PresenceActions probe;
    probe.probe = true;
    EXPECT_EQ(Advance(port, PresenceEvent::TimePassed, 11000, true), probe);
    PresenceActions next;
    next.rowGone = true;
    next.openRow = true;
    next.startRun = true;
    EXPECT_EQ(Advance(port, PresenceEvent::PollAnswered, 11010, true), next) << "a new reader on the cable";
}

TEST(RecoveredRow, APortAtWorkIsNotTaken)
{
    struct Case {
        const char* what;
        PortState state;
        bool probing;
        bool rowOpen;
        bool taken;
    };
    const Case cases[] = {
        {"no device yet", PortState::Absent, false, false, true},
        {"a device where nothing answered", PortState::Seeking, false, false, true},
        {"a probe out", PortState::Seeking, true, false, false},
        {"a row for what appeared", PortState::Seeking, false, true, false},
        {"a reader being updated", PortState::Running, false, true, false},
        {"a reader updated and still there", PortState::Waiting, false, true, false},
        {"the line hung up", PortState::HungUp, false, false, false},
    };
    for (const Case& c : cases) {
        PortPresence port;
        port.state = c.state;
        port.probing = c.probing;
        port.rowOpen = c.rowOpen;
        const PortPresence before = port;
        EXPECT_EQ(HoldForRewrite(port, 0), c.taken) << c.what;
        if (!c.taken) {
            EXPECT_EQ(port.state, before.state) << c.what;
            EXPECT_EQ(port.rowOpen, before.rowOpen) << c.what;
        }
    }
}

}  // namespace
