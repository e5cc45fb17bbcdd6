#pragma once
// Every memo line also goes to standard output and, with a timestamp, to a log file.
#include <QString>

namespace zel::platform {

class LogMirror {
public:
    // Appends to this file from now on; rotated to "<file>.1" once it reaches 1 MiB.
    static void Open(const QString& logFilePath);
    // Never throws; an unwritable file only loses the file copy.
    static void Write(const QString& line);
    static void Close();

    static constexpr qint64 kRotateBytes = 1024 * 1024;
};

}  // namespace zel::platform
