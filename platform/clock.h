#pragma once
// Fixed pauses and the timer-resolution request. The tick itself is zel::CurrentTick
// (common/timeout_clock.h), replaceable in tests through zel::SetTickSource.
#include <cstdint>

namespace zel::platform {

// A fixed pause: blocks the calling thread, processes no events.
void Sleep(uint32_t ms);

// The programs ask for a 1 ms timer at start; the tick here is already fine-grained,
// so nothing needs to change. Always succeeds.
bool RequestTimerResolution(uint32_t ms);

}  // namespace zel::platform
