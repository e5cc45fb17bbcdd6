#pragma once
// The headless line mode (ZELFWUpdate --auto --watch) as a test runs it: its own data folder
// below dataHome and a journal socket of the test's, its event lines read as they come, the
// day's records file and its pending work looked at from outside.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

#include "tests/support/program_run.h"

namespace zel::test {

class LineProcess {
public:
    LineProcess(QString dataHome, QString journalSocket);

    // Started; true once it watches.
    bool Start(const QStringList& args = {});
    // Waits until the output holds a line matching the pattern (multi-line).
    bool WaitForLine(const QString& pattern, int deadlineMs);
    void Signal(int signalNumber) { FRun.Signal(signalNumber); }
    bool Finish(int deadlineMs) { return FRun.Finish(deadlineMs); }
    int ExitCode() const { return FRun.ExitCode(); }
    QString Output() { return FRun.Output(); }
    int Count(const QString& pattern);
    // The records its event lines gave, in order: event "finished" or "recovered".
    std::vector<QJsonObject> Events(const QString& event);

    // The data folder the line keeps its records, log and pending work in.
    QString DataFolder() const;
    // The records file of a UTC day (today: the one being written), and the lines of every
    // day's file as objects, in the order of the days.
    QString RecordsFile(int daysFromToday = 0) const;
    std::vector<QJsonObject> Records() const;
    // The folders of line processes under the pending work.
    QStringList PendingFolders() const;
    // The line's log file.
    QString Log() const;

private:
    QString FDataHome;
    QString FJournal;
    ProgramRun FRun;
};

}  // namespace zel::test
