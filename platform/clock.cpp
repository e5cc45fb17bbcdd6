#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace zel::platform {

void Sleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool RequestTimerResolution(uint32_t /*ms*/)
{
    // Linux timers and the monotonic clock already have millisecond resolution or better.
    return true;
}

}  // namespace zel::platform
