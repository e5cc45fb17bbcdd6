#include "platform/serial/device_lock.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/serial/com_port.h"
#include "tests/support/qt_core_application.h"
#include "tests/unit/platform/pty_fixture.h"

namespace zel::platform {
namespace {

using test::PortOnPty;

// Writes value in decimal and a line end at text + at; the new length. No library call: it
// runs in a child between fork and exit.
int AppendNumber(char* text, int at, unsigned value)
{
    char digits[16];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) text[at++] = digits[--count];
    text[at++] = '\n';
    return at;
}

// Another process's hold on the device's lock, as a second run of ours has it: a child
// process takes the lock and writes a holder line, its own ("ZELFWUpdate <its pid>") or the
// given one (a line left by an earlier holder), and keeps the lock until the object goes.
class ForeignHold {
public:
    explicit ForeignHold(const QString& lockPath, const QByteArray& line = {})
    {
        const QByteArray path = QFile::encodeName(lockPath);
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls from here on. The parent's ends are closed, so that the parent
            // closing its end of release_ is the end of file that lets this child go.
            ::close(release_[1]);
            ::close(ready[0]);
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            char text[64] = "ZELFWUpdate ";
            int length = static_cast<int>(line.size());
            if (line.isEmpty()) length = AppendNumber(text, 12, static_cast<unsigned>(::getpid()));
            const char* bytes = line.isEmpty() ? text : line.constData();
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::ftruncate(fd, 0) == 0 &&
                                    ::pwrite(fd, bytes, static_cast<size_t>(length), 0) == length
                                ? 1
                                : 0;
            [[maybe_unused]] const ssize_t told = ::write(ready[1], &ok, 1);
            char byte;
            [[maybe_unused]] const ssize_t got = ::read(release_[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char ok = 0;
        locked_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
    }
    ~ForeignHold()
    {
        if (release_[1] >= 0) ::close(release_[1]);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    ForeignHold(const ForeignHold&) = delete;
    ForeignHold& operator=(const ForeignHold&) = delete;
    bool Locked() const { return locked_; }
    QString Name() const { return QStringLiteral("ZELFWUpdate (pid %1)").arg(pid_); }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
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
        EXPECT_EQ(DeviceLockHolder(pty.SlavePath()), other.Name());

        DeviceLockHold hold;
        const DeviceLockResult r = hold.Hold(pty.SlavePath());
        EXPECT_FALSE(r.held);
        EXPECT_TRUE(r.busy);
        EXPECT_EQ(r.holder, other.Name());

        EXPECT_FALSE(port.Open());
        EXPECT_FALSE(port.Connected());
        EXPECT_EQ(port.LastOpenFailure(), TOpenFailure::Busy);
        EXPECT_TRUE(port.LastError().contains(other.Name())) << port.LastError().toStdString();
        EXPECT_TRUE(port.LastError().contains(lockPath)) << port.LastError().toStdString();
    }
    // The holder ended (its descriptor closed, as the kernel does for a process that dies).
    EXPECT_TRUE(port.Open()) << port.LastError().toStdString();
}

// The holder line is only the last holder's: a process that holds the lock without having
// written it (a lock taken by something else, a line left by a run long ended) is not named
// after the line.
TEST_F(DeviceLockOnPty, HolderLineOfAnEndedProcessNamesNobody)
{
    const QString lockPath = DeviceLockPath(pty.SlavePath());
    ASSERT_FALSE(lockPath.isEmpty());
    ForeignHold other(lockPath, QByteArrayLiteral("ZELFWUpdate 4242\n"));
    ASSERT_TRUE(other.Locked());
    EXPECT_EQ(DeviceLockHolder(pty.SlavePath()), QStringLiteral("another process"));
    DeviceLockHold hold;
    const DeviceLockResult r = hold.Hold(pty.SlavePath());
    EXPECT_TRUE(r.busy);
    EXPECT_TRUE(r.holder.isEmpty()) << r.holder.toStdString();
    EXPECT_FALSE(port.Open());
    EXPECT_TRUE(port.LastError().contains(QStringLiteral("is busy: another process holds it")))
        << port.LastError().toStdString();
    EXPECT_FALSE(port.LastError().contains(QStringLiteral("4242"))) << port.LastError().toStdString();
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
