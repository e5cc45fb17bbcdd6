/*
 * Sorts one line of a child's output into a single observer call, made before the function
 * returns. Lines that do not parse as status lines go to LogLine unchanged; the others are
 * dispatched by key, with figures range-checked first and texts handed over as they came. No state
 * is kept between lines, so an observer that needs order or history has to hold it itself.
 */
#include "updater/run/status_events.h"

#include <limits>
#include <optional>

#include "platform/log/progress.h"

namespace zel {

namespace {

// A figure of a status line within [low, high]; nullopt for anything else.
std::optional<int> FigureIn(const QString& text, int low, int high)
{
    // toInt also clears ok for empty text and for a number too large for an int, so neither turns
    // into a 0.
    bool ok = false;
    const int figure = text.toInt(&ok);
    if (!ok || figure < low || figure > high) return std::nullopt;
    return figure;
}

}  // namespace

bool ReadWatchedLine(const QString& line, StatusObserver& observer)
{
    const std::optional<platform::StatusLine> status = platform::Progress::ReadStatusLine(line);
    if (!status) {
        observer.LogLine(line);
        return false;
    }
    const QString& key = status->key;
    const QString& value = status->value;
    if (key == QLatin1String("step")) {
        observer.StepEntered(value);
    } else if (key == QLatin1String("percent")) {
        // -1 passes as "no figure yet"; 101 or "abc" makes no call, and the line still counts as a
        // status line.
        if (const std::optional<int> figure = FigureIn(value, -1, 100)) observer.StepPercent(*figure);
    } else if (key == QLatin1String("whole")) {
        if (const std::optional<int> figure = FigureIn(value, -1, 100)) observer.WholePercent(*figure);
    } else if (key == QLatin1String("left")) {
        if (const std::optional<int> figure = FigureIn(value, -1, std::numeric_limits<int>::max()))
            observer.SecondsLeft(*figure);
    } else if (key == QLatin1String("model")) {
        observer.ReaderFound(value);
    } else if (key == QLatin1String("romBefore")) {
        observer.VersionRead(WatchedVersion::RomBefore, value);
    } else if (key == QLatin1String("chipBefore")) {
        observer.VersionRead(WatchedVersion::ChipBefore, value);
    } else if (key == QLatin1String("romAfter")) {
        observer.VersionRead(WatchedVersion::RomAfter, value);
    } else if (key == QLatin1String("chipAfter")) {
        observer.VersionRead(WatchedVersion::ChipAfter, value);
    } else if (key == QLatin1String("causeJa")) {
        observer.CauseSaid(value);
    } else if (key == QLatin1String("result")) {
        observer.ResultSaid(value);
    }
    // An unknown key also ends here, without an event and without reaching LogLine.
    return true;
}

}  // namespace zel
