#pragma once
// Workers of one process start one at a time: the next when the one started before it has
// reported its detection (or ended), or when 300 ms have passed since its start. A worker's
// start-up (a new process, its libraries, its first frames) takes the CPU for a while; on a
// small machine sixteen of them at once would delay another worker's bit-rate matching,
// whose 100 ms of zeros must come in time.
//
// StartOrder is the rule alone, on times it is told; StartGate runs it on the monotonic
// clock with a timer and is shared by every runner of the process.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>

using StartTicket = std::uint64_t;

class StartOrder {
public:
    explicit StartOrder(std::int64_t spacingMs) : FSpacingMs(spacingMs) {}

    // A start asked for at nowMs; it waits behind the ones asked for before it.
    void Request(StartTicket ticket, std::int64_t nowMs);
    // The started one has reported its detection or ended: the next may start at once.
    // A ticket that is not the last one started changes nothing.
    void Detected(StartTicket ticket);
    // A start no longer wanted: a waiting one leaves the queue; the last one started counts
    // as detected.
    void Withdraw(StartTicket ticket);

    struct Turn {
        StartTicket ticket = 0;
        std::int64_t waitedMs = 0;  // from its request to its start
        std::int64_t gapMs = -1;    // from the start before it; -1: the first start
    };
    // The start whose turn it is at nowMs (taken out of the queue), if any.
    std::optional<Turn> TakeNext(std::int64_t nowMs);
    // When the next start is due if nothing is detected before: the last start plus the
    // spacing; none when nobody waits or nothing holds the gate.
    std::optional<std::int64_t> DueAt() const;
    bool Waiting(StartTicket ticket) const;
    int WaitingCount() const { return static_cast<int>(FQueue.size()); }

private:
    struct Asked {
        StartTicket ticket;
        std::int64_t atMs;
    };
    std::int64_t FSpacingMs;
    std::deque<Asked> FQueue;
    std::optional<StartTicket> FHolder;  // started, its detection not reported yet
    std::optional<std::int64_t> FLastStartMs;
};

class StartGate : public QObject {
    Q_OBJECT
public:
    static constexpr int kSpacingMs = 300;
    using Turn = StartOrder::Turn;
    using StartFunction = std::function<void(const Turn&)>;

    // The gate every runner of this process shares.
    static StartGate& Instance();

    explicit StartGate(int spacingMs = kSpacingMs, QObject* parent = nullptr);

    // `start` runs when the start's turn comes: at once (before Request returns) when the
    // gate is open, else later from the event loop. The ticket comes with the turn.
    StartTicket Request(StartFunction start);
    void Detected(StartTicket ticket);
    void Withdraw(StartTicket ticket);
    int WaitingCount() const { return FOrder.WaitingCount(); }

private:
    void Pump();

    StartOrder FOrder;
    QElapsedTimer FClock;
    QTimer FTimer;
    std::map<StartTicket, StartFunction> FStarts;
    StartTicket FNextTicket = 1;
    bool FPumping = false;
};
