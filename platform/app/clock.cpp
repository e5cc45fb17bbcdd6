#include "platform/app/clock.h"

#include <chrono>
#include <thread>

#include "platform/process/stop_signals.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#endif

namespace zel::platform {

void Sleep(uint32_t ms)
{
#ifdef Q_OS_UNIX
    // A request to end cuts a pause short: the program is about to stop its work anyway.
    const int wake = StopSignals::WakeDescriptor();
    if (wake >= 0) {
        if (StopSignals::Pending() != 0) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd fd{wake, POLLIN, 0};
            const int n = ::poll(&fd, 1, static_cast<int>(left.count()));
            if (n > 0 || (n < 0 && errno != EINTR)) return;
            if (StopSignals::Pending() != 0) return;
        }
    }
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool RequestTimerResolution(uint32_t /*ms*/)
{
    // Linux timers and the monotonic clock already have millisecond resolution or better.
    return true;
}

uint32_t RequestFinestTimerResolution()
{
    for (uint32_t period = 1; period <= 1000; ++period)
        if (RequestTimerResolution(period)) return period;
    return 0;
}

}  // namespace zel::platform
