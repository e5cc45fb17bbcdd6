/*
 * Gives a station its temporary folder and clears away those whose process has ended. PidOf reads
 * back the pid that OwnTemplate writes into the name, so the two must keep the same form.
 */
#include "platform/files/run_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zel::platform {

namespace {

QString OwnTemplate()
{
    return QDir::tempPath() + QLatin1Char('/') + QLatin1String(RunFolder::kPrefix) +
           QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX");
}

// The pid in "zel-fwupdate-<pid>-XXXXXX", or 0 when the name is not of that form.
qint64 PidOf(const QString& name)
{
    const QString rest = name.mid(static_cast<qsizetype>(std::char_traits<char>::length(RunFolder::kPrefix)));
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    // With "412-a1B2c3" left after the prefix, the dash is at 3 and the pid is 412; no dash, or
    // nothing before it, gives 0.
    if (dash <= 0) return 0;
    bool ok = false;
    const qint64 pid = rest.left(dash).toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

bool ProcessAlive(qint64 pid)
{
#ifdef Q_OS_UNIX
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#else
    Q_UNUSED(pid);
    // With no check here, each process counts as alive, so no folder is removed.
    return true;
#endif
}

bool OwnedByThisUser(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
#else
    Q_UNUSED(path);
    return false;
#endif
}

}  // namespace

// The comma expression runs the cleanup before the folder is created from the template.
RunFolder::RunFolder() : FFolder((RemoveLeftovers(QDir::tempPath()), OwnTemplate())) {}

QStringList RunFolder::RemoveLeftovers(const QString& parent)
{
    QStringList removed;
    const QDir dir(parent);
    const QStringList names = dir.entryList({QLatin1String(kPrefix) + QLatin1Char('*')},
                                            QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QString& name : names) {
        const qint64 pid = PidOf(name);
        const QString path = dir.filePath(name);
        // Pid 0 must be ruled out before ProcessAlive, as kill with 0 addresses the caller's own
        // process group and would report it alive.
        if (pid == 0 || ProcessAlive(pid) || !OwnedByThisUser(path)) continue;
        if (QDir(path).removeRecursively()) removed << name;
    }
    return removed;
}

}  // namespace zel::platform
