#pragma once
// Waiting on the GUI thread without spinning.
#include <cstdint>

namespace zel::platform {

// Handles the events that are already pending and returns.
void ProcessMessages();

// Handles pending events, then blocks in the event loop until the next event is
// handled or maxMs have passed. A wait loop "process messages, test count, test clock"
// built on this costs almost no CPU and still sees a received-characters event at once.
void WaitForEvents(uint32_t maxMs);

}  // namespace zel::platform
