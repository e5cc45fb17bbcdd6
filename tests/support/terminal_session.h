#pragma once
// One of the built programs in the foreground of a pseudo-terminal of its own, as a person
// runs it at a terminal: keys typed there reach the terminal, so Ctrl-C is the terminal's
// SIGINT to its foreground process group, and a hang-up is the terminal closing.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace zel::test {

class TerminalSession {
public:
    TerminalSession() = default;
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // The environment is this process's with the additions; names in remove are taken out.
    bool Start(const QString& program, const QStringList& args, const QProcessEnvironment& additions,
               const QStringList& remove = {});
    // What was written to the terminal so far (read on each call).
    QByteArray Output();
    // Reads until text appears or the deadline passes.
    bool WaitForOutput(const QByteArray& text, int deadlineMs);
    // Types bytes at the terminal: "\x03" is Ctrl-C.
    bool Type(const QByteArray& bytes);
    // Closes the terminal's far end, as a closed terminal window does (the kernel's hang-up).
    void HangUp();
    // Waits for the end; false when it did not come in time (the process is then killed).
    bool Finish(int deadlineMs);
    // The exit code of a normal end; -1 when it was killed by a signal or has not ended.
    int ExitCode() const { return FExitCode; }
    pid_t Pid() const { return FPid; }

private:
    void Read(int waitMs);
    pid_t FPid = -1;
    int FMaster = -1;
    bool FEnded = false;
    int FExitCode = -1;
    QByteArray FOutput;
};

}  // namespace zel::test
