/*
 * Runs queued starts in the order they were asked for, holding each back until the one before it
 * reports or the spacing has passed. Request stores the function under its ticket and queues the
 * ticket; Pump takes the turns that are due and calls their functions. Detected and Withdraw can
 * open the gate early, so they pump too, and the timer covers a start that never reports.
 */
#include "updater/workers/start_gate.h"

#include <algorithm>

void StartOrder::Request(StartTicket ticket, std::int64_t nowMs)
{
    FQueue.push_back({ticket, nowMs});
}

void StartOrder::Detected(StartTicket ticket)
{
    // A late report from an earlier start must not release the one holding the gate now.
    if (FHolder == ticket) FHolder.reset();
}

void StartOrder::Withdraw(StartTicket ticket)
{
    std::erase_if(FQueue, [ticket](const Asked& asked) { return asked.ticket == ticket; });
    Detected(ticket);
}

std::optional<StartOrder::Turn> StartOrder::TakeNext(std::int64_t nowMs)
{
    if (FQueue.empty()) return std::nullopt;
    // With 300 ms spacing, a start at 1000 and a request at 1100, the turn comes at 1300 (waited
    // 200, gap 300), or at 1150 if detection is reported then (waited 50, gap 150).
    if (FHolder && FLastStartMs && nowMs - *FLastStartMs < FSpacingMs) return std::nullopt;
    const Asked asked = FQueue.front();
    FQueue.pop_front();
    Turn turn;
    turn.ticket = asked.ticket;
    turn.waitedMs = std::max<std::int64_t>(0, nowMs - asked.atMs);
    if (FLastStartMs) turn.gapMs = nowMs - *FLastStartMs;
    FHolder = asked.ticket;
    FLastStartMs = nowMs;
    return turn;
}

std::optional<std::int64_t> StartOrder::DueAt() const
{
    if (FQueue.empty() || !FHolder || !FLastStartMs) return std::nullopt;
    return *FLastStartMs + FSpacingMs;
}

bool StartOrder::Waiting(StartTicket ticket) const
{
    return std::any_of(FQueue.begin(), FQueue.end(), [ticket](const Asked& asked) { return asked.ticket == ticket; });
}

StartGate& StartGate::Instance()
{
    static StartGate gate;
    return gate;
}

StartGate::StartGate(int spacingMs, QObject* parent) : QObject(parent), FOrder(spacingMs)
{
    FClock.start();
    FTimer.setSingleShot(true);
    // A coarse timer may fire a little early; the clock is asked again in Pump all the same.
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, &StartGate::Pump);
}

StartTicket StartGate::Request(StartFunction start)
{
    const StartTicket ticket = FNextTicket++;
    FStarts.emplace(ticket, std::move(start));
    FOrder.Request(ticket, FClock.elapsed());
    Pump();
    return ticket;
}

void StartGate::Detected(StartTicket ticket)
{
    FOrder.Detected(ticket);
    Pump();
}

void StartGate::Withdraw(StartTicket ticket)
{
    FStarts.erase(ticket);
    FOrder.Withdraw(ticket);
    Pump();
}

// A start may report its detection (or end) before it returns, which opens the gate again:
// the loop goes on rather than starting the next one from inside the one before.
void StartGate::Pump()
{
    if (FPumping) return;
    FPumping = true;
    while (const std::optional<Turn> turn = FOrder.TakeNext(FClock.elapsed())) {
        const auto found = FStarts.find(turn->ticket);
        if (found == FStarts.end()) {
            // Nothing was started for this ticket, so its hold is dropped; otherwise the next
            // would wait out the spacing.
            FOrder.Detected(turn->ticket);
            continue;
        }
        // Taken out of the map before the call, because the function may itself call Request or
        // Withdraw and change the map.
        const StartFunction start = std::move(found->second);
        FStarts.erase(found);
        start(*turn);
    }
    FPumping = false;
    // A start due at 1300 sets 120 ms when the clock reads 1180; a time already past gives 1 ms.
    if (const std::optional<std::int64_t> due = FOrder.DueAt())
        FTimer.start(static_cast<int>(std::max<std::int64_t>(1, *due - FClock.elapsed())));
    else
        FTimer.stop();
}
