#pragma once
// How a USB-serial adapter of the FTDI kind hands received bytes to the PC: it holds them
// until its latency timer runs out or its buffer fills, so replies arrive late and lumped
// together. Pure: bytes in at a time, bytes out and the next deadline.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/model/output_queue.h"

namespace zel::sim {

// Data bytes in one 64-byte USB packet of such an adapter (two bytes carry its modem status):
// a full packet goes to the PC at once.
inline constexpr std::size_t kAdapterBufferBytes = 62;
inline constexpr int kMaxAdapterLatencyMs = 1000;

struct AdapterStats {
    uint64_t holds = 0;                   // releases of held bytes
    uint64_t heldBytes = 0;               // bytes that went through a hold
    std::size_t largestHoldBytes = 0;     // the most bytes released together
    SteadyClock::duration longestHold{};  // from the first held byte's arrival to its release
};

class AdapterLatency {
public:
    // A latency of 0 holds nothing: every byte passes at once.
    explicit AdapterLatency(std::chrono::milliseconds latency);

    // Bytes that reached the adapter at `at` (none: only the time moves on). Returns what the
    // adapter hands to the PC by then, in order: first the bytes whose timer ran out before
    // `at`, then a full buffer whenever the new bytes fill one. `at` never goes back; an
    // earlier time counts as the latest one seen.
    std::vector<uint8_t> Step(SteadyClock::time_point at, std::span<const uint8_t> bytes = {});
    // When the held bytes go if nothing else happens; none while nothing is held.
    std::optional<SteadyClock::time_point> Deadline() const;
    std::size_t HeldCount() const { return held_.size(); }
    // The held bytes are lost (the line went away); the counts stay.
    void Drop() { held_.clear(); }
    const AdapterStats& Stats() const { return stats_; }

private:
    void Release(SteadyClock::time_point at, std::vector<uint8_t>& out);

    SteadyClock::duration latency_;
    std::vector<uint8_t> held_;
    SteadyClock::time_point firstHeld_{};
    SteadyClock::time_point latest_{};
    AdapterStats stats_;
};

}  // namespace zel::sim
