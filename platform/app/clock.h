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

// Asks for a 1 ms timer period, then for each next larger one while the system refuses, up
// to 1000 ms; returns the period granted (0: none). Never given back. Here the first request
// is granted at once.
uint32_t RequestFinestTimerResolution();

}  // namespace zel::platform
