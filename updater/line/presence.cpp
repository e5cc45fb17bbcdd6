/*
 * Takes one event and one time per call, changes the caller's PortPresence and returns the actions
 * the caller is to carry out; nothing here does I/O or reads a clock. pollAt and probing carry the
 * polling cycle: a time stored in pollAt becomes a probe on a later TimePassed, probing stays set
 * while that probe is out, and its result clears the flag and may plan the next poll. Each probe
 * therefore has to be reported back, or polling stops. The timing parser and the run report check
 * stand apart from this cycle and keep no state.
 */
#include "updater/line/presence.h"

#include <optional>

#include "updater/core/update_rules.h"

namespace zel::line {
namespace {

void Forget(PortPresence& port, PortState state, PresenceActions& actions)
{
    // Read before rowOpen is cleared, so a port that had no row reports none gone.
    actions.rowGone = port.rowOpen;
    port.rowOpen = false;
    port.state = state;
    port.silentShown = false;
    port.removedInRun = false;
    port.unanswered = 0;
    port.appearedAt = -1;
    // The planned poll is dropped as well, so a caller that goes back to Seeking has to set pollAt
    // after this call, not before.
    port.pollAt = -1;
    port.lastAnswerAt = -1;
}

int64_t NextPoll(const PortPresence& port, int64_t nowMs)
{
    // -1 plans no poll for an unnamed port. A named one at 5000 with pollMs 2000 is due at 7000.
    return port.named ? nowMs + port.timing.pollMs : -1;
}

// A reader answered where none was known: its run starts, in a row of its own.
void TakeReader(PortPresence& port, PresenceActions& actions)
{
    actions.openRow = !port.rowOpen;
    port.rowOpen = true;
    port.silentShown = false;
    port.appearedAt = -1;
    port.pollAt = -1;
    port.state = PortState::Running;
    actions.startRun = true;
}

// After a run: the answer of another reader on a cable that stayed, or of the same one.
bool IsSwap(const PortPresence& port, int64_t nowMs)
{
    // With the default times, a last answer at 10000 and two silent polls, an answer at 12600
    // means another reader and one at 12400 the same one. A third silent poll would already have
    // moved the port out of Waiting.
    return port.unanswered >= kSwapUnansweredPolls && port.lastAnswerAt >= 0 &&
           nowMs - port.lastAnswerAt >= port.timing.swapGapMs;
}

}  // namespace

bool OffersRewrite(const PortPresence& port)
{
    return port.state == PortState::BootLeft || (port.state == PortState::Seeking && port.silentShown);
}

PresenceActions Advance(PortPresence& port, PresenceEvent event, int64_t nowMs, bool takeReaders, bool atStart)
{
    PresenceActions actions;
    switch (event) {
        case PresenceEvent::TimePassed:
            // One probe at a time. A late tick still gives a single probe, since pollAt is cleared
            // here and set again from the time of the result.
            if (!port.probing && port.pollAt >= 0 && nowMs >= port.pollAt &&
                (port.state == PortState::Seeking || port.state == PortState::Waiting ||
                 port.state == PortState::BootLeft)) {
                port.pollAt = -1;
                port.probing = true;
                actions.probe = true;
            }
            // appearedAt is -1 for a device found at start and once something has answered, so
            // neither is shown as silent. A device that appeared at 1000 is shown from 11000 on
            // with the default time.
            if (port.state == PortState::Seeking && port.appearedAt >= 0 && !port.silentShown &&
                nowMs - port.appearedAt >= port.timing.silentAfterMs) {
                port.silentShown = true;
                actions.showSilent = true;
                actions.openRow = !port.rowOpen;
                port.rowOpen = true;
            }
            break;
        case PresenceEvent::Appeared:
            // A repeated Appeared changes nothing, and a port that hung up must see Removed first.
            if (port.state != PortState::Absent) break;
            port.state = PortState::Seeking;
            port.unanswered = 0;
            port.silentShown = false;
            port.pollAt = -1;
            port.probing = true;
            actions.probe = true;
            // Without a time the silent check cannot fire, and no row opens here; TakeReader opens
            // it if a reader answers.
            port.appearedAt = atStart ? -1 : nowMs;
            if (!atStart) {
                port.rowOpen = true;
                actions.openRow = true;
            }
            break;
        case PresenceEvent::Removed:
            // Cleared even when the port is already Absent, as a probe of a removed device no
            // longer counts.
            port.probing = false;
            if (port.state == PortState::Absent) break;
            if (port.state == PortState::Running) {
                // The run is not cut off here: the port stays Running and the removal takes effect
                // when the run's end is reported.
                port.removedInRun = true;
                break;
            }
            Forget(port, PortState::Absent, actions);
            break;
        case PresenceEvent::HungUp:
            port.probing = false;
            if (port.state == PortState::Absent || port.state == PortState::HungUp) break;
            if (port.state == PortState::Running) {
                port.removedInRun = true;
                break;
            }
            Forget(port, PortState::HungUp, actions);
            break;
        case PresenceEvent::PollAnswered:
            port.probing = false;
            // The same reader is still there: the count starts again and the swap gap is measured
            // from this answer.
            if (port.state == PortState::Waiting && !IsSwap(port, nowMs)) {
                port.unanswered = 0;
                port.lastAnswerAt = nowMs;
                port.pollAt = nowMs + port.timing.waitingPollMs;
            } else if (port.state == PortState::Waiting || port.state == PortState::BootLeft) {
                // Another reader: the last one's row ends, and the new one is taken as on an
                // idle port.
                Forget(port, PortState::Seeking, actions);
                // Forget has just closed the old row, so TakeReader opens a new one and the caller
                // gets rowGone and openRow together.
                if (takeReaders)
                    TakeReader(port, actions);
                else
                    port.pollAt = NextPoll(port, nowMs);
            } else if (port.state == PortState::Seeking) {
                port.unanswered = 0;
                port.appearedAt = -1;  // something answered: never 応答なし
                if (!takeReaders) {
                    port.pollAt = NextPoll(port, nowMs);
                    break;
                }
                TakeReader(port, actions);
            }
            break;
        case PresenceEvent::PollSilent:
            port.probing = false;
            if (port.state == PortState::Seeking) {
                port.pollAt = NextPoll(port, nowMs);
            } else if (port.state == PortState::Waiting) {
                // Silent polls count only in a row, as an answer resets them. At the third the row
                // ends, but the device is still there, so the port seeks its next reader.
                if (++port.unanswered >= kUnansweredToGone) {
                    Forget(port, PortState::Seeking, actions);
                    port.pollAt = NextPoll(port, nowMs);
                } else {
                    port.pollAt = nowMs + port.timing.waitingPollMs;
                }
            } else if (port.state == PortState::BootLeft) {
                // Still the reader in boot mode, or nothing: its row keeps offering rewrite.
                port.pollAt = nowMs + port.timing.pollMs;
            }
            break;
        case PresenceEvent::PollBusy:
            port.probing = false;
            // Unlike after silence, an unnamed port is planned again too, because a busy port has
            // not been asked yet. unanswered stays as it was.
            if (port.state == PortState::Seeking || port.state == PortState::BootLeft)
                port.pollAt = nowMs + port.timing.pollMs;
            else if (port.state == PortState::Waiting)
                port.pollAt = nowMs + port.timing.waitingPollMs;
            break;
        case PresenceEvent::RunEnded:
        case PresenceEvent::RunEndedInBoot:
            if (port.state != PortState::Running) break;
            // Checked before the boot case, so a device that went away during its run never stays
            // behind as BootLeft.
            if (port.removedInRun) {
                Forget(port, PortState::Absent, actions);
            } else if (event == PresenceEvent::RunEndedInBoot) {
                port.state = PortState::BootLeft;
                port.unanswered = 0;
                // The row stays open to offer rewrite. A run ended at 60000 with a pause of 10000
                // is polled at 70000; a negative pause plans nothing and leaves it to
                // NextReaderAsked.
                port.pollAt = port.timing.bootLeftPauseMs >= 0 ? nowMs + port.timing.bootLeftPauseMs : -1;
            } else {
                // The reader answered until its run's last frame: polls from here on tell
                // whether it stays, goes, or is swapped for another.
                port.state = PortState::Waiting;
                port.unanswered = 0;
                port.lastAnswerAt = nowMs;
                port.pollAt = nowMs + port.timing.waitingPollMs;
            }
            break;
        case PresenceEvent::NextReaderAsked:
            // Sends no probe itself: the poll becomes due at once and the next TimePassed sends
            // it. A poll already planned keeps its time.
            if (port.state == PortState::BootLeft && !port.probing && port.pollAt < 0) port.pollAt = nowMs;
            break;
        case PresenceEvent::RewriteAsked:
            // Refused while a probe is out, so that a run does not begin on a port still being
            // asked.
            if (!takeReaders || port.probing || !OffersRewrite(port)) break;
            port.state = PortState::Running;
            port.silentShown = false;
            port.appearedAt = -1;
            port.pollAt = -1;
            port.unanswered = 0;
            actions.rewriteRun = true;
            break;
    }
    return actions;
}

// Works on its own copy of base, so a bad item late in the text leaves no half-applied times.
// Empty text gives base unchanged, and of a repeated key the last value counts.
std::optional<PresenceTiming> ParseLineTiming(std::string_view text, PresenceTiming base)
{
    struct Key {
        std::string_view name;
        int64_t PresenceTiming::*field;
    };
    static constexpr Key kKeys[] = {{"poll", &PresenceTiming::pollMs},
                                    {"waiting", &PresenceTiming::waitingPollMs},
                                    {"silent", &PresenceTiming::silentAfterMs},
                                    {"gap", &PresenceTiming::swapGapMs},
                                    {"boot", &PresenceTiming::bootLeftPauseMs}};
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        // The loop would otherwise end on the empty rest and accept "poll=200,".
        if (comma != std::string_view::npos && text.empty()) return std::nullopt;  // a trailing comma
        const std::size_t equals = item.find('=');
        // An empty item, from a leading or doubled comma, also ends here.
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = item.substr(0, equals);
        const std::string_view digits = item.substr(equals + 1);
        // Six digits keep value at 999999 or less, so the sum below cannot overflow. Leading zeros
        // count as digits.
        if (digits.empty() || digits.size() > 6) return std::nullopt;
        int64_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        // No text can give a negative pause for "boot"; that has to come from base.
        if (value < 1 || value > 600000) return std::nullopt;
        bool known = false;
        for (const Key& key : kKeys) {
            if (key.name != name) continue;
            base.*key.field = value;
            known = true;
        }
        if (!known) return std::nullopt;
    }
    return base;
}

bool RunLeftBootMode(const RunReport& report)
{
    if (report.result != kResultNg && report.result != kResultInterrupted) return false;
    if (report.failStage == kFailProgram) return true;
    // A step key that is not recognised gives no step, and the answer is then false.
    const std::optional<UpdateStep> step = StepOfKey(report.failStep);
    return step && InterruptNeedsRewriteMode(*step);
}

}  // namespace zel::line
