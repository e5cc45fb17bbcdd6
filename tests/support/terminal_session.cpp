/*
 * Keeps a program running on a pseudo-terminal so that a test can type to it, read it and hang up.
 * Start() forks the child; the other methods share the terminal descriptor, the collected output
 * and the flag that the child was reaped. Whichever of WaitForOutput() and Finish() sees the end
 * first records the exit code.
 */
#include "tests/support/terminal_session.h"

#include <QElapsedTimer>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace zel::test {

TerminalSession::~TerminalSession()
{
    // Once reaped, the process number may belong to another process, so FEnded must prevent the
    // kill. A failed fork leaves -1, which kill would take as every process it may signal.
    if (FPid > 0 && !FEnded) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    if (FMaster >= 0) ::close(FMaster);
}

bool TerminalSession::Start(const QString& program, const QStringList& args, const QProcessEnvironment& additions,
                            const QStringList& remove)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(additions);
    for (const QString& name : remove) env.remove(name);
    // Everything the child is handed is made before the fork: nothing is allocated after it.
    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString& arg : args) storage.push_back(arg.toLocal8Bit());
    const std::size_t argc = storage.size();
    for (const QString& entry : env.toStringList()) storage.push_back(entry.toLocal8Bit());
    std::vector<char*> argv, envp;
    for (std::size_t i = 0; i < storage.size(); ++i) (i < argc ? argv : envp).push_back(storage[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    struct winsize size = {};
    size.ws_row = 40;
    size.ws_col = 120;
    // forkpty makes the child a session leader with this terminal as its controlling terminal,
    // in the foreground: the terminal's line discipline turns Ctrl-C into its SIGINT.
    FPid = ::forkpty(&FMaster, nullptr, nullptr, &size);
    if (FPid < 0) return false;
    if (FPid == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // True means that the fork worked. If execve fails, the child ends with exit code 127.
    return true;
}

void TerminalSession::Read(int waitMs)
{
    if (FMaster < 0) return;
    pollfd p{FMaster, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(FMaster, buffer, sizeof buffer);
        if (got > 0) {
            FOutput.append(buffer, static_cast<qsizetype>(got));
            pollfd again{FMaster, POLLIN, 0};
            // The descriptor blocks, so each further read needs a poll first, or it would hang
            // once the terminal is drained.
            if (::poll(&again, 1, 0) > 0) continue;
        }
        return;
    }
}

QByteArray TerminalSession::Output()
{
    Read(0);
    return FOutput;
}

bool TerminalSession::WaitForOutput(const QByteArray& text, int deadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    // The search covers all output since the start, so text split over two reads is found, and
    // text that appeared earlier matches at once.
    while (!FOutput.contains(text)) {
        if (clock.elapsed() > deadlineMs) return false;
        Read(100);
        if (!FEnded && FPid > 0) {
            int status = 0;
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                FEnded = true;
                FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                // Output written just before the end may still wait in the terminal; it is fetched
                // before the answer is given.
                Read(0);
                return FOutput.contains(text);
            }
        }
    }
    return true;
}

bool TerminalSession::Type(const QByteArray& bytes)
{
    return FMaster >= 0 && ::write(FMaster, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
}

void TerminalSession::HangUp()
{
    if (FMaster < 0) return;
    ::close(FMaster);
    // Read(), Type() and the destructor test for -1 and leave the closed descriptor alone.
    FMaster = -1;
}

bool TerminalSession::Finish(int deadlineMs)
{
    if (FPid <= 0) return false;
    QElapsedTimer clock;
    clock.start();
    while (!FEnded) {
        int status = 0;
        const pid_t got = ::waitpid(FPid, &status, WNOHANG);
        if (got == FPid) {
            FEnded = true;
            FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (clock.elapsed() > deadlineMs) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
            FEnded = true;
            return false;
        }
        // The terminal must be read, or a program writing to it would block once it is full.
        Read(50);
    }
    Read(0);
    // True says that the process ended by itself or by a signal; ExitCode() tells which.
    return true;
}

}  // namespace zel::test
