#include "platform/files/install_layout.h"

#include <QDir>
#include <QFileInfo>

#include "common/install_layout.h"

namespace zel::platform {

QStringList InstallPrefixes()
{
    // Compiled in from the build (platform/CMakeLists.txt), separated by ':'.
    const QStringList built = QStringLiteral(ZEL_INSTALL_PREFIXES).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QString root = qEnvironmentVariable("ZEL_INSTALL_ROOT");
    QStringList prefixes;
    for (const QString& prefix : built) {
        const QString path = root.isEmpty() ? prefix : QDir::cleanPath(root + QLatin1Char('/') + prefix);
        // The prefix may itself be reached through a link (/usr/local on some systems).
        const QString real = QFileInfo(path).canonicalFilePath();
        prefixes.append(real.isEmpty() ? path : real);
    }
    return prefixes;
}

bool IsInstalledProgram(const QString& programPath)
{
    const QString real = QFileInfo(programPath).canonicalFilePath();
    if (real.isEmpty()) return false;
    for (const QString& prefix : InstallPrefixes())
        if (zel::IsUnderPrefix(real.toStdString(), prefix.toStdString())) return true;
    return false;
}

}  // namespace zel::platform
