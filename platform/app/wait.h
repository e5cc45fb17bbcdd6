#pragma once
// Waiting on the GUI thread without spinning.
#include <cstdint>
#include <functional>

#include "common/timeout_clock.h"

namespace zel::platform {

// Handles the events that are already pending and returns.
void ProcessMessages();

// Handles the pending events and returns; when none were pending, blocks in the event
// loop until the next event is handled or maxMs have passed. A wait loop "process
// messages, test count, test clock" built on this costs almost no CPU and still sees a
// received-characters event at once.
void WaitForEvents(uint32_t maxMs);

// The one wait of both programs, on which every exchange with the reader is built: the clock
// started, then process messages, test the condition, test the clock, and block in the event
// loop until the next event in between, so a wait costs almost no CPU and still sees a
// received-characters event at once. True when the condition held before timeoutMs passed.
// Starts the clock, so never nest two waits on one clock.
bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs, zel::TimeOutClock& clock);

// The one exchange: send, then WaitUntil.
bool Exchange(const std::function<void()>& send, const std::function<bool()>& done, uint32_t timeoutMs,
              zel::TimeOutClock& clock);

}  // namespace zel::platform
