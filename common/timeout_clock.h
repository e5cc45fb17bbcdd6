#pragma once
// The one time-out clock of a program: a 32-bit millisecond tick that wraps.
#include <cstdint>
#include <functional>

namespace zel {

using TickSource = std::function<uint32_t()>;

// Milliseconds of a monotonic clock, truncated to 32 bits (wraps like the system tick count).
uint32_t SystemTick();

// Replaces the tick source of the program's clock (tests); an empty function restores SystemTick.
void SetTickSource(TickSource source);
uint32_t CurrentTick();

// A time-out clock on CurrentTick(): one start value, restarted by every wait that uses it.
// Each link owns one, so that links living side by side never restart each other's waits.
class TimeOutClock {
public:
    // Mode 0 starts the clock and returns 1; Mode 1 returns 1 once (now - start) mod 2^32
    // >= ms; any other mode returns 0.
    int CheckTimeOut(int mode, uint32_t milliseconds);
    // Milliseconds left before a Mode 1 test would expire (0 when already expired).
    uint32_t Remaining(uint32_t milliseconds) const;

private:
    uint32_t FStart = 0;
};

// The program's own clock, for what is not a link's wait.
int CheckTimeOut(int mode, uint32_t milliseconds);
uint32_t TimeOutRemaining(uint32_t milliseconds);

}  // namespace zel
