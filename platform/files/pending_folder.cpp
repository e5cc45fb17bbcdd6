/*
 * Keeps a process's unfinished runs in a folder that an flock marks as in use. MakeOwn and
 * ClaimLeft both go through OpenLocked and hand the locked descriptor to a PendingFolder, whose
 * destructor removes the folder if no runs are left and then closes the descriptor. The run
 * folders are read from disk on each call, while the last number used is kept in the object. The
 * calls on a run are static and take its path, as NewRun and Runs return it.
 */
#include "platform/files/pending_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files/files.h"
#include "platform/files/folders.h"

namespace zel::platform {

namespace {

constexpr qint64 kMaxFile = 1024 * 1024;
// mkdtemp's names, after the process id.
const QRegularExpression kFolderName(QStringLiteral("^[0-9]+-[A-Za-z0-9]{6}$"));
const QRegularExpression kRunName(QStringLiteral("^run-([0-9]{6,})$"));

QString Errno()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QDateTime ModifiedOf(const struct stat& st)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000,
                                          QTimeZone::utc());
}

// The folder opened and locked without waiting; -1 when another process holds it.
int OpenLocked(const QString& path)
{
    // O_NOFOLLOW refuses a link in place of the folder. O_CLOEXEC keeps the descriptor out of
    // programs started from here: an flock belongs to the open file description, so an inherited
    // copy would hold the folder after this process has ended.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The parent, made 0700 when missing; only a real folder of ours is used.
bool UsableParent(const QString& parent, QString* error)
{
    const QByteArray path = QFile::encodeName(parent);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        // Only a missing parent is made: the folders above it first, then the last step with mkdir
        // so that it asks for mode 0700. EEXIST means another process made it in between, so what
        // is there now is looked at again below.
        if (errno != ENOENT || !MakeFolders(QFileInfo(parent).path()) ||
            (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)) {
            if (error) *error = QStringLiteral("%1 cannot be made: %2").arg(parent, Errno());
            return false;
        }
        return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (!S_ISDIR(st.st_mode)) {
        if (error) *error = QStringLiteral("%1 is not a folder").arg(parent);
        return false;
    }
    return true;
}

int RunNumber(const QString& path)
{
    const QRegularExpressionMatch match = kRunName.match(QFileInfo(path).fileName());
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

}  // namespace

PendingFolder::PendingFolder(QString path, int fd, QDateTime lastSign)
    : FPath(std::move(path)), FFd(fd), FLastSign(std::move(lastSign))
{
    // A claimed folder may hold runs already: with run-000007 as the last, the next one becomes
    // run-000008.
    const QStringList runs = Runs();
    if (!runs.isEmpty()) FLastRun = RunNumber(runs.last());
}

PendingFolder::~PendingFolder()
{
    // Removed while still held, so that no other start claims a folder on its way out.
    if (Empty()) ::rmdir(QFile::encodeName(FPath).constData());
    ::close(FFd);
}

std::unique_ptr<PendingFolder> PendingFolder::MakeOwn(const QString& parent, QString* error)
{
    if (!UsableParent(parent, error)) return nullptr;
    // A start claiming left folders at this moment may lock a folder made here before this
    // process locks it, and remove it as empty: the folder is made anew then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QByteArray name =
            QFile::encodeName(QStringLiteral("%1/%2-XXXXXX").arg(parent).arg(QCoreApplication::applicationPid()));
        if (!::mkdtemp(name.data())) {
            if (error) *error = QStringLiteral("a folder in %1 cannot be made: %2").arg(parent, Errno());
            return nullptr;
        }
        const QString path = QFile::decodeName(name);
        const int fd = OpenLocked(path);
        if (fd < 0) continue;
        struct stat held {};
        struct stat named {};
        // The lock is on the folder that was opened, which may have lost its name before the lock
        // was taken. Only when the name still leads to the same inode on the same device is it the
        // folder others will find.
        if (::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev)
            return std::unique_ptr<PendingFolder>(new PendingFolder(path, fd, ModifiedOf(held)));
        ::close(fd);
    }
    if (error) *error = QStringLiteral("no folder of this process's own could be kept in %1").arg(parent);
    return nullptr;
}

std::vector<std::unique_ptr<PendingFolder>> PendingFolder::ClaimLeft(const QString& parent)
{
    std::vector<std::unique_ptr<PendingFolder>> claimed;
    const QDir dir(parent);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden)) {
        if (!kFolderName.match(name).hasMatch()) continue;
        const QString path = dir.filePath(name);
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // Locks of separate opens exclude each other even within one process, so a folder this
        // process already holds is passed over as well.
        const int fd = OpenLocked(path);
        if (fd < 0) continue;
        // Taken from the locked descriptor, before Touch or a new run changes the folder's time.
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            continue;
        }
        claimed.push_back(std::unique_ptr<PendingFolder>(new PendingFolder(path, fd, ModifiedOf(st))));
    }
    std::stable_sort(claimed.begin(), claimed.end(),
                     [](const auto& a, const auto& b) { return a->LastSign() < b->LastSign(); });
    return claimed;
}

void PendingFolder::Touch()
{
    ::futimens(FFd, nullptr);
}

QString PendingFolder::NewRun(QString* error)
{
    // The number goes up even when mkdir fails, and a removed run's number is not given out again
    // while the object lives.
    const QString path = FPath + QStringLiteral("/run-%1").arg(++FLastRun, 6, 10, QLatin1Char('0'));
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) {
        if (error) *error = QStringLiteral("%1 cannot be made: %2").arg(path, Errno());
        return {};
    }
    return path;
}

QStringList PendingFolder::Runs() const
{
    QStringList runs;
    const QDir dir(FPath);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden))
        if (kRunName.match(name).hasMatch()) runs << dir.filePath(name);
    // Sorted by number, as by text run-1000000 would come before run-999999.
    std::sort(runs.begin(), runs.end(), [](const QString& a, const QString& b) { return RunNumber(a) < RunNumber(b); });
    return runs;
}

bool PendingFolder::WriteFile(const QString& run, const QString& name, const QByteArray& bytes, QString* error)
{
    return WriteFileAtomically(run + QLatin1Char('/') + name, bytes, error);
}

std::optional<PendingFile> PendingFolder::ReadFile(const QString& run, const QString& name)
{
    const QString path = run + QLatin1Char('/') + name;
    const FileRead read = ReadRegularFile(path, kMaxFile);
    if (!read.ok) return std::nullopt;
    struct stat st {};
    const QDateTime modified = ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? ModifiedOf(st) : QDateTime();
    return PendingFile{read.data, modified};
}

bool PendingFolder::RemoveRun(const QString& run)
{
    return QDir(run).removeRecursively();
}

bool PendingFolder::ProcessAlive(qint64 pid)
{
    // Signal 0 delivers nothing and only checks the target; EPERM means it exists but may not be
    // signalled. Zero and negative ids would address process groups, so they are refused first.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace zel::platform
