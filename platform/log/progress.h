#pragma once
// How far a run has got, told to whoever watches it: nobody (a window shows it itself), a
// person at a terminal (one progress line, redrawn in place: step, percent, seconds), or a
// program that started this one as a worker (status lines on standard output, one fact each).
//
// Status lines read "@@ZEL <key> <value>": the value is the rest of the line. Keys: step (a
// step's key), percent (0..100, of the step), whole (0..100, of the whole update), left (the
// seconds the update still takes), and facts of the run such as model, romBefore, chipBefore,
// romAfter, chipAfter. A program started by a worker inherits the mode (the environment
// variable ZEL_STATUS_LINES=1), so the chip updater's progress reaches the same watcher.
#include <QString>
#include <optional>

namespace zel::platform {

// One status line read back: its key and the rest of the line.
struct StatusLine {
    QString key;
    QString value;
};

class Progress {
public:
    enum class Mode { Off, Terminal, StatusLines };

    // Status lines when ZEL_STATUS_LINES=1; the terminal line when terminalWanted and
    // standard output is a terminal; otherwise off.
    static void Configure(bool terminalWanted);
    static void SetMode(Mode mode);
    static Mode CurrentMode();
    // Sets the variable, so that programs started from here report in status lines too.
    static void AskChildrenForStatusLines();
    // The variable that asks a program for status lines (to hand one child alone).
    static QString StatusLinesVariable();

    // A new step; label is what a person reads ("programming"), key what a watcher reads.
    static void Step(const QString& key, const QString& label);
    static void Percent(int percent);
    // How far the whole update is and the seconds it still takes (negative: not known).
    static void TimeLeft(int wholePercent, int secondsLeft);
    // A fact of the run, for a watcher only.
    static void Fact(const QString& key, const QString& value);
    // The run is over: the terminal line is cleared.
    static void Done();

    // The log mirror calls these around every line it writes to standard output, so that a
    // progress line never breaks into a log line.
    static void BeforeLogLine();
    static void AfterLogLine();

    static constexpr const char* kStatusPrefix = "@@ZEL ";

    // A line of a watched program's output read as the status line it is; nullopt: a line of
    // its log.
    static std::optional<StatusLine> ReadStatusLine(const QString& line);
};

// Whether standard output is a terminal (a live line can be redrawn there).
bool StdoutIsTerminal();

}  // namespace zel::platform
