#include "platform/wait.h"

#include "common/timeout_clock.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace zel::platform {

void ProcessMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForEvents(uint32_t maxMs)
{
    if (!QCoreApplication::instance()) {
        // No event loop: nothing can arrive, so the wait is only the pause.
        Sleep(maxMs);
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (maxMs == 0)
        return;
    // The timer guarantees that the blocking call below comes back by the deadline;
    // any other event (serial data, a timer of the window, input) ends it earlier.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(static_cast<int>(std::min<uint32_t>(maxMs, INT32_MAX)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs)
{
    CheckTimeOut(0, 0);
    for (;;) {
        ProcessMessages();
        if (done())
            return true;
        if (CheckTimeOut(1, timeoutMs))
            return false;
        WaitForEvents(TimeOutRemaining(timeoutMs));
    }
}

}  // namespace zel::platform
