#include "updater/line/presence.h"

#include <optional>

#include "updater/core/update_rules.h"

namespace zel::line {
namespace {

void Forget(PortPresence& port, PortState state, PresenceActions& actions)
{
    actions.rowGone = port.rowOpen;
    port.rowOpen = false;
    port.state = state;
    port.silentShown = false;
    port.removedInRun = false;
    port.unanswered = 0;
    port.appearedAt = -1;
    port.pollAt = -1;
}

int64_t NextPoll(const PortPresence& port, int64_t nowMs)
{
    return port.named ? nowMs + kPollIntervalMs : -1;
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
            if (!port.probing && port.pollAt >= 0 && nowMs >= port.pollAt &&
                (port.state == PortState::Seeking || port.state == PortState::Waiting)) {
                port.pollAt = -1;
                port.probing = true;
                actions.probe = true;
            }
            if (port.state == PortState::Seeking && port.appearedAt >= 0 && !port.silentShown &&
                nowMs - port.appearedAt >= kSilentAfterMs) {
                port.silentShown = true;
                actions.showSilent = true;
                actions.openRow = !port.rowOpen;
                port.rowOpen = true;
            }
            break;
        case PresenceEvent::Appeared:
            if (port.state != PortState::Absent) break;
            port.state = PortState::Seeking;
            port.unanswered = 0;
            port.silentShown = false;
            port.pollAt = -1;
            port.probing = true;
            actions.probe = true;
            port.appearedAt = atStart ? -1 : nowMs;
            if (!atStart) {
                port.rowOpen = true;
                actions.openRow = true;
            }
            break;
        case PresenceEvent::Removed:
            port.probing = false;
            if (port.state == PortState::Absent) break;
            if (port.state == PortState::Running) {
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
            if (port.state == PortState::Waiting) {
                port.unanswered = 0;
                port.pollAt = nowMs + kPollIntervalMs;
            } else if (port.state == PortState::Seeking) {
                port.unanswered = 0;
                port.appearedAt = -1;  // something answered: never 応答なし
                if (!takeReaders) {
                    port.pollAt = NextPoll(port, nowMs);
                    break;
                }
                actions.openRow = !port.rowOpen;
                port.rowOpen = true;
                port.silentShown = false;
                port.appearedAt = -1;
                port.pollAt = -1;
                port.state = PortState::Running;
                actions.startRun = true;
            }
            break;
        case PresenceEvent::PollSilent:
            port.probing = false;
            if (port.state == PortState::Seeking) {
                port.pollAt = NextPoll(port, nowMs);
            } else if (port.state == PortState::Waiting) {
                if (++port.unanswered >= kUnansweredToGone) {
                    Forget(port, PortState::Seeking, actions);
                    port.pollAt = NextPoll(port, nowMs);
                } else {
                    port.pollAt = nowMs + kPollIntervalMs;
                }
            }
            break;
        case PresenceEvent::PollBusy:
            port.probing = false;
            if (port.state == PortState::Seeking || port.state == PortState::Waiting)
                port.pollAt = nowMs + kPollIntervalMs;
            break;
        case PresenceEvent::RunEnded:
        case PresenceEvent::RunEndedInBoot:
            if (port.state != PortState::Running) break;
            if (port.removedInRun) {
                Forget(port, PortState::Absent, actions);
            } else if (event == PresenceEvent::RunEndedInBoot) {
                port.state = PortState::BootLeft;
                port.pollAt = -1;
            } else {
                port.state = PortState::Waiting;
                port.unanswered = 0;
                port.pollAt = nowMs + kPollIntervalMs;
            }
            break;
        case PresenceEvent::RewriteAsked:
            if (!takeReaders || port.probing || !OffersRewrite(port)) break;
            port.state = PortState::Running;
            port.silentShown = false;
            port.appearedAt = -1;
            port.pollAt = -1;
            actions.rewriteRun = true;
            break;
    }
    return actions;
}

bool RunLeftBootMode(const RunReport& report)
{
    if (report.result != kResultNg && report.result != kResultInterrupted) return false;
    if (report.failStage == kFailProgram) return true;
    const std::optional<UpdateStep> step = StepOfKey(report.failStep);
    return step && InterruptNeedsRewriteMode(*step);
}

}  // namespace zel::line
