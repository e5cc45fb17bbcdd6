#pragma once
// A child program started, waited for in small steps, and its exit code.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class QProcess;

namespace zel::platform {

class ChildProcess {
public:
    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program with the environment of this process (ZEL_UNATTENDED included).
    bool Start(const QString& program, const QStringList& args, QString* error);
    bool Running();
    // Waits at most ms for the end; true when the child has ended.
    bool WaitStep(uint32_t ms);
    // The exit code once ended; -1 before, or when the child crashed.
    int ExitCode() const;
    // Best effort: asks the window system to raise the child's window; may do nothing.
    void BringToForeground();

private:
    std::unique_ptr<QProcess> FProcess;
};

}  // namespace zel::platform
