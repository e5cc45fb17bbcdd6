#pragma once
// What the station window shows for one reader and for the station as a whole, worked out
// from the runner's rows without a widget, so that the rules can be read and tested apart
// from the window.
#include <QString>
#include <optional>
#include <vector>

#include "updater/workers/station_runner.h"

// How the result cell is drawn: the system's large blue OK (also for 最新, a current reader)
// and red NG, any other result in plain text, or nothing yet.
enum class ResultTone { None, Ok, Ng, Plain };

struct StationRowView {
    QString rom;  // "2.05R231", and "2.05R231 → 2.10R231" once the update read the new one
    QString chip;
    QString step;      // the runner's step label while a worker runs; "停止: <step>" where a failed one stopped
    int percent = 0;   // of the step; -1: running, no figure yet
    int whole = -1;    // of the whole update while it runs; -1: no figure yet
    QString timeLeft;  // 「残り約N秒」 while an update runs and its worker told it
    bool running = false;
    QString result;
    ResultTone tone = ResultTone::None;
    QString detail;  // the cause and the advice, one per line: tooltip and detail pane
};

StationRowView ViewOf(const StationReader& reader);

// "before → after" with the blanks the reader pads its versions with taken off; the before
// version alone while there is no after; "-" for a before that is not known.
QString VersionsText(const QString& before, const QString& after);

// An update that ended, not a probe.
bool UpdateEnded(const StationReader& reader);

struct StationCounts {
    int ok = 0;       // updated, or current (counted among the OK too)
    int current = 0;  // of the OK: held what the update installs, nothing written
    int ng = 0;       // failed or interrupted: the reader may need attention
    int notDone = 0;  // no update ended: never started, only probed, or no reader answered
    int running = 0;
};
StationCounts CountReaders(const std::vector<const StationReader*>& readers);

// The line under the table. The exit code is the terminal's and the report's, never the
// window's: beside rows still running it read as the station's end.
QString SummaryText(const StationCounts& counts);
