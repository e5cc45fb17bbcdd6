/*
 * Runs a program to its end on a new pseudo-terminal and returns its output and exit code. The
 * argument and environment arrays are built first, then forkpty starts the child, and the parent
 * collects output while it watches for the child's end. A child that has not ended when the loop
 * stops is killed and reaped.
 */
#include "tests/support/terminal_run.h"

#include <QElapsedTimer>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zel::test {

namespace {

// What the child is handed, made before the fork: nothing is allocated after it.
struct Exec {
    std::vector<QByteArray> storage;
    std::vector<char*> argv, envp;
};

Exec ExecOf(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    Exec e;
    e.storage.push_back(program.toLocal8Bit());
    for (const QString& arg : args) e.storage.push_back(arg.toLocal8Bit());
    const std::size_t argc = e.storage.size();
    for (const QString& entry : env.toStringList()) e.storage.push_back(entry.toLocal8Bit());
    // Pointers are taken once storage is complete, and it must outlive them. With two arguments
    // argc is 3: entries 0 to 2 go to argv, the rest to envp.
    for (std::size_t i = 0; i < e.storage.size(); ++i) (i < argc ? e.argv : e.envp).push_back(e.storage[i].data());
    e.argv.push_back(nullptr);
    e.envp.push_back(nullptr);
    return e;
}

}  // namespace

TerminalRun RunOnTerminal(const QString& program, const QStringList& args, const QProcessEnvironment& additions,
                          const QStringList& remove, int deadlineMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(additions);
    // Removal comes last, so a name in both lists ends up unset.
    for (const QString& name : remove) env.remove(name);
    Exec exec = ExecOf(program, args, env);

    TerminalRun run;
    struct winsize size = {};
    size.ws_row = 40;
    size.ws_col = 120;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return run;
    if (pid == 0) {
        ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        ::_exit(127);
    }
    // Read until the terminal reports the far end closed (EIO) and the child has ended, or the
    // deadline passes.
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    bool ended = false;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready > 0) {
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) {
                run.output.append(buffer, static_cast<qsizetype>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            // EIO or end of file: no process holds the terminal any more.
            if (!ended) ended = ::waitpid(pid, &status, 0) == pid;
            break;
        }
        // The child's end does not stop the loop, as its last output may still be unread. It is
        // reaped once only; a second waitpid would fail.
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
        if (clock.elapsed() > deadlineMs) break;
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ::close(master);
        return run;
    }
    ::close(master);
    // A normal exit with 3 gives 3, death by a signal gives -1, and a program that execve could
    // not start gives 127.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace zel::test
