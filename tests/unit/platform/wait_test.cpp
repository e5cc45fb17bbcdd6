#include "common/timeout_clock.h"
#include "platform/app/clock.h"
#include "platform/app/wait.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/tick_source.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace zel::platform;

namespace {

// Waits that must end on an event get a deadline of a minute and are checked to end within
// half of it: a wait that missed its event takes the whole minute, while a loaded machine
// delays an event by seconds at most. No check here may fail because the machine is busy.
constexpr int kLongDeadlineMs = 60000;
constexpr qint64 kWellBeforeItMs = kLongDeadlineMs / 2;

TEST(WaitTest, WaitForEventsReturnsAtItsDeadlineWhenNothingHappens)
{
    for (uint32_t maxMs : {0u, 30u, 200u}) {
        QElapsedTimer clock;
        clock.start();
        WaitForEvents(maxMs);
        const qint64 elapsed = clock.elapsed();
        EXPECT_GE(elapsed + 2, static_cast<qint64>(maxMs)) << maxMs;  // timers may round to the ms
        // Generous for a loaded machine; a deadline taken for seconds instead of milliseconds
        // still shows.
        EXPECT_LT(elapsed, static_cast<qint64>(maxMs) + 15000) << maxMs;
    }
}

TEST(WaitTest, WaitForEventsReturnsEarlyOnAnEvent)
{
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    while (!fired && clock.elapsed() < kLongDeadlineMs) WaitForEvents(kLongDeadlineMs);
    EXPECT_TRUE(fired);
    EXPECT_LT(clock.elapsed(), kWellBeforeItMs);
}

// An event already pending when the wait begins is handled and ends the wait: the caller
// must get to test its condition again rather than block until the deadline.
TEST(WaitTest, WaitForEventsDoesNotBlockAfterHandlingPendingEvents)
{
    bool handled = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { handled = true; }, Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    WaitForEvents(kLongDeadlineMs);
    EXPECT_TRUE(handled);
    EXPECT_LT(clock.elapsed(), kWellBeforeItMs);
}

// Bytes from the device arrive while the program blocks: the wait ends on readyRead,
// long before its own deadline.
TEST(WaitTest, WaitForEventsWakesOnSerialData)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    char slaveName[128] = {};
    ASSERT_EQ(ptsname_r(master, slaveName, sizeof slaveName), 0);

    QSerialPort port;
    port.setPortName(QString::fromLocal8Bit(slaveName));
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    bool ready = false;
    QObject::connect(&port, &QSerialPort::readyRead, [&] { ready = true; });

    std::thread device([master] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the reply comes later
        const char reply[] = "\x02\x00\x30";
        (void)!write(master, reply, 3);
    });
    QElapsedTimer clock;
    clock.start();
    int waits = 0;
    while (!ready && clock.elapsed() < kLongDeadlineMs) {
        WaitForEvents(kLongDeadlineMs);
        ++waits;
    }
    const qint64 elapsed = clock.elapsed();
    device.join();

    EXPECT_TRUE(ready);
    EXPECT_GE(elapsed, 90);
    EXPECT_LT(elapsed, kWellBeforeItMs);
    EXPECT_LT(waits, 50) << "the wait blocks, it does not spin";
    EXPECT_EQ(port.readAll(), QByteArray("\x02\x00\x30", 3));
    port.close();
    close(master);
}

// The program's clock wraps past 2^32 during a wait: the wait still ends exactly when
// its time is up, neither at the wrap nor never.
TEST(WaitTest, WaitUntilTimesOutAcrossTheTickWrap)
{
    uint32_t fake = 0xFFFFF000u;  // 4096 ms before the wrap
    const zel::test::ScopedTickSource tick([&] { return fake; });
    QTimer step;  // every timer round lets 100 ms of fake time pass
    QObject::connect(&step, &QTimer::timeout, [&] { fake += 100; });
    step.start(0);

    const uint32_t start = fake;
    uint32_t doneAt = 0;
    zel::TimeOutClock waitClock;
    const bool met = WaitUntil([&] { return false; }, 8000, waitClock);
    doneAt = fake;
    step.stop();

    EXPECT_FALSE(met);
    const uint32_t waited = doneAt - start;
    EXPECT_GE(waited, 8000u);
    EXPECT_LT(waited, 8500u) << "a pass may see a few steps of fake time";
    EXPECT_LT(doneAt, start) << "the tick wrapped during the wait";
}

TEST(WaitTest, WaitUntilReturnsWhenTheConditionHolds)
{
    int count = 0;
    QTimer::singleShot(10, [&] { count = 3; });
    QElapsedTimer clock;
    clock.start();
    zel::TimeOutClock waitClock;
    EXPECT_TRUE(WaitUntil([&] { return count >= 3; }, kLongDeadlineMs, waitClock));
    EXPECT_LT(clock.elapsed(), kWellBeforeItMs);
    EXPECT_TRUE(WaitUntil([] { return true; }, 0, waitClock)) << "a condition already met wins over a zero time-out";
}

// Two clocks side by side: a wait on one neither restarts nor shortens a wait on the other.
TEST(WaitTest, WaitsOnTwoClocksDoNotDisturbEachOther)
{
    uint32_t fake = 1000;
    const zel::test::ScopedTickSource tick([&] { return fake; });
    zel::TimeOutClock first;
    zel::TimeOutClock second;
    first.CheckTimeOut(0, 0);
    fake += 300;
    second.CheckTimeOut(0, 0);
    fake += 250;
    EXPECT_EQ(first.CheckTimeOut(1, 500), 1);
    EXPECT_EQ(second.CheckTimeOut(1, 500), 0);
    EXPECT_EQ(second.Remaining(500), 250u);
}

// A fixed pause blocks and handles no events meanwhile.
TEST(WaitTest, SleepIsAFixedPauseWithoutEvents)
{
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    Sleep(50);
    EXPECT_GE(clock.elapsed(), 50);
    EXPECT_FALSE(fired);
    ProcessMessages();
    EXPECT_TRUE(fired);
}

}  // namespace
