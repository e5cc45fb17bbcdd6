#pragma once
// Reply bytes waiting for the moment they would have crossed the wire.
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

class OutputQueue {
public:
    // The bytes leave one perByte apart, the first one perByte after ready (or after the
    // bytes already queued).
    void Add(const std::vector<uint8_t>& bytes, SteadyClock::time_point ready, SteadyClock::duration perByte);
    bool Empty() const { return bytes_.empty(); }
    std::optional<SteadyClock::time_point> NextDue() const;
    // How many bytes from the front are due at now.
    std::size_t DueCount(SteadyClock::time_point now) const;
    // Copies the first n bytes out and removes them.
    std::vector<uint8_t> Take(std::size_t n);
    // Bytes taken but not written go back to the front, due at once.
    void PutBack(const std::vector<uint8_t>& bytes, SteadyClock::time_point now);

private:
    struct Entry {
        uint8_t byte;
        SteadyClock::time_point due;
    };
    std::deque<Entry> bytes_;
    SteadyClock::time_point lastDue_{};
};

}  // namespace zel::sim
