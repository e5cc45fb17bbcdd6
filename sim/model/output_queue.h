#pragma once
// Reply bytes on the wire from the reader: each waits for the moment its last bit would
// have left the reader, paced or at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace zel::sim {

using SteadyClock = std::chrono::steady_clock;

// Wire time of one byte at the given speed: start bit, 8 data bits, stop bit.
SteadyClock::duration ByteTime(uint32_t baud);

// One byte at the far end of the wire: when it got there and the speed it was sent at.
struct WireByte {
    uint8_t byte;
    SteadyClock::time_point due;
    uint32_t baud;
};

class OutputQueue {
public:
    // The bytes leave one perByte apart, the first one perByte after ready (or after the
    // bytes already queued).
    void Add(const std::vector<uint8_t>& bytes, SteadyClock::time_point ready, SteadyClock::duration perByte,
             uint32_t baud);
    bool Empty() const { return bytes_.empty(); }
    std::optional<SteadyClock::time_point> NextDue() const;
    // Removes and returns the bytes from the front that are due at now, in order.
    std::vector<WireByte> TakeDue(SteadyClock::time_point now);

private:
    std::deque<WireByte> bytes_;
    SteadyClock::time_point lastDue_{};
};

}  // namespace zel::sim
