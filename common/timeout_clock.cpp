/*
 * Measures time-outs as differences between 32-bit ticks. Every reading goes through CurrentTick,
 * so a replaced source affects all TimeOutClock objects and the program's own clock alike.
 */
#include "common/timeout_clock.h"

#include <chrono>

namespace zel {
namespace {

TickSource& Source()
{
    // Starts out empty, which makes CurrentTick fall back to SystemTick.
    static TickSource source;
    return source;
}

TimeOutClock& ProgramClock()
{
    static TimeOutClock clock;
    return clock;
}

}  // namespace

uint32_t SystemTick()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SetTickSource(TickSource source)
{
    Source() = std::move(source);
}

uint32_t CurrentTick()
{
    return Source() ? Source()() : SystemTick();
}

int TimeOutClock::CheckTimeOut(int mode, uint32_t milliseconds)
{
    if (mode == 0) {
        FStart = CurrentTick();
        return 1;
    }
    // Unsigned subtraction survives a wrap of the tick: a start of 0xFFFFFFF0 and a present tick
    // of 0x10 give 32 ms elapsed.
    if (mode == 1) return static_cast<uint32_t>(CurrentTick() - FStart) >= milliseconds ? 1 : 0;
    return 0;
}

uint32_t TimeOutClock::Remaining(uint32_t milliseconds) const
{
    const uint32_t elapsed = CurrentTick() - FStart;
    return elapsed >= milliseconds ? 0 : milliseconds - elapsed;
}

int CheckTimeOut(int mode, uint32_t milliseconds)
{
    return ProgramClock().CheckTimeOut(mode, milliseconds);
}

uint32_t TimeOutRemaining(uint32_t milliseconds)
{
    return ProgramClock().Remaining(milliseconds);
}

}  // namespace zel
