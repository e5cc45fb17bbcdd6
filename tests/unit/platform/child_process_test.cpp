#include "platform/process/child_process.h"
#include "platform/app/unattended.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/scoped_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

using zel::platform::ChildProcess;

namespace {

// Waits the way the updater does: small steps until the child has ended.
bool WaitForEnd(ChildProcess& child, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        if (child.WaitStep(1)) return true;
    }
    return false;
}

TEST(ChildProcessTest, ExitCodeOfTheChildIsReported)
{
    for (int code : {0, 1, 2, 37}) {
        ChildProcess child;
        QString error;
        ASSERT_TRUE(child.Start("/bin/sh", {"-c", QString("exit %1").arg(code)}, &error)) << error.toStdString();
        ASSERT_TRUE(WaitForEnd(child, 10000));
        EXPECT_FALSE(child.Running());
        EXPECT_EQ(child.ExitCode(), code);
    }
}

TEST(ChildProcessTest, WaitStepReturnsFalseWhileTheChildRuns)
{
    ChildProcess child;
    QString error;
    // The child ends only when its input is closed, i.e. when this test says so.
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "read line; exit 5"}, &error)) << error.toStdString();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(child.WaitStep(50));
    EXPECT_GE(clock.elapsed(), 45) << "the step waits its time";
    EXPECT_TRUE(child.Running());
    EXPECT_EQ(child.ExitCode(), -1) << "no exit code while running";
    child.BringToForeground();  // must be harmless for a child without a window
}

TEST(ChildProcessTest, ChildInheritsUnattendedMode)
{
    const zel::test::ScopedEnv attended("ZEL_UNATTENDED", std::nullopt);
    zel::platform::SetUnattended();
    ChildProcess child;
    QString error;
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "test \"$ZEL_UNATTENDED\" = 1"}, &error)) << error.toStdString();
    ASSERT_TRUE(WaitForEnd(child, 10000));
    EXPECT_EQ(child.ExitCode(), 0);
}

TEST(ChildProcessTest, MissingProgramFailsWithAReason)
{
    ChildProcess child;
    QString error;
    EXPECT_FALSE(child.Start(QCoreApplication::applicationDirPath() + "/no-such-program", {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(child.Running());
    EXPECT_TRUE(child.WaitStep(1));
    EXPECT_EQ(child.ExitCode(), -1);
}

}  // namespace

namespace {

// Lines the child writes on standard output come whole, a last one without its line end
// included, while the wait goes on handling this process's events: a timer started before
// the wait fires during it.
TEST(ChildProcessTest, OutputLinesComeWholeWhileEventsAreHandled)
{
    ChildProcess child;
    QStringList lines;
    child.TakeOutputLines([&lines](const QByteArray& line) { lines << QString::fromUtf8(line); });
    QString error;
    ASSERT_TRUE(child.Start("/bin/sh",
                            {"-c",
                             "printf '@@ZEL percent 5\\n書き込み開始\\r\\n'; sleep 0.2; "
                             "printf 'half'; sleep 0.2; printf ' a line\\nno end'"},
                            &error))
        << error.toStdString();
    bool timerFired = false;
    QTimer::singleShot(0, [&timerFired] { timerFired = true; });
    QElapsedTimer clock;
    clock.start();
    // A generous deadline: the child ends in well under a second, a loaded machine may take longer.
    bool ended = false;
    while (!ended && clock.elapsed() < 30000) ended = child.WaitStepHandlingEvents(50);
    ASSERT_TRUE(ended);
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_TRUE(timerFired);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("@@ZEL percent 5"), QStringLiteral("書き込み開始"),
                                  QStringLiteral("half a line"), QStringLiteral("no end")}));
}

}  // namespace
