/*
 * Keeps reply bytes in sending order, each stamped with its due time: Add appends, NextDue and
 * DueCount look at the front, Take removes bytes, and PutBack restores them.
 */
#include "sim/server/output_queue.h"

#include <algorithm>

namespace zel::sim {

SteadyClock::duration ByteTime(uint32_t baud)
{
    if (baud == 0)
        return SteadyClock::duration::zero();
    // Ten bits per byte, cut to whole nanoseconds: 115200 gives 86805 ns.
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(10'000'000'000ull / baud));
}

void OutputQueue::Add(const std::vector<uint8_t>& bytes, SteadyClock::time_point ready,
                      SteadyClock::duration perByte)
{
    // lastDue_ counts only while bytes are queued, so an emptied queue starts afresh from ready.
    SteadyClock::time_point due = bytes_.empty() ? ready : std::max(ready, lastDue_);
    for (uint8_t b : bytes) {
        due += perByte;
        bytes_.push_back({b, due});
    }
    lastDue_ = due;
}

std::optional<SteadyClock::time_point> OutputQueue::NextDue() const
{
    if (bytes_.empty())
        return std::nullopt;
    return bytes_.front().due;
}

std::size_t OutputQueue::DueCount(SteadyClock::time_point now) const
{
    std::size_t n = 0;
    while (n < bytes_.size() && bytes_[n].due <= now)
        ++n;
    return n;
}

std::vector<uint8_t> OutputQueue::Take(std::size_t n)
{
    std::vector<uint8_t> out;
    n = std::min(n, bytes_.size());
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(bytes_[i].byte);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

void OutputQueue::PutBack(const std::vector<uint8_t>& bytes, SteadyClock::time_point now)
{
    // Goes backwards because each push_front lands ahead of the one before; 1, 2, 3 keeps its
    // order.
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it)
        bytes_.push_front({*it, now});
}

}  // namespace zel::sim
