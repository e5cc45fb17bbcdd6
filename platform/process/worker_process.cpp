/*
 * Runs a child program and reports on it through Qt signals: Start wires up a fresh QProcess,
 * OnReadable cuts the merged output into lines, and OnFinished hands out the remainder before
 * emitting Ended. An unfinished line waits in FPartial between reads, and FEnded lets only one of
 * the two ending routes report.
 */
#include "platform/process/worker_process.h"

#include <QProcess>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace zel::platform {

WorkerProcess::WorkerProcess(QObject* parent) : QObject(parent) {}

WorkerProcess::~WorkerProcess()
{
    if (FProcess && FProcess->state() != QProcess::NotRunning) {
        // Disconnected first so that waiting for the killed child emits no Line or Ended from an
        // object being destroyed.
        FProcess->disconnect(this);
        FProcess->kill();
        FProcess->waitForFinished(2000);
    }
}

bool WorkerProcess::Start(const QString& program, const QStringList& args, const QProcessEnvironment& additions)
{
    FProcess = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(additions);
    FProcess->setProcessEnvironment(environment);
    FProcess->setProcessChannelMode(QProcess::MergedChannels);
    FProcess->setProgram(program);
    FProcess->setArguments(args);
#ifdef Q_OS_LINUX
    // A process group of its own (its chip updater joins it): a terminal's Ctrl-C or hang-up
    // reaches the program that started it, which decides what the worker is told.
    FProcess->setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
#endif
    connect(FProcess.get(), &QProcess::readyReadStandardOutput, this, &WorkerProcess::OnReadable);
    connect(FProcess.get(), &QProcess::finished, this, &WorkerProcess::OnFinished);
    // A program that fails to start emits errorOccurred but not finished, so this route delivers
    // Ended for it.
    connect(FProcess.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) OnFinished();
    });
    // Reset before start(), because a failed start may already reach OnFinished inside start() or
    // waitForStarted().
    FEnded = false;
    FProcess->start();
    return FProcess->waitForStarted(10000);
}

bool WorkerProcess::Running() const
{
    return FProcess && FProcess->state() != QProcess::NotRunning;
}

qint64 WorkerProcess::Pid() const
{
    return FProcess ? FProcess->processId() : 0;
}

void WorkerProcess::Terminate()
{
    if (Running()) FProcess->terminate();
}

void WorkerProcess::Signal(int signalNumber)
{
#ifdef Q_OS_UNIX
    // The process id is checked because kill() with pid 0 would signal the caller's whole process
    // group.
    if (Running() && FProcess->processId() > 0) ::kill(static_cast<pid_t>(FProcess->processId()), signalNumber);
#else
    Q_UNUSED(signalNumber);
    Terminate();
#endif
}

void WorkerProcess::KillIfRunning()
{
    if (Running()) FProcess->kill();
}

void WorkerProcess::OnReadable()
{
    FPartial += FProcess->readAllStandardOutput();
    // With "ab\r\ncd" in the buffer, "ab" is emitted and "cd" stays until its newline or the end
    // of the process.
    for (qsizetype end = FPartial.indexOf('\n'); end >= 0; end = FPartial.indexOf('\n')) {
        QByteArray line = FPartial.left(end);
        FPartial.remove(0, end + 1);
        if (line.endsWith('\r')) line.chop(1);
        emit Line(QString::fromUtf8(line));
    }
}

void WorkerProcess::OnFinished()
{
    if (FEnded) return;
    FEnded = true;
    OnReadable();
    if (!FPartial.isEmpty()) {
        emit Line(QString::fromUtf8(FPartial));
        FPartial.clear();
    }
    const bool crashed = FProcess->error() == QProcess::FailedToStart || FProcess->exitStatus() != QProcess::NormalExit;
    emit Ended(crashed ? -1 : FProcess->exitCode(), crashed);
}

}  // namespace zel::platform
