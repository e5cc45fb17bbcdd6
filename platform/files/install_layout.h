#pragma once
// Whether this copy of a program is installed, and so where its settings and logs go.
#include <QString>
#include <QStringList>

namespace zel::platform {

// The install prefixes the programs were built for: CMake's install prefix and the Debian
// package's. With $ZEL_INSTALL_ROOT set (a test that unpacked the package into a folder),
// each one below that folder.
QStringList InstallPrefixes();

// Whether the program at programPath, its links resolved, lies under one of InstallPrefixes().
bool IsInstalledProgram(const QString& programPath);

}  // namespace zel::platform
