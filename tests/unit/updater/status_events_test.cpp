// What a watched worker's output lines become: the status lines its progress and facts are
// sent in (as platform/log/progress writes them) read back as events, figures that are no
// figures dropped, and every other line a log line.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "updater/run/status_events.h"

namespace {

class Recorder final : public zel::StatusObserver {
public:
    QStringList events;

    void StepEntered(const QString& key) override { events << "step " + key; }
    void StepPercent(int percent) override { events << QStringLiteral("percent %1").arg(percent); }
    void WholePercent(int percent) override { events << QStringLiteral("whole %1").arg(percent); }
    void SecondsLeft(int seconds) override { events << QStringLiteral("left %1").arg(seconds); }
    void ReaderFound(const QString& model) override { events << "found " + model; }
    void VersionRead(zel::WatchedVersion which, const QString& version) override
    {
        const char* names[] = {"romBefore", "chipBefore", "romAfter", "chipAfter"};
        events << QString::fromLatin1(names[static_cast<int>(which)]) + " " + version;
    }
    void CauseSaid(const QString& japanese) override { events << "cause " + japanese; }
    void ResultSaid(const QString& result) override { events << "result " + result; }
    void LogLine(const QString& line) override { events << "log " + line; }
};

TEST(StatusEvents, EachLineBecomesItsEvent)
{
    struct Case {
        const char* line;
        bool status;        // read as a status line
        const char* event;  // what the observer hears; "" for nothing
    };
    const Case cases[] = {
        {"@@ZEL step erase", true, "step erase"},
        {"@@ZEL step chip-unlock", true, "step chip-unlock"},
        {"@@ZEL percent 0", true, "percent 0"},
        {"@@ZEL percent 100", true, "percent 100"},
        {"@@ZEL percent -1", true, "percent -1"},
        {"@@ZEL whole 37", true, "whole 37"},
        {"@@ZEL left 12", true, "left 12"},
        {"@@ZEL left -1", true, "left -1"},
        {"@@ZEL model ZR-4000", true, "found ZR-4000"},
        {"@@ZEL romBefore 1.00.0000", true, "romBefore 1.00.0000"},
        {"@@ZEL chipBefore 1.00.0001", true, "chipBefore 1.00.0001"},
        {"@@ZEL romAfter 1.01.0000", true, "romAfter 1.01.0000"},
        {"@@ZEL chipAfter 1.01.0001", true, "chipAfter 1.01.0001"},
        // A value is the rest of the line, spaces and all.
        {"@@ZEL causeJa NG: ポートを開けません (COM3)", true, "cause NG: ポートを開けません (COM3)"},
        {"@@ZEL causeJa ", true, "cause "},
        {"@@ZEL causeJa", true, "cause "},
        {"@@ZEL result OK", true, "result OK"},
        // A line read from a pipe may keep its carriage return: it is no part of the value.
        {"@@ZEL model ZR-4000\r", true, "found ZR-4000"},
        // Figures that are not figures, or out of their range, are not shown as figures.
        {"@@ZEL percent", true, ""},
        {"@@ZEL percent abc", true, ""},
        {"@@ZEL percent 101", true, ""},
        {"@@ZEL percent -2", true, ""},
        {"@@ZEL percent 50%", true, ""},
        {"@@ZEL whole 250", true, ""},
        {"@@ZEL left -5", true, ""},
        {"@@ZEL left 99999999999", true, ""},
        // A key nobody reads is still a status line, not a line of the log.
        {"@@ZEL later something", true, ""},
        // Everything else is the log.
        {"2026/12/18 10:00:00 Erase OK", false, "log 2026/12/18 10:00:00 Erase OK"},
        {"", false, "log "},
        {"@@ZELstep erase", false, "log @@ZELstep erase"},
        {" @@ZEL step erase", false, "log  @@ZEL step erase"},
        {"@@zel step erase", false, "log @@zel step erase"},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        EXPECT_EQ(zel::ReadWatchedLine(QString::fromUtf8(c.line), recorder), c.status) << c.line;
        const QStringList expected = *c.event ? QStringList{QString::fromUtf8(c.event)} : QStringList{};
        EXPECT_EQ(recorder.events, expected) << c.line;
    }
}

}  // namespace
