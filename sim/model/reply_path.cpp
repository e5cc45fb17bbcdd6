#include "sim/model/reply_path.h"

#include <algorithm>

namespace zel::sim {

void ReplyPath::Send(const std::vector<uint8_t>& reply, SteadyClock::time_point ready, SteadyClock::duration perByte,
                     uint32_t baud)
{
    wire_.Add(reply, ready, perByte, baud);
}

ReplyPath::Moved ReplyPath::Advance(SteadyClock::time_point now)
{
    Moved moved;
    moved.crossed = wire_.TakeDue(now);
    // Byte by byte at its own arrival time: a paced reply fills the adapter's buffer or
    // outlasts its timer while it is still coming in.
    for (const WireByte& w : moved.crossed) {
        const std::vector<uint8_t> out = adapter_.Step(w.due, {&w.byte, 1});
        moved.delivered.insert(moved.delivered.end(), out.begin(), out.end());
    }
    const std::vector<uint8_t> out = adapter_.Step(now);
    moved.delivered.insert(moved.delivered.end(), out.begin(), out.end());
    return moved;
}

std::optional<SteadyClock::time_point> ReplyPath::NextEvent() const
{
    const auto due = wire_.NextDue();
    const auto deadline = adapter_.Deadline();
    if (due && deadline) return std::min(*due, *deadline);
    return due ? due : deadline;
}

void ReplyPath::Drop()
{
    wire_ = OutputQueue();
    adapter_.Drop();
}

}  // namespace zel::sim
