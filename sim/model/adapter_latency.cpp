/*
 * Collects incoming bytes and hands them on in lumps, when the oldest one has waited for the
 * latency or the buffer is full. Time comes only from the caller, who must call Step again at
 * Deadline() for held bytes to leave without new input.
 */
#include "sim/model/adapter_latency.h"

#include <algorithm>

namespace zel::sim {

AdapterLatency::AdapterLatency(std::chrono::milliseconds latency) : latency_(latency) {}

std::optional<SteadyClock::time_point> AdapterLatency::Deadline() const
{
    if (held_.empty()) return std::nullopt;
    return firstHeld_ + latency_;
}

std::vector<uint8_t> AdapterLatency::Step(SteadyClock::time_point at, std::span<const uint8_t> bytes)
{
    latest_ = std::max(latest_, at);
    std::vector<uint8_t> out;
    if (latency_ == SteadyClock::duration::zero()) {
        out.assign(bytes.begin(), bytes.end());
        return out;
    }
    if (const auto deadline = Deadline(); deadline && *deadline <= latest_) Release(latest_, out);
    for (uint8_t byte : bytes) {
        // Only the first byte starts the timer: at 16 ms, bytes at 100 and 110 both leave at 116.
        if (held_.empty()) firstHeld_ = latest_;
        held_.push_back(byte);
        // With an empty buffer, 130 new bytes give two releases of 62 and leave 6 held.
        if (held_.size() == kAdapterBufferBytes) Release(latest_, out);
    }
    return out;
}

void AdapterLatency::Release(SteadyClock::time_point at, std::vector<uint8_t>& out)
{
    ++stats_.holds;
    stats_.heldBytes += held_.size();
    stats_.largestHoldBytes = std::max(stats_.largestHoldBytes, held_.size());
    stats_.longestHold = std::max(stats_.longestHold, at - firstHeld_);
    out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
}

}  // namespace zel::sim
