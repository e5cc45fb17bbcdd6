/*
 * Reads, writes and probes files by what really lies at a path, since a name may stand for a link,
 * a FIFO or a device. Reading opens first and then checks the open descriptor. Writing checks the
 * name, fills a temporary file in the same folder and renames it over the target. The checks for
 * runnable and writable paths only look, so their answer may be out of date by the time the caller
 * acts on it.
 */
#include "platform/files/files.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace zel::platform {

namespace {

QString TooLarge(qint64 maxBytes)
{
    return QStringLiteral("larger than %1 bytes").arg(maxBytes);
}

#ifdef Q_OS_UNIX
// Callers ask only once a regular file is ruled out. "a symbolic link" can come only from an
// lstat() result, because stat() and fstat() report what the link leads to.
QString KindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISLNK(mode)) return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
#endif

}  // namespace

FileRead ReadRegularFile(const QString& path, qint64 maxBytes)
{
    FileRead out;
#ifdef Q_OS_UNIX
    // Non-blocking, so that a FIFO without a writer cannot hold the program at open; the
    // descriptor is then checked for what it really is, not the name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        out.error = errno == ENOENT ? QStringLiteral("no such file") : SystemError(errno);
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out.error = SystemError(errno);
        ::close(fd);
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        // IniFile::Load cuts this message at ", not a file" to keep just the kind, so the wording
        // here and the cut there must change together.
        out.error = KindOf(st.st_mode) + QStringLiteral(", not a file that can be read as an image");
        ::close(fd);
        return out;
    }
    if (st.st_size > maxBytes) {
        out.error = TooLarge(maxBytes);
        ::close(fd);
        return out;
    }
    out.data.resize(static_cast<qsizetype>(st.st_size));
    qint64 total = 0;
    for (;;) {
        // Reached when the buffer is full, and at once for a reported size of 0. With maxBytes
        // 65536 and a file of 100 bytes, the buffer grows from 100 to min(65537, 65636) = 65537
        // bytes; the next read() returns 0 and total stays 100.
        if (total == out.data.size()) {
            // One byte more than the limit tells a file that grew while it was read.
            if (total >= maxBytes + 1) break;
            out.data.resize(std::min<qint64>(maxBytes + 1, total + 65536));
        }
        // The space left is never 0 here, because a full buffer was enlarged just above; asking
        // for 0 bytes would look like the end of the file.
        const ssize_t n = ::read(fd, out.data.data() + total, static_cast<size_t>(out.data.size() - total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.error = SystemError(errno);
            ::close(fd);
            out.data.clear();
            return out;
        }
        if (n == 0) break;
        total += n;
    }
    ::close(fd);
    // total can reach maxBytes + 1 but not pass it. The partial data is dropped, so a refused file
    // yields no bytes.
    if (total > maxBytes) {
        out.data.clear();
        out.error = TooLarge(maxBytes);
        return out;
    }
    out.data.resize(static_cast<qsizetype>(total));
#else
    const QFileInfo info(path);
    if (!info.exists()) {
        out.error = QStringLiteral("no such file");
        return out;
    }
    if (!info.isFile()) {
        out.error = QStringLiteral("not a regular file");
        return out;
    }
    if (info.size() > maxBytes) {
        out.error = TooLarge(maxBytes);
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = file.errorString();
        return out;
    }
    out.data = file.read(maxBytes + 1);
    if (out.data.size() > maxBytes) {
        out.data.clear();
        out.error = TooLarge(maxBytes);
        return out;
    }
#endif
    out.ok = true;
    return out;
}

}  // namespace zel::platform

namespace zel::platform {

bool FileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool RemoveFile(const QString& path)
{
    return !QFileInfo::exists(path) || QFile::remove(path);
}

// To be asked before WriteFileAtomically, which does not refuse a file without write bits: its
// rename() needs write access to the folder, not to the file, so a file of mode 0444 would be
// replaced like any other.
bool IsReadOnlyFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) return false;
    constexpr QFile::Permissions kAnyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !(info.permissions() & kAnyWrite) || !info.isWritable();
}

bool CreateEmptyFile(const QString& path)
{
    if (FileExists(path)) return true;
#ifdef Q_OS_UNIX
    // Created, never opened: a link left dangling at the name is not followed.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
#else
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
#endif
}

#ifdef Q_OS_UNIX
namespace {

// What is at path, not following a link: 0 when nothing is there.
mode_t KindAt(const QString& path, struct stat* st)
{
    if (::lstat(QFile::encodeName(path).constData(), st) != 0) return 0;
    // Only the type bits are returned, ready to compare with S_IFREG; the permission bits stay in
    // st, where WriteFileAtomically takes them from.
    return st->st_mode & S_IFMT;
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // write() sets no errno when it returns 0, so one is supplied here; the caller builds
            // its message from errno and would otherwise report a stale code.
            if (n == 0) errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// A new file beside path under a name no other process uses (pid and a random part),
// created exclusively: an existing name, a link planted there included, is never opened.
int CreateTemporaryBeside(const QString& path, bool executable, QString* tempPath)
{
    // The folder must be the same, as rename() works only within one file system. For /data/a.ini,
    // process 4711 and the random number 31 the name is /data/.a.ini.4711-0000001f.tmp.
    const QFileInfo info(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        *tempPath = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                    QString::number(::getpid()) + QLatin1Char('-') +
                    QStringLiteral("%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const int fd =
            ::open(QFile::encodeName(*tempPath).constData(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, executable ? 0777 : 0666);
        // Only a taken name is worth another draw. For any other error the caller gets -1 and
        // reads the reason from errno.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace
#endif

// On Unix the order of the steps matters: look at the target, create the temporary file, write it,
// set its mode, close it, rename it. Until the rename() the old file is untouched, and a failure
// after creation unlinks the temporary file. error is written only on failure, so go by the return
// value.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error, bool executable)
{
#ifdef Q_OS_UNIX
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // Only a regular file is replaced: a link is not followed and a device or a FIFO is
    // not written into.
    struct stat target {};
    const mode_t kind = KindAt(path, &target);
    if (kind != 0 && kind != S_IFREG) return fail(QStringLiteral("%1 is %2").arg(path, KindOf(target.st_mode)));
    QString tempPath;
    const int fd = CreateTemporaryBeside(path, executable, &tempPath);
    if (fd < 0) return fail(SystemError(errno));
    const QByteArray temp = QFile::encodeName(tempPath);
    // For failures while fd is still open. The code comes in by value because close() and unlink()
    // may change errno before the text is made.
    const auto failAfterOpen = [&](int code) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(SystemError(code));
    };
    if (!WriteAll(fd, bytes)) return failAfterOpen(errno);
    // An existing file keeps its permissions; the run bits are added where asked for.
    if (kind == S_IFREG || executable) {
        // An existing file of mode 0640 stays 0640, and with executable it becomes 0640 | 0711 =
        // 0751. A new file starts from 0 here and gets its other bits from the created file below.
        mode_t mode = kind == S_IFREG ? (target.st_mode & 07777) : 0;
        if (executable) mode |= S_IXUSR | S_IXGRP | S_IXOTH | S_IRUSR | S_IWUSR;
        if (kind == S_IFREG && ::fchmod(fd, mode) != 0) return failAfterOpen(errno);
        if (kind != S_IFREG) {
            struct stat created {};
            // The created file's mode already has the umask applied, and the run bits are added on
            // top: with umask 027, 0777 becomes 0750, and 0750 | 0711 gives 0751.
            if (::fstat(fd, &created) != 0 || ::fchmod(fd, (created.st_mode & 07777) | mode) != 0)
                return failAfterOpen(errno);
        }
    }
    // close() can still report a write that failed late, so it is checked before the rename().
    // failAfterOpen does not fit here, as it would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return fail(SystemError(code));
    }
    // rename() replaces the name itself, whatever was put there meanwhile.
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return fail(SystemError(code));
    }
    return true;
#else
    // Unbuffered, so that a short write is seen here: a buffered flush may report success
    // after writing only part of the bytes.
    QSaveFile file(path);
    // The text is read before cancelWriting(), so that it describes the failure that led here.
    // After cancelling, the target can no longer be replaced.
    const auto fail = [&] {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return fail();
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) return fail();
        done += written;
    }
    if (executable) {
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther |
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (!file.commit()) return fail();
    return true;
#endif
}

bool ProbeFolder(const QString& folder, QString* error)
{
    QString why;
#ifdef Q_OS_UNIX
    const auto name = [&folder] {
        return folder + QStringLiteral("/test-%1-%2.dat")
                            .arg(QCoreApplication::applicationPid())
                            .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    };
    QString path;
    int fd = -1;
    // A name already taken is another's probe file (or a leftover): never opened, a new one drawn.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        path = name();
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        why = QStringLiteral("a file cannot be created there (%1)").arg(SystemError(errno));
    } else {
        const bool written = ::write(fd, "ZEL!", 4) == 4;
        const int writeError = errno;
        const bool closed = ::close(fd) == 0;
        // The file is deleted whether or not the write went through, so that a failed write does
        // not leave the probe file behind.
        const bool removed = ::unlink(QFile::encodeName(path).constData()) == 0;
        if (!written || !closed)
            why = QStringLiteral("a file created there cannot be written (%1)").arg(SystemError(writeError));
        else if (!removed)
            why = QStringLiteral("a file created there cannot be deleted (%1)").arg(SystemError(errno));
    }
#else
    QFile probe(folder + QStringLiteral("/test.dat"));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly) || probe.write("ZEL!", 4) != 4 || !probe.flush())
        why = probe.errorString();
    probe.close();
    if (!probe.remove() && why.isEmpty()) why = probe.errorString();
#endif
    if (error) *error = why;
    return why.isEmpty();
}

bool IsRunnableFile(const QString& path, QString* error)
{
    QString why;
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    struct statvfs fileSystem {};
    // The first test that fails gives the reason, so the order decides the message: noexec comes
    // before access(), which may refuse such a file with a mere "permission denied". A failed
    // statvfs() is no refusal; access() then decides.
    if (path.isEmpty())
        why = QStringLiteral("no file name");
    else if (::stat(name.constData(), &info) != 0)
        why = SystemError(errno);
    else if (!S_ISREG(info.st_mode))
        why = QStringLiteral("it is %1").arg(KindOf(info.st_mode));
    else if (::statvfs(name.constData(), &fileSystem) == 0 && (fileSystem.f_flag & ST_NOEXEC) != 0)
        why = QStringLiteral("it lies on a file system mounted noexec, where no program can be run");
    else if (::access(name.constData(), X_OK) != 0)
        why = QStringLiteral("it cannot be run (%1)").arg(SystemError(errno));
#else
    const QFileInfo file(path);
    if (!file.isFile())
        why = QStringLiteral("not a file");
    else if (!file.isExecutable())
        why = QStringLiteral("it cannot be run");
#endif
    if (error) *error = why;
    return why.isEmpty();
}

bool CanWriteFileAt(const QString& path, QString* error)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    QString why;
#ifdef Q_OS_UNIX
    struct stat st {};
    // Kind 0 also covers an empty path, which the first test below turns away. A missing file
    // passes both kind tests and goes on to the folder checks, as it may be created there.
    const mode_t kind = path.isEmpty() ? 0 : KindAt(path, &st);
#endif
    if (path.isEmpty()) why = QStringLiteral("no file name");
#ifdef Q_OS_UNIX
    // Looked at without following a link: a link planted at the name would send the file to
    // its target, and a device or a FIFO there would be replaced by a file.
    else if (kind == S_IFLNK)
        why = QStringLiteral("%1 is a symbolic link").arg(path);
    else if (kind != 0 && kind != S_IFREG)
        why = QStringLiteral("%1 is %2").arg(path, KindOf(st.st_mode));
#endif
    else if (file.isDir())
        why = QStringLiteral("%1 is a folder").arg(path);
    else if (!folder.isDir())
        why = QStringLiteral("the folder %1 does not exist").arg(folder.filePath());
    else if (!folder.isWritable())
        why = QStringLiteral("the folder %1 cannot be written to").arg(folder.filePath());
    else if (IsReadOnlyFile(path))
        why = QStringLiteral("%1 is read-only").arg(path);
    if (error) *error = why;
    return why.isEmpty();
}

}  // namespace zel::platform
