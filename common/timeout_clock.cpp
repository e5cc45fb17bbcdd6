#include "common/timeout_clock.h"

#include <chrono>

namespace zel {
namespace {

TickSource& Source()
{
    static TickSource source;
    return source;
}

uint32_t g_start = 0;

}  // namespace

uint32_t SystemTick()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SetTickSource(TickSource source) { Source() = std::move(source); }

uint32_t CurrentTick() { return Source() ? Source()() : SystemTick(); }

int CheckTimeOut(int mode, uint32_t milliseconds)
{
    if (mode == 0) {
        g_start = CurrentTick();
        return 1;
    }
    if (mode == 1)
        return static_cast<uint32_t>(CurrentTick() - g_start) >= milliseconds ? 1 : 0;
    return 0;
}

uint32_t TimeOutRemaining(uint32_t milliseconds)
{
    const uint32_t elapsed = CurrentTick() - g_start;
    return elapsed >= milliseconds ? 0 : milliseconds - elapsed;
}

}  // namespace zel
