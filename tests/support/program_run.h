#pragma once
// One of the built programs run as a process by a test: its merged output read as it comes,
// signals sent to it, its end awaited with a deadline. A run that outlives its test is killed.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

#include "tests/support/paths.h"

namespace zel::test {

class ProgramRun {
public:
    ProgramRun() = default;
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // The environment is this process's with the additions; names in remove are taken out.
    bool Start(const QString& program, const QStringList& args, const QProcessEnvironment& additions = {},
               const QStringList& remove = {});
    // Reads output until text appears in it or the deadline passes.
    bool WaitForOutput(const QString& text, int deadlineMs);
    void Signal(int signalNumber);
    qint64 Pid() const;
    // Waits for the end; false when it did not come in time (the process is then killed).
    bool Finish(int deadlineMs);
    // The exit code of a normal end; -1 when it crashed or was killed by a signal.
    int ExitCode() const;
    QString Output();

private:
    void Drain();
    std::unique_ptr<QProcess> FProcess;
    QString FOutput;
};

// Starts, waits for the end and returns the exit code; output goes to *output.
int RunToEnd(const QString& program, const QStringList& args, const QProcessEnvironment& additions, int deadlineMs,
             QString* output, const QStringList& remove = {});

// The built updater as a production line runs it: unattended by its own --auto alone
// (ZEL_UNATTENDED is taken out), offscreen unless additions name a platform, its user data folder (and with it the chip
// updater it writes) below dataHome. Returns the exit code as RunToEnd does.
int RunUpdater(const QStringList& args, const QString& dataHome, int deadlineMs, QString* output,
               const QProcessEnvironment& additions = {});

// Whether any process still running has text in its command line.
bool AnyProcessWith(const QString& text);

}  // namespace zel::test
