/*
 * Holds reply bytes until their due time. Add stamps each byte, and TakeDue hands out those whose
 * time has come.
 */
#include "sim/model/output_queue.h"

#include <algorithm>

namespace zel::sim {

SteadyClock::duration ByteTime(uint32_t baud)
{
    if (baud == 0) return SteadyClock::duration::zero();
    // Ten bits in nanoseconds over the rate: 19200 gives 520833 ns.
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(10'000'000'000ull / baud));
}

void OutputQueue::Add(const std::vector<uint8_t>& bytes, SteadyClock::time_point ready, SteadyClock::duration perByte,
                      uint32_t baud)
{
    // Starting no earlier than lastDue_ keeps due times in order, which lets TakeDue stop at the
    // first later byte.
    SteadyClock::time_point due = bytes_.empty() ? ready : std::max(ready, lastDue_);
    for (uint8_t b : bytes) {
        due += perByte;
        bytes_.push_back({b, due, baud});
    }
    lastDue_ = due;
}

std::optional<SteadyClock::time_point> OutputQueue::NextDue() const
{
    if (bytes_.empty()) return std::nullopt;
    return bytes_.front().due;
}

std::vector<WireByte> OutputQueue::TakeDue(SteadyClock::time_point now)
{
    std::vector<WireByte> due;
    while (!bytes_.empty() && bytes_.front().due <= now) {
        due.push_back(bytes_.front());
        bytes_.pop_front();
    }
    return due;
}

}  // namespace zel::sim
