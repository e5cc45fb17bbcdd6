#include "platform/app/wait.h"

#include "common/timeout_clock.h"
#include "platform/app/clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace zel::platform {

void ProcessMessages()
{
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForEvents(uint32_t maxMs)
{
    if (!QCoreApplication::instance()) {
        // No event loop: nothing can arrive, so the wait is only the pause.
        Sleep(maxMs);
        return;
    }
    if (maxMs == 0) {
        ProcessMessages();
        return;
    }
    // One pass that handles what is pending and blocks only when nothing was: a separate
    // "process, then block" would sleep through to the deadline after the very event
    // the caller is waiting for had been handled in the first step.
    // The timer guarantees the blocking pass ends by the deadline; any other event
    // (serial data, a window timer, input) ends it earlier.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(static_cast<int>(std::min<uint32_t>(maxMs, INT32_MAX)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs, zel::TimeOutClock& clock)
{
    clock.CheckTimeOut(0, 0);
    for (;;) {
        ProcessMessages();
        if (done()) return true;
        if (clock.CheckTimeOut(1, timeoutMs)) return false;
        WaitForEvents(clock.Remaining(timeoutMs));
    }
}

bool Exchange(const std::function<void()>& send, const std::function<bool()>& done, uint32_t timeoutMs,
              zel::TimeOutClock& clock)
{
    send();
    return WaitUntil(done, timeoutMs, clock);
}

}  // namespace zel::platform
