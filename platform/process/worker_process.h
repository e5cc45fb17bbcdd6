#pragma once
// A program started to do one piece of work beside others (a station's reader), watched
// through the event loop: every line it writes (standard output and error together) comes
// as a signal, and so does its end. Never blocks.
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

class QProcess;

namespace zel::platform {

class WorkerProcess : public QObject {
    Q_OBJECT
public:
    explicit WorkerProcess(QObject* parent = nullptr);
    ~WorkerProcess() override;

    // The environment is this process's with the additions. The worker runs in a process
    // group of its own, so that signals from this process's terminal reach it only through
    // this process. On Linux the worker is ended (SIGTERM) if this process dies first. False
    // when it could not be started.
    bool Start(const QString& program, const QStringList& args, const QProcessEnvironment& additions);
    bool Running() const;
    qint64 Pid() const;
    // Asks it to end (SIGTERM); KillIfRunning ends it outright.
    void Terminate();
    // Passes a stop signal on to it (SIGINT, SIGTERM, SIGHUP), as the terminal would have.
    void Signal(int signalNumber);
    void KillIfRunning();

signals:
    void Line(const QString& line);
    // exitCode of a normal end; crashed when it was killed by a signal or could not start.
    void Ended(int exitCode, bool crashed);

private:
    void OnReadable();
    void OnFinished();

    std::unique_ptr<QProcess> FProcess;
    QByteArray FPartial;  // a line not yet ended
    bool FEnded = false;
};

}  // namespace zel::platform
