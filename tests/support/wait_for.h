#pragma once
// Handles events until the condition holds or the deadline passes. It keeps its own clock:
// the program's single time-out clock may be restarted or replaced by the code under test.
#include <QElapsedTimer>
#include <functional>

#include "platform/app/wait.h"

namespace zel::test {

inline bool WaitFor(const std::function<bool()>& condition, int deadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > deadlineMs) return false;
        zel::platform::WaitForEvents(10);
    }
    return true;
}

}  // namespace zel::test
