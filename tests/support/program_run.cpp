/*
 * Starts a child program with a changed environment and collects its output and exit code. Start
 * creates the process; WaitForOutput and Finish let it run on while Drain moves what arrived into
 * FOutput, which keeps growing so that later searches see earlier text. RunToEnd joins these steps
 * for a program that ends by itself, and RunUpdater adds the updater's own settings to that.
 */
#include "tests/support/program_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <csignal>

namespace zel::test {

// A test that leaves early does not leave its program running behind it.
ProgramRun::~ProgramRun()
{
    if (FProcess && FProcess->state() != QProcess::NotRunning) {
        FProcess->kill();
        FProcess->waitForFinished(5000);
    }
}

bool ProgramRun::Start(const QString& program, const QStringList& args, const QProcessEnvironment& additions,
                       const QStringList& remove)
{
    FProcess = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(additions);
    // Removal comes after the additions, so a name in both is absent for the program.
    for (const QString& name : remove) env.remove(name);
    FProcess->setProcessEnvironment(env);
    FProcess->setProcessChannelMode(QProcess::MergedChannels);
    FProcess->start(program, args);
    return FProcess->waitForStarted(10000);
}

void ProgramRun::Drain()
{
    if (FProcess) FOutput += QString::fromUtf8(FProcess->readAll());
}

// Needs an earlier Start. Text that arrived before the call counts, and the wait ends early when
// the program has ended without printing it.
bool ProgramRun::WaitForOutput(const QString& text, int deadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        Drain();
        if (FOutput.contains(text)) return true;
        const qint64 left = deadlineMs - clock.elapsed();
        if (left <= 0 || FProcess->state() == QProcess::NotRunning) return false;
        // Waits in slices of at most 200 ms, so the program's end and the deadline are looked at
        // again: with 50 ms left it waits 50.
        FProcess->waitForReadyRead(static_cast<int>(std::min<qint64>(left, 200)));
    }
}

void ProgramRun::Signal(int signalNumber)
{
    // The test on the pid matters: kill with pid 0 would signal the test's own process group.
    if (Pid() > 0) ::kill(static_cast<pid_t>(Pid()), signalNumber);
}

qint64 ProgramRun::Pid() const
{
    return FProcess ? FProcess->processId() : 0;
}

bool ProgramRun::Finish(int deadlineMs)
{
    if (!FProcess) return false;
    const bool ended = FProcess->waitForFinished(deadlineMs);
    if (!ended) {
        FProcess->kill();
        FProcess->waitForFinished(5000);
    }
    // Drained after the end, so the program's last words are kept, even when it had to be killed.
    Drain();
    return ended;
}

int ProgramRun::ExitCode() const
{
    // -1 stands for not started, still running or ended by a crash or signal.
    if (!FProcess || FProcess->state() != QProcess::NotRunning || FProcess->exitStatus() != QProcess::NormalExit)
        return -1;
    return FProcess->exitCode();
}

QString ProgramRun::Output()
{
    Drain();
    return FOutput;
}

// -1 also covers a failed start, which leaves *output untouched, and an overrun deadline, where
// the output so far is still handed over.
int RunToEnd(const QString& program, const QStringList& args, const QProcessEnvironment& additions, int deadlineMs,
             QString* output, const QStringList& remove)
{
    ProgramRun run;
    if (!run.Start(program, args, additions, remove)) return -1;
    const bool ended = run.Finish(deadlineMs);
    if (output) *output = run.Output();
    return ended ? run.ExitCode() : -1;
}

int RunUpdater(const QStringList& args, const QString& dataHome, int deadlineMs, QString* output,
               const QProcessEnvironment& additions)
{
    QProcessEnvironment env = additions;
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // A test that names a platform of its own keeps it.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // ZEL_UNATTENDED is removed even when additions sets it.
    return RunToEnd(BuiltProgram(QStringLiteral("ZELFWUpdate")), args, env, deadlineMs, output,
                    {QStringLiteral("ZEL_UNATTENDED")});
}

bool AnyProcessWith(const QString& text)
{
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric) continue;
        QFile cmdline(proc.filePath(pid + QStringLiteral("/cmdline")));
        // A process may end between the listing and the opening; it is passed over.
        if (!cmdline.open(QIODevice::ReadOnly)) continue;
        QByteArray text8 = cmdline.readAll();
        // Arguments are separated by zero bytes; as spaces, a text such as "--auto --watch" can be
        // found across them.
        text8.replace('\0', ' ');
        if (QString::fromLocal8Bit(text8).contains(text)) return true;
    }
    return false;
}

}  // namespace zel::test
