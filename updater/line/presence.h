#pragma once
// What the line knows about one port, as a pure state machine: whether a device is there,
// whether a reader answered, whether that reader has been updated and has gone again. Every
// event (a device appeared or was removed, the line hung up, a poll was answered or stayed
// silent, a run started or ended, time passed) moves the state and says what to do next:
// probe now, begin or end the port's row, start a run, show the row as silent.
#include <cstdint>
#include <optional>
#include <string_view>

#include "updater/core/run_report.h"

namespace zel::line {

// A named port is polled this often while idle.
inline constexpr int64_t kPollIntervalMs = 2000;
// A reader is polled this often after its run, while it stays: often enough that a swap on a
// cable that stays leaves at least two polls unanswered.
inline constexpr int64_t kWaitingPollIntervalMs = 500;
// A port that appeared and stays silent this long shows 応答なし.
inline constexpr int64_t kSilentAfterMs = 10000;
// A reader that left this many polls in a row unanswered has gone.
inline constexpr int kUnansweredToGone = 3;
// A swap on a cable that stays: after its run, a reader that left at least this many polls in
// a row unanswered, and whose next answer comes this long after its last one, is another
// reader. A gap of 3 s between the last byte of one reader and the first the next can answer
// leaves two polls unanswered (each waits up to 1 s); a reader that stays and answers never
// does. The time is a little under 3 s, as both ends of it are measured at the line's side.
inline constexpr int kSwapUnansweredPolls = 2;
inline constexpr int64_t kSwapGapMs = 2500;
// Headless, a port whose run left its reader in boot mode is polled again this long after the
// run ended, so that a new reader connected there is taken; the window waits for a person.
inline constexpr int64_t kBootLeftPauseMs = 10000;

// The times a line keeps; tests shorten them (see ParseLineTiming).
struct PresenceTiming {
    int64_t pollMs = kPollIntervalMs;
    int64_t waitingPollMs = kWaitingPollIntervalMs;
    int64_t silentAfterMs = kSilentAfterMs;
    int64_t swapGapMs = kSwapGapMs;
    // < 0: a port left in boot mode is polled again only when a person asks (NextReaderAsked).
    int64_t bootLeftPauseMs = kBootLeftPauseMs;
    bool operator==(const PresenceTiming&) const = default;
};

// "poll=200,waiting=100,silent=1000,gap=2500,boot=500" (any of them, in any order; each a
// whole number of milliseconds from 1 to 600000) over the given times; nullopt for anything
// else. For tests, through $ZEL_TEST_LINE_TIMING.
std::optional<PresenceTiming> ParseLineTiming(std::string_view text, PresenceTiming base = {});

enum class PortState {
    Absent,   // no device
    Seeking,  // a device with no reader known on it: probed at appearance, polled when named
    Running,  // its reader is being updated
    Waiting,  // its reader was updated and is still there: polled until it has gone
    // The run left the reader in boot mode: polled again after a pause (headless) or when a
    // person asks for the next reader (the window); gone on removal or hang-up.
    BootLeft,
    HungUp,  // the line hung up: nothing more until the device is removed
};

enum class PresenceEvent {
    Appeared,         // the device is there (at start, or it appeared)
    Removed,          // the device is no longer there
    HungUp,           // the line went away under a probe
    PollAnswered,     // a supported reader answered the detection frame
    PollSilent,       // nothing (or nothing supported) answered
    PollBusy,         // someone else holds the port: asked again later, counts for nothing
    RunEnded,         // the run ended with the reader as it was
    RunEndedInBoot,   // the run ended with the reader left in boot mode
    RewriteAsked,     // rewrite mode by hand on a row that offers it
    NextReaderAsked,  // a person says the reader left in boot mode is off the port: poll it again
    TimePassed,
};

struct PortPresence {
    PortState state = PortState::Absent;
    bool named = false;        // named with --ports: polled while idle
    bool rowOpen = false;      // the port has a row for what is on it now
    bool silentShown = false;  // that row shows 応答なし
    bool probing = false;      // a probe is out
    bool removedInRun = false;
    int unanswered = 0;
    int64_t appearedAt = -1;    // when the device appeared, while nothing answered; -1: none
    int64_t pollAt = -1;        // when to probe next; -1: not planned
    int64_t lastAnswerAt = -1;  // Waiting: when the reader last answered (or its run ended)
    PresenceTiming timing;
};

struct PresenceActions {
    bool openRow = false;     // a new row (presence) begins for this port
    bool probe = false;       // send the detection frame now
    bool startRun = false;    // start the update of the reader found
    bool rewriteRun = false;  // start a rewrite-mode run (by hand only)
    bool showSilent = false;  // the row now shows 応答なし with the rewrite action
    bool rowGone = false;     // the row's reader has gone (before a new row, when both are set)
    bool operator==(const PresenceActions&) const = default;
};

// Moves the port's state by one event at time nowMs. takeReaders is false while the line
// drains: a reader that answers then is not started. atStart: Appeared for a device that was
// there when the line started (it gets a row only once a reader answers on it).
PresenceActions Advance(PortPresence& port, PresenceEvent event, int64_t nowMs, bool takeReaders, bool atStart = false);

// Whether a run's end leaves the reader reachable in rewrite mode only: it failed (or was
// interrupted) while the reader was in boot mode: programming failed, or it ended during a
// step that leaves the reader in boot mode.
bool RunLeftBootMode(const RunReport& report);

// Whether the row of a port in this state offers the rewrite-mode action.
bool OffersRewrite(const PortPresence& port);

}  // namespace zel::line
