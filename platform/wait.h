#pragma once
// Waiting on the GUI thread without spinning.
#include <cstdint>
#include <functional>

namespace zel::platform {

// Handles the events that are already pending and returns.
void ProcessMessages();

// Handles the pending events and returns; when none were pending, blocks in the event
// loop until the next event is handled or maxMs have passed. A wait loop "process
// messages, test count, test clock" built on this costs almost no CPU and still sees a
// received-characters event at once.
void WaitForEvents(uint32_t maxMs);

// The usual wait on the program's time-out clock: start it, then process messages, test
// the condition, test the clock, and block until the next event in between. True when
// the condition held before timeoutMs passed. Starts the clock, so never nest it.
bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs);

}  // namespace zel::platform
