#include "platform/log/record_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

namespace zel::platform {

namespace {

// Reading a day's file stops here; the tally needs its end, so the end is what is read.
constexpr qint64 kMaxRead = 64LL * 1024 * 1024;
// Another line of ours holds the lock for one write and its sync: a few milliseconds. A
// collector may hold it for as long as it likes; the line then queues its records and tries
// again later instead of waiting here, where nothing else of the line would move.
constexpr int kLockAttempts = 6;
constexpr long kLockNapNs = 2L * 1000 * 1000;

QString Errno()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString FileName(const QDateTime& utc)
{
    return QStringLiteral("ZELFWUpdate-%1.jsonl").arg(utc.toUTC().date().toString(Qt::ISODate));
}

// A descriptor closed when it leaves scope.
class Fd {
public:
    explicit Fd(int fd = -1) : FFd(fd) {}
    ~Fd()
    {
        if (FFd >= 0) ::close(FFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return FFd; }
    // Closes now and says whether closing went well (a delayed write error shows here).
    bool Close()
    {
        const int fd = std::exchange(FFd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int FFd;
};

bool Fail(QString* error, const QString& why)
{
    if (error) *error = why;
    return false;
}

// The records folder, made when missing; a link, or anything but a folder, is refused.
int OpenFolder(const QString& folder, bool create, QString* error)
{
    if (folder.isEmpty()) {
        Fail(error, QStringLiteral("there is no records folder (no data folder)"));
        return -1;
    }
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT || !create) {
            Fail(error, QStringLiteral("the records folder %1: %2").arg(folder, Errno()));
            return -1;
        }
        if (::mkdir(path.constData(), 0750) != 0 && errno != EEXIST) {
            Fail(error, QStringLiteral("the records folder %1 cannot be made: %2").arg(folder, Errno()));
            return -1;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        Fail(error, QStringLiteral("the records folder %1 is not a folder").arg(folder));
        return -1;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) Fail(error, QStringLiteral("the records folder %1 cannot be opened: %2").arg(folder, Errno()));
    return fd;
}

// A file of the folder that is a regular file, opened without following a link and without
// waiting on a FIFO; -1 with the reason otherwise.
int OpenRegular(int dir, const QString& name, int flags, QString* error)
{
    const QByteArray file = QFile::encodeName(name);
    struct stat st {};
    if (::fstatat(dir, file.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        Fail(error, QStringLiteral("%1 is not a regular file").arg(name));
        return -1;
    }
    const int fd = ::openat(dir, file.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
    if (fd < 0) {
        Fail(error, QStringLiteral("%1 cannot be opened: %2").arg(name, Errno()));
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Fail(error, QStringLiteral("%1 is not a regular file").arg(name));
        return -1;
    }
    return fd;
}

AppendResult Failure(QString* error, const QString& why)
{
    Fail(error, why);
    return AppendResult::Failed;
}

// The exclusive lock, taken at once or after a few short naps. False with errno set:
// EWOULDBLOCK while another process holds it.
bool LockBriefly(int fd)
{
    for (int attempt = 0;; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || attempt + 1 >= kLockAttempts) return false;
        const timespec nap{0, kLockNapNs};
        ::nanosleep(&nap, nullptr);
    }
}

bool LockWaiting(int fd)
{
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

RecordLog::RecordLog(QString recordsFolder, std::function<QDateTime()> now)
    : FFolder(std::move(recordsFolder)), FNow(std::move(now))
{
}

QDateTime RecordLog::Now() const
{
    return FNow ? FNow().toUTC() : QDateTime::currentDateTimeUtc();
}

AppendResult RecordLog::TryAppend(const QByteArray& line, QString* error)
{
    return AppendLine(line, LockWait::Bounded, error);
}

bool RecordLog::Append(const QByteArray& line, QString* error)
{
    return AppendLine(line, LockWait::Unbounded, error) == AppendResult::Written;
}

AppendResult RecordLog::AppendLine(const QByteArray& line, LockWait wait, QString* error)
{
    QByteArray whole = line;
    if (!whole.endsWith('\n')) whole += '\n';
    const Fd dir(OpenFolder(FFolder, true, error));
    if (dir.Get() < 0) return AppendResult::Failed;
    const QString name = FileName(Now());
    struct stat before {};
    const bool existed = ::fstatat(dir.Get(), QFile::encodeName(name).constData(), &before, AT_SYMLINK_NOFOLLOW) == 0;
    Fd file(OpenRegular(dir.Get(), name, O_WRONLY | O_APPEND | O_CREAT, error));
    if (file.Get() < 0) return AppendResult::Failed;
    // One writer at a time, other processes of ours included; the lock goes with the close.
    if (!(wait == LockWait::Bounded ? LockBriefly(file.Get()) : LockWaiting(file.Get()))) {
        if (errno == EWOULDBLOCK) {
            Fail(error, QStringLiteral("%1 is locked by another process").arg(name));
            return AppendResult::Locked;
        }
        return Failure(error, QStringLiteral("%1 cannot be locked: %2").arg(name, Errno()));
    }
    struct stat st {};
    const off_t size = ::fstat(file.Get(), &st) == 0 ? st.st_size : -1;
    if (!WriteAll(file.Get(), whole)) {
        const QString why = Errno();
        // A torn line would spoil the next one too: the file goes back to where it was.
        const bool undone = size >= 0 && ::ftruncate(file.Get(), size) == 0;
        return Failure(error, QStringLiteral("%1 cannot be written: %2%3")
                                  .arg(name, why, undone ? QString() : QStringLiteral(" (part of the line stays)")));
    }
    if (::fsync(file.Get()) != 0) return Failure(error, QStringLiteral("%1 cannot be synced: %2").arg(name, Errno()));
    if (!file.Close()) return Failure(error, QStringLiteral("%1 cannot be closed: %2").arg(name, Errno()));
    // A new file's name is kept as surely as its line.
    if (!existed) ::fsync(dir.Get());
    return AppendResult::Written;
}

QByteArray RecordLog::Today() const
{
    const Fd dir(OpenFolder(FFolder, false, nullptr));
    if (dir.Get() < 0) return {};
    const Fd file(OpenRegular(dir.Get(), FileName(Now()), O_RDONLY, nullptr));
    if (file.Get() < 0) return {};
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) return {};
    const qint64 size = st.st_size;
    const qint64 from = size > kMaxRead ? size - kMaxRead : 0;
    QByteArray data;
    data.resize(static_cast<qsizetype>(size - from));
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pread(file.Get(), data.data() + done, static_cast<size_t>(data.size() - done), from + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    data.truncate(static_cast<qsizetype>(done));
    return data;
}

int RecordLog::RemoveOlderThan(int days)
{
    if (days < 1) return 0;
    const Fd dir(OpenFolder(FFolder, false, nullptr));
    if (dir.Get() < 0) return 0;
    const QDate oldestKept = Now().date().addDays(-days);
    static const QRegularExpression ours(QStringLiteral("^ZELFWUpdate-([0-9]{4}-[0-9]{2}-[0-9]{2})\\.jsonl$"));
    // The listing has a descriptor of its own: closedir closes it, the folder's stays ours.
    DIR* listing = ::fdopendir(::dup(dir.Get()));
    if (!listing) return 0;
    QStringList old;
    while (const dirent* entry = ::readdir(listing)) {
        const QString name = QFile::decodeName(entry->d_name);
        const QRegularExpressionMatch match = ours.match(name);
        if (!match.hasMatch()) continue;
        const QDate date = QDate::fromString(match.captured(1), Qt::ISODate);
        if (date.isValid() && date < oldestKept) old << name;
    }
    ::closedir(listing);
    int removed = 0;
    for (const QString& name : old) {
        const QByteArray file = QFile::encodeName(name);
        struct stat st {};
        if (::fstatat(dir.Get(), file.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(dir.Get(), file.constData(), 0) == 0) ++removed;
    }
    return removed;
}

}  // namespace zel::platform
