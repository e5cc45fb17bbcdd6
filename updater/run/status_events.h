#pragma once
// What a program this one watches (a station's or line's worker, the chip updater) tells
// through its output, as events: its status lines (platform/log/progress.h) become the step,
// its progress, the reader found, the versions, the cause and the result; every other line is
// a line of its log. A status line whose figure is not one is dropped, so a watcher never
// shows a figure a worker did not send. The station's and the line's rows and the session's
// chip gauge watch their children through this one reading.
#include <QString>

namespace zel {

enum class WatchedVersion { RomBefore, ChipBefore, RomAfter, ChipAfter };

class StatusObserver {
public:
    virtual ~StatusObserver() = default;

    // A step began ("erase", "chip"; a key this program does not know is passed on as it came).
    virtual void StepEntered(const QString& key) { (void)key; }
    // Of the step, 0..100; -1: no figure yet.
    virtual void StepPercent(int percent) { (void)percent; }
    // Of the whole update, 0..100; -1: not known.
    virtual void WholePercent(int percent) { (void)percent; }
    // The seconds the update still takes; -1: not known.
    virtual void SecondsLeft(int seconds) { (void)seconds; }
    // The reader answered its detection: its model.
    virtual void ReaderFound(const QString& model) { (void)model; }
    virtual void VersionRead(WatchedVersion which, const QString& version) { (void)which, (void)version; }
    // The Japanese line of the failure said last ("" clears it).
    virtual void CauseSaid(const QString& japanese) { (void)japanese; }
    // The run's result ("OK", "NG", ...), told as it ends.
    virtual void ResultSaid(const QString& result) { (void)result; }
    // A line of its log.
    virtual void LogLine(const QString& line) { (void)line; }
};

// Reads one line of a watched program's output and tells observer what it stands for.
// Returns whether the line was a status line (told as its event, or dropped).
bool ReadWatchedLine(const QString& line, StatusObserver& observer);

}  // namespace zel
