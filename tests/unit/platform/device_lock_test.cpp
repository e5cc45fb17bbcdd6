#include "platform/device_lock.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/com_port.h"
#include "tests/support/qt_core_application.h"
#include "tests/unit/platform/pty_fixture.h"

namespace zel::platform {
namespace {

using test::PortOnPty;

// Another process's hold on the device's lock, as a second run of ours has it: a descriptor
// of its own on the lock file (flock locks belong to the open file, so this one competes
// with the port's even inside one test process), with a holder line.
class ForeignHold {
public:
    explicit ForeignHold(const QString& lockPath)
    {
        fd_ = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) return;
        locked_ = ::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, "ZELFWUpdate 4242\n", 17, 0) == 17;
    }
    ~ForeignHold()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    ForeignHold(const ForeignHold&) = delete;
    ForeignHold& operator=(const ForeignHold&) = delete;
    bool Locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

// Whether a descriptor of its own could take the lock now (and lets it go at once).
bool FreeForOthers(const QString& lockPath)
{
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

QString LockFileText(const QString& lockPath)
{
    QFile file(lockPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

using DeviceLockOnPty = PortOnPty;

// The lock file is named after the device's numbers, and the port takes the lock at its
// open, writes itself in as the holder, and keeps it across a close until it is let go.
TEST_F(DeviceLockOnPty, PortHoldsTheLockFromItsOpenAcrossCloseUntilLetGo)
{
    const QString lockPath = DeviceLockPath(pty.SlavePath());
    ASSERT_FALSE(lockPath.isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^zel-fwupdate-\\d+-\\d+\\.lock$"))
                    .match(QFileInfo(lockPath).fileName())
                    .hasMatch())
        << lockPath.toStdString();
    EXPECT_EQ(DeviceLockPath(ports.Entry(5)), lockPath) << "a link to the device names the same lock";
    EXPECT_TRUE(DeviceLockHolder(pty.SlavePath()).isEmpty());

    ASSERT_TRUE(port.Open()) << port.LastError().toStdString();
    EXPECT_FALSE(FreeForOthers(lockPath));
    EXPECT_TRUE(LockFileText(lockPath).endsWith(QStringLiteral(" %1\n").arg(::getpid())))
        << LockFileText(lockPath).toStdString();
    EXPECT_TRUE(DeviceLockHolder(pty.SlavePath()).endsWith(QStringLiteral("(pid %1)").arg(::getpid())))
        << DeviceLockHolder(pty.SlavePath()).toStdString();

    port.Close();
    EXPECT_FALSE(FreeForOthers(lockPath)) << "a close within the run keeps the lock";
    ASSERT_TRUE(port.Open()) << "the run's own reopen: " << port.LastError().toStdString();
    port.Close();
    port.ReleaseLock();
    EXPECT_TRUE(FreeForOthers(lockPath));
    EXPECT_TRUE(DeviceLockHolder(pty.SlavePath()).isEmpty());
}

// A device whose lock another run holds is not opened: busy, naming the holder, and the
// device gets nothing; once that run has let go, the open goes through.
TEST_F(DeviceLockOnPty, HeldElsewhereIsBusyNamingTheHolder)
{
    const QString lockPath = DeviceLockPath(pty.SlavePath());
    ASSERT_FALSE(lockPath.isEmpty());
    {
        ForeignHold other(lockPath);
        ASSERT_TRUE(other.Locked());
        EXPECT_EQ(DeviceLockHolder(pty.SlavePath()), QStringLiteral("ZELFWUpdate (pid 4242)"));

        DeviceLockHold hold;
        const DeviceLockResult r = hold.Hold(pty.SlavePath());
        EXPECT_FALSE(r.held);
        EXPECT_TRUE(r.busy);
        EXPECT_EQ(r.holder, QStringLiteral("ZELFWUpdate (pid 4242)"));

        EXPECT_FALSE(port.Open());
        EXPECT_FALSE(port.Connected());
        EXPECT_EQ(port.LastOpenFailure(), TOpenFailure::Busy);
        EXPECT_TRUE(port.LastError().contains(QStringLiteral("ZELFWUpdate (pid 4242)")))
            << port.LastError().toStdString();
        EXPECT_TRUE(port.LastError().contains(lockPath)) << port.LastError().toStdString();
        EXPECT_EQ(LockFileText(lockPath), QStringLiteral("ZELFWUpdate 4242\n")) << "the holder line is the holder's";
    }
    // The holder ended (its descriptor closed, as the kernel does for a process that dies).
    EXPECT_TRUE(port.Open()) << port.LastError().toStdString();
}

// Holds of one process share its lock: a second port component on the same device does not
// lock it against its own run, and the lock goes only with the last hold.
TEST_F(DeviceLockOnPty, HoldsInOneProcessShareTheLock)
{
    const QString lockPath = DeviceLockPath(pty.SlavePath());
    DeviceLockHold first, second;
    ASSERT_TRUE(first.Hold(pty.SlavePath()).held);
    ASSERT_TRUE(second.Hold(ports.Entry(5)).held);
    first.Release();
    EXPECT_FALSE(FreeForOthers(lockPath)) << "the second hold still has it";
    second.Release();
    EXPECT_TRUE(FreeForOthers(lockPath));
}

// A device that hangs up is gone for this run: its lock goes with it, so that its number,
// once given to another device (a pseudo-terminal handed out again), is not kept from others
// by a run that can no longer reach it.
TEST_F(DeviceLockOnPty, HungUpDeviceLetsItsLockGo)
{
    const QString lockPath = DeviceLockPath(pty.SlavePath());
    ASSERT_TRUE(port.Open()) << port.LastError().toStdString();
    ASSERT_FALSE(FreeForOthers(lockPath));
    pty.CloseMaster();
    // Generous: the hang-up is seen at the next turn of the event loop, however busy the machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return FreeForOthers(lockPath); }, 30000));
    EXPECT_FALSE(port.Connected());
}

// A link planted at the lock file's name is never followed: the port is not opened.
TEST_F(DeviceLockOnPty, LinkAtTheLockFileIsRefused)
{
    const QString lockPath = DeviceLockPath(pty.SlavePath());
    ASSERT_FALSE(lockPath.isEmpty());
    QFile::remove(lockPath);
    const QString target = ports.PlainFile(QStringLiteral("target"));
    ASSERT_TRUE(QFile::link(target, lockPath));
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.Connected());
    EXPECT_TRUE(port.LastError().contains(lockPath)) << port.LastError().toStdString();
    QFile::remove(lockPath);
    QFile planted(target);
    ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
    EXPECT_EQ(planted.readAll(), QByteArray("not a device")) << "the link's target was written";
}

}  // namespace
}  // namespace zel::platform
