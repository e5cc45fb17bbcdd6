#include "platform/files/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zel::platform {

namespace {

// An XDG variable counts only when it holds an absolute path; otherwise the default under
// $HOME applies. Without an absolute $HOME there is none: never a folder below "/".
QString XdgFolder(const char* variable, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) return {};
    return QDir::cleanPath(home + QLatin1Char('/') + fallbackUnderHome);
}

}  // namespace

QString ProgramFilePath()
{
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
#ifdef Q_OS_LINUX
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#else
    return {};
#endif
}

QString ProgramFolder()
{
    return QFileInfo(ProgramFilePath()).absolutePath();
}

QString UserDataFolder()
{
    return XdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString UserConfigFolder()
{
    return XdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

bool MakeFolders(const QString& path)
{
    if (path.isEmpty()) return false;
    QDir().mkpath(path);
    return QFileInfo(path).isDir();
}

QString FolderOf(const QString& filePath)
{
    return QFileInfo(filePath).absolutePath();
}

bool MakeFoldersFor(const QString& filePath)
{
    return MakeFolders(FolderOf(filePath));
}

}  // namespace zel::platform
