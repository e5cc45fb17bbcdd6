#pragma once
// Where a test finds the project's files and the built programs: ZEL_SOURCE_DIR and
// ZEL_BIN_DIR, which CTest sets; relative to the working folder without them.
#include <QString>

namespace zel::test {

// ZEL_SOURCE_DIR + "/" + relative, e.g. "resources/firmware/chip.hex".
inline QString SourceFile(const QString& relative)
{
    const QString dir = qEnvironmentVariable("ZEL_SOURCE_DIR");
    return (dir.isEmpty() ? QStringLiteral(".") : dir) + QLatin1Char('/') + relative;
}

// build/bin (ZEL_BIN_DIR) + "/" + name.
inline QString BuiltProgram(const QString& name)
{
    const QString dir = qEnvironmentVariable("ZEL_BIN_DIR");
    return (dir.isEmpty() ? QStringLiteral("build/bin") : dir) + QLatin1Char('/') + name;
}

}  // namespace zel::test
