#pragma once
// Every memo line also goes to standard output and, with a timestamp, to a log file.
#include <QString>

#include "platform/log/terminal_colour.h"
#include "platform/log/two_language_line.h"

namespace zel::platform {

class LogMirror {
public:
    // Appends to this file from now on; rotated to "<file>.1" once it reaches 1 MiB.
    static void Open(const QString& logFilePath);
    // Never throws; an unwritable file only loses the file copy.
    static void Write(const QString& line);
    // The Japanese line, then the English one.
    static void Write(const TwoLanguageLine& line);
    // In the tone's colour on a terminal (see terminal_colour.h); the file gets the bare
    // line. Write(line) colours lines that begin with "NG" as NG.
    static void Write(const QString& line, TerminalTone tone);
    // The file only (the platform's own messages): what the user sees on the terminal stays
    // the program's own lines. Lines from before Open are kept for the file (a few hundred).
    static void WriteToFileOnly(const QString& line);
    // The log file's name for this process: with ZEL_LOG_TAG set (a station's worker, "COM3"),
    // "-<tag>" stands before the extension, so every reader has a log of its own.
    static QString TaggedName(const QString& logFilePath);
    // A line another program wrote (a child's standard output, taken in by this one): to
    // standard output as it came, around the progress line, never into this log file.
    static void PassOn(const QByteArray& line);
    // The log file written now; empty before Open.
    static QString FilePath();
    static void Close();

    static constexpr qint64 kRotateBytes = 1024 * 1024;
};

}  // namespace zel::platform
