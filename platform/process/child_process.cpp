#include "platform/process/child_process.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <cerrno>

#ifdef Q_OS_LINUX
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#endif

namespace zel::platform {

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess()
{
    // The programs always wait for their child; one still running here is abandoned work.
    Stop(1000);
}

bool ChildProcess::Start(const QString& program, const QStringList& args, QString* error,
                         const QProcessEnvironment& additions, const std::vector<int>& keepOpen)
{
    if (FProcess && FProcess->state() != QProcess::NotRunning) {
        if (error) *error = QStringLiteral("a child process is still running");
        return false;
    }
    FProcess = std::make_unique<QProcess>();
    FProcess->setProgram(program);
    FProcess->setArguments(args);
    // The child's log lines belong in the same console as ours; its environment is ours
    // as it is now (qputenv changes included), so ZEL_UNATTENDED passes on.
    FProcess->setProcessChannelMode(FOnLine ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
    FPartial.clear();
    if (FOnLine) QObject::connect(FProcess.get(), &QProcess::readyReadStandardOutput, [this] { ReadLines(false); });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(additions);
    FProcess->setProcessEnvironment(environment);
#ifdef Q_OS_LINUX
    // Runs in the child between fork and exec: only async-signal-safe calls.
    FProcess->setChildProcessModifier([keepOpen] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        for (int fd : keepOpen) ::fcntl(fd, F_SETFD, 0);
    });
#endif
    FProcess->start(QIODevice::ReadWrite);
    FStartError = 0;
    if (!FProcess->waitForStarted()) {
        if (error) *error = FProcess->errorString();
        FStartError = QFileInfo::exists(program) ? EACCES : ENOENT;
        return false;
    }
    return true;
}

bool ChildProcess::Running()
{
    return FProcess && FProcess->state() != QProcess::NotRunning;
}

void ChildProcess::TakeOutputLines(std::function<void(const QByteArray&)> onLine)
{
    FOnLine = std::move(onLine);
}

void ChildProcess::ReadLines(bool atEnd)
{
    if (!FProcess || !FOnLine) return;
    FPartial += FProcess->readAllStandardOutput();
    qsizetype start = 0;
    for (qsizetype end = FPartial.indexOf('\n'); end >= 0; end = FPartial.indexOf('\n', start)) {
        QByteArray line = FPartial.mid(start, end - start);
        if (line.endsWith('\r')) line.chop(1);
        FOnLine(line);
        start = end + 1;
    }
    FPartial.remove(0, start);
    if (atEnd && !FPartial.isEmpty()) {
        FOnLine(FPartial);
        FPartial.clear();
    }
}

bool ChildProcess::WaitStep(uint32_t ms)
{
    if (!Running()) return true;
    FProcess->waitForFinished(static_cast<int>(ms));
    ReadLines(!Running());
    return !Running();
}

bool ChildProcess::WaitStepHandlingEvents(uint32_t ms)
{
    if (!Running()) return true;
    QEventLoop loop;
    QTimer step;
    step.setSingleShot(true);
    QObject::connect(&step, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(FProcess.get(), &QProcess::finished, &loop, &QEventLoop::quit);
    step.start(static_cast<int>(ms));
    // The finish may have come between the test above and the connection.
    if (Running()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    ReadLines(!Running());
    return !Running();
}

int ChildProcess::ExitCode() const
{
    if (!FProcess || FProcess->state() != QProcess::NotRunning || FProcess->exitStatus() != QProcess::NormalExit)
        return -1;
    if (FProcess->error() == QProcess::FailedToStart) return -1;
    return FProcess->exitCode();
}

void ChildProcess::Stop(uint32_t graceMs)
{
    if (!Running()) return;
    FProcess->terminate();
    if (FProcess->waitForFinished(static_cast<int>(graceMs))) return;
    FProcess->kill();
    FProcess->waitForFinished(1000);
}

void ChildProcess::BringToForeground()
{
    // Linux window systems do not let one program raise another's window; the child
    // raises its own main window when it shows it.
}

}  // namespace zel::platform
