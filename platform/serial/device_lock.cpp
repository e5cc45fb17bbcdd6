#include "platform/serial/device_lock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <map>
#include <mutex>

#include "platform/log/log_mirror.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace zel::platform {

namespace {

constexpr char kLockVariable[] = "ZEL_COM_LOCK";
constexpr char kSystemLockFolder[] = "/run/lock";
constexpr qint64 kHolderBytes = 256;

#ifdef Q_OS_UNIX

struct Lock {
    int fd = -1;
    int holds = 0;
    bool inherited = false;  // our parent's lock: kept open for the whole process, never let go here
};

std::mutex& Guard()
{
    static std::mutex guard;
    return guard;
}

bool UsableFolder(const QString& folder)
{
    struct stat st {};
    const QByteArray path = QFile::encodeName(folder);
    return !folder.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(path.constData(), W_OK | X_OK) == 0;
}

// /run/lock, or $XDG_RUNTIME_DIR when that cannot be used (said once in the log).
// $ZEL_LOCK_DIR, when it names a usable folder, stands for both: each test program keeps its
// locks apart from every other program on the machine, since the kernel hands a
// pseudo-terminal's number to the next one as soon as it is closed.
QString LockFolder()
{
    static const QString folder = [] {
        const QString forTests = qEnvironmentVariable("ZEL_LOCK_DIR");
        if (forTests.startsWith(QLatin1Char('/')) && UsableFolder(forTests)) return forTests;
        const QString system = QString::fromLatin1(kSystemLockFolder);
        if (UsableFolder(system)) return system;
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.startsWith(QLatin1Char('/')) && UsableFolder(runtime)) {
            LogMirror::Write(QStringLiteral("%1 cannot be used for the port locks; they are kept in %2 instead")
                                 .arg(system, runtime));
            return runtime;
        }
        LogMirror::Write(
            QStringLiteral("Neither %1 nor $XDG_RUNTIME_DIR can be used for the port locks: ports are not locked")
                .arg(system));
        return QString();
    }();
    return folder;
}

bool DeviceKey(const QString& devicePath, unsigned long long* key)
{
    struct stat st {};
    if (::stat(QFile::encodeName(devicePath).constData(), &st) != 0 || st.st_rdev == 0) return false;
    *key = static_cast<unsigned long long>(st.st_rdev);
    return true;
}

QString LockPathOfKey(unsigned long long key)
{
    const QString folder = LockFolder();
    if (folder.isEmpty()) return {};
    const dev_t rdev = static_cast<dev_t>(key);
    return QStringLiteral("%1/zel-fwupdate-%2-%3.lock").arg(folder).arg(major(rdev)).arg(minor(rdev));
}

bool IsLockFile(int fd, const struct stat* named)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return named == nullptr || (st.st_dev == named->st_dev && st.st_ino == named->st_ino);
}

// The processes the kernel lists as holding an flock on the file (its /proc/locks lines).
QStringList FlockHolderPids(const QString& lockPath)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(lockPath).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) return {};
    const QString node = QStringLiteral("%1:%2:%3")
                             .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(static_cast<qulonglong>(st.st_ino));
    QStringList pids;
    for (const QByteArray& raw : locks.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(raw).simplified().split(QLatin1Char(' '));
        if (fields.size() >= 6 && fields[1] == QLatin1String("FLOCK") && fields[5] == node) pids << fields[4];
    }
    return pids;
}

// "ZELFWUpdate (pid 1234)" from the holder line "ZELFWUpdate 1234", when that process is
// among those holding the lock now; the line is only the last holder's, and may name a process
// long gone. Empty otherwise.
QString HolderOf(const QString& lockPath, const QStringList& holders)
{
    if (holders.isEmpty()) return {};
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    char text[kHolderBytes] = {};
    const ssize_t n = IsLockFile(fd, nullptr) ? ::pread(fd, text, sizeof text - 1, 0) : -1;
    ::close(fd);
    if (n <= 0) return {};
    const QStringList words = QString::fromUtf8(text, static_cast<qsizetype>(n)).simplified().split(QLatin1Char(' '));
    if (words.size() != 2 || !holders.contains(words[1])) return {};
    return QStringLiteral("%1 (pid %2)").arg(words[0], words[1]);
}

void WriteHolder(int fd)
{
    const QString program = QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                                         : QStringLiteral("process");
    const QByteArray line = (program + QLatin1Char(' ') + QString::number(::getpid()) + QLatin1Char('\n')).toUtf8();
    // The holder line is a courtesy to whoever is refused; the lock is the flock itself.
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, line.constData(), static_cast<size_t>(line.size()), 0) < 0) return;
}

// (st_rdev of the device) -> the lock this process holds on it. The locks handed down by the
// program that started this one are in it from the start.
std::map<unsigned long long, Lock>& Locks()
{
    static std::map<unsigned long long, Lock> locks = [] {
        std::map<unsigned long long, Lock> inherited;
        for (const QString& item : qEnvironmentVariable(kLockVariable).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList parts = item.split(QLatin1Char('='));
            bool keyOk = false;
            bool fdOk = false;
            const unsigned long long key = parts.size() == 2 ? parts[0].toULongLong(&keyOk) : 0;
            const int fd = parts.size() == 2 ? parts[1].toInt(&fdOk) : -1;
            if (!keyOk || !fdOk || fd < 0 || ::fcntl(fd, F_GETFD) == -1) continue;
            // Only a descriptor that is the device's lock file counts: a stray number in the
            // environment must not make an unlocked port look locked.
            struct stat named {};
            const QString path = LockPathOfKey(key);
            if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &named) != 0 || !IsLockFile(fd, &named))
                continue;
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            inherited.emplace(key, Lock{fd, 0, true});
        }
        return inherited;
    }();
    return locks;
}

DeviceLockResult Take(unsigned long long key)
{
    DeviceLockResult result;
    std::map<unsigned long long, Lock>& locks = Locks();
    if (const auto it = locks.find(key); it != locks.end()) {
        ++it->second.holds;
        result.held = true;
        return result;
    }
    const QString path = LockPathOfKey(key);
    if (path.isEmpty()) {
        result.error = QStringLiteral("no folder for the port lock");
        return result;
    }
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO planted at the name is refused, never
    // followed or waited on.
    const int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(name.constData(), O_RDWR | flags, 0644);
    bool writable = fd >= 0;
    // A lock file another user made may be read-only to us: flock needs no write access.
    if (fd < 0 && errno == EACCES) fd = ::open(name.constData(), O_RDONLY | flags, 0644);
    if (fd < 0) {
        result.error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    if (!IsLockFile(fd, nullptr)) {
        ::close(fd);
        result.error = QStringLiteral("%1 is not a regular file").arg(path);
        return result;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            result.busy = true;
            result.holder = HolderOf(path, FlockHolderPids(path));
        } else {
            result.error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
        }
        return result;
    }
    if (writable) WriteHolder(fd);
    locks.emplace(key, Lock{fd, 1, false});
    result.held = true;
    return result;
}

void Let(unsigned long long key)
{
    std::map<unsigned long long, Lock>& locks = Locks();
    const auto it = locks.find(key);
    if (it == locks.end() || --it->second.holds > 0 || it->second.inherited) return;
    ::close(it->second.fd);  // lets the flock go
    locks.erase(it);
}

#endif  // Q_OS_UNIX

}  // namespace

DeviceLockResult DeviceLockHold::Hold(const QString& devicePath)
{
#ifdef Q_OS_UNIX
    unsigned long long key = 0;
    if (!DeviceKey(devicePath, &key)) {
        Release();
        DeviceLockResult result;
        result.error = QStringLiteral("%1 cannot be looked at").arg(devicePath);
        return result;
    }
    if (FHeld && key == FKey) {
        DeviceLockResult result;
        result.held = true;
        return result;
    }
    Release();
    const std::lock_guard<std::mutex> lock(Guard());
    DeviceLockResult result = Take(key);
    FHeld = result.held;
    FKey = key;
    return result;
#else
    Q_UNUSED(devicePath);
    return {true, false, {}, {}};
#endif
}

void DeviceLockHold::Release()
{
    if (!FHeld) return;
    FHeld = false;
#ifdef Q_OS_UNIX
    const std::lock_guard<std::mutex> lock(Guard());
    Let(FKey);
#endif
}

QString DeviceLockPath(const QString& devicePath)
{
#ifdef Q_OS_UNIX
    unsigned long long key = 0;
    return DeviceKey(devicePath, &key) ? LockPathOfKey(key) : QString();
#else
    Q_UNUSED(devicePath);
    return {};
#endif
}

QString DeviceLockHolder(const QString& devicePath)
{
#ifdef Q_OS_UNIX
    // The kernel's list of locks tells whether anyone holds an flock on the file; asking it
    // takes nothing, so a run reopening its port at that moment is not turned away.
    const QString path = DeviceLockPath(devicePath);
    if (path.isEmpty()) return {};
    const QStringList holders = FlockHolderPids(path);
    if (holders.isEmpty()) return {};
    const QString named = HolderOf(path, holders);
    return named.isEmpty() ? QStringLiteral("another process") : named;
#else
    Q_UNUSED(devicePath);
    return {};
#endif
}

QString LocksForChild()
{
    QStringList items;
#ifdef Q_OS_UNIX
    const std::lock_guard<std::mutex> lock(Guard());
    for (const auto& [key, held] : Locks()) items.append(QStringLiteral("%1=%2").arg(key).arg(held.fd));
#endif
    return items.join(QLatin1Char(';'));
}

std::vector<int> LockDescriptorsForChild()
{
    std::vector<int> fds;
#ifdef Q_OS_UNIX
    const std::lock_guard<std::mutex> lock(Guard());
    for (const auto& [key, held] : Locks()) fds.push_back(held.fd);
#endif
    return fds;
}

QString LockVariable()
{
    return QString::fromLatin1(kLockVariable);
}

}  // namespace zel::platform
