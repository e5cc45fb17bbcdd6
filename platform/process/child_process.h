#pragma once
// A child program started, waited for in small steps, and its exit code.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QProcess;

namespace zel::platform {

class ChildProcess {
public:
    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program with the environment of this process (ZEL_UNATTENDED included),
    // plus the given additions. On Linux the child is ended (SIGTERM) if this process dies
    // first, so that it never outlives its parent holding a port.
    // keepOpen: descriptors of this process the child inherits (all others are closed at
    // its start as they always are).
    bool Start(const QString& program, const QStringList& args, QString* error,
               const QProcessEnvironment& additions = {}, const std::vector<int>& keepOpen = {});
    bool Running();
    // Lines the child writes on standard output go to onLine, whole, instead of to this
    // process's standard output (its standard error still passes straight on). Set before Start.
    void TakeOutputLines(std::function<void(const QByteArray&)> onLine);
    // The system's error code for a start that failed (ENOENT: no such program, EACCES: it
    // cannot be run); 0 after a start that worked.
    int StartError() const { return FStartError; }
    // Waits at most ms for the end; true when the child has ended.
    bool WaitStep(uint32_t ms);
    // The same while this process goes on handling its events, except user input: its windows
    // are redrawn and answer the desktop, timers run, output lines come, and no click or key
    // reaches a control. True when the child has ended.
    bool WaitStepHandlingEvents(uint32_t ms);
    // The exit code once ended; -1 before, or when the child crashed or was killed.
    int ExitCode() const;
    // Asks the child to end (SIGTERM), lets it finish its own clean-up for up to graceMs,
    // then kills it. Returns at once when it is not running.
    void Stop(uint32_t graceMs);
    // Best effort: asks the window system to raise the child's window; may do nothing.
    void BringToForeground();

private:
    void ReadLines(bool atEnd);

    std::unique_ptr<QProcess> FProcess;
    int FStartError = 0;
    std::function<void(const QByteArray&)> FOnLine;
    QByteArray FPartial;  // a line not yet ended
};

}  // namespace zel::platform
