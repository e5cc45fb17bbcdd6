#pragma once
// Standard output and standard error are mirrors of what the log file holds. Losing them (a
// reader of the pipe that went away, `| head`, a logger that ended, a full disk behind a
// redirection) ends the mirror there and never the run: the log file, the report and the
// update go on.
#include <QByteArray>

namespace zel::platform {

enum class ConsoleStream { Out, Err };

// SIGPIPE and SIGXFSZ are ignored from now on, so that a closed pipe or a file size limit
// makes a write fail instead of ending the process. Inherited by the processes we start.
// Call it first thing in main.
void IgnoreLostOutputSignals();

// Writes the bytes and flushes. Once a write to a stream has failed, nothing more is written
// to it; false then (also for the write that failed).
bool WriteConsole(ConsoleStream stream, const QByteArray& bytes);

// Whether a write to the stream has failed in this process.
bool ConsoleLost(ConsoleStream stream);

}  // namespace zel::platform
