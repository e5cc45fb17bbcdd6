#pragma once
// The way the reader's replies take to the program: over the serial wire (at once, or one
// byte time per byte when paced), then through the USB-serial adapter, which may hold them.
// Pure: the caller says what time it is.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/model/adapter_latency.h"
#include "sim/model/output_queue.h"

namespace zel::sim {

class ReplyPath {
public:
    explicit ReplyPath(std::chrono::milliseconds adapterLatency) : adapter_(adapterLatency) {}

    // A reply the reader starts to send at ready, at the given speed; perByte zero sends
    // it all at once.
    void Send(const std::vector<uint8_t>& reply, SteadyClock::time_point ready, SteadyClock::duration perByte,
              uint32_t baud);

    struct Moved {
        std::vector<WireByte> crossed;   // bytes that reached the adapter, with their times
        std::vector<uint8_t> delivered;  // bytes the adapter handed to the program
    };
    // Everything that happened on the way up to now.
    Moved Advance(SteadyClock::time_point now);
    // When something will happen next without more input; none while nothing is on the way.
    std::optional<SteadyClock::time_point> NextEvent() const;
    // The line went away: nothing on the way arrives. The counts stay.
    void Drop();

    const AdapterStats& Adapter() const { return adapter_.Stats(); }

private:
    OutputQueue wire_;
    AdapterLatency adapter_;
};

}  // namespace zel::sim
