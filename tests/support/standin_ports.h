#pragma once
// Several reader stand-ins in one ports folder, as a station sees them: ZEL_COM_DIR names the
// folder and ZEL_INSTALLATION an installation file of test values while the object lives.
// Each stand-in is a process of its own that ends with the test.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scoped_env.h"

namespace zel::test {

class StandInPorts {
public:
    StandInPorts();
    ~StandInPorts();
    StandInPorts(const StandInPorts&) = delete;
    StandInPorts& operator=(const StandInPorts&) = delete;

    // Starts a stand-in with these flags on the next free comN; its COM number, or 0 when it
    // did not come up (LastError() says why).
    int Start(const QStringList& flags = {});
    // Ends the stand-in on this COM number (SIGTERM) and returns the state it wrote, an empty
    // object when there is none (LastError() says why). Its link goes with it, as an unplugged
    // adapter's device does, and the next Start() may take the number again.
    QJsonObject Stop(int comNumber);
    // Sends a signal to the stand-in on this COM number (SIGUSR1 connects or disconnects the
    // reader of one started with --disconnected); false when none runs there.
    bool Signal(int comNumber, int signalNumber);
    // The state of the running stand-in on this COM number as it is now (SIGUSR2, then its
    // state file read once it was written anew); an empty object when there is none in time.
    QJsonObject Snapshot(int comNumber);

    QString Root() const { return FRoot.path(); }
    QString ComDir() const { return FRoot.path() + QStringLiteral("/ports"); }
    QString InstallationPath() const { return FRoot.path() + QStringLiteral("/installation.ini"); }
    const QString& LastError() const { return FError; }

private:
    struct StandIn {
        int comNumber = 0;
        QString statePath;
        std::unique_ptr<ProgramRun> run;
    };
    QTemporaryDir FRoot;
    std::unique_ptr<ScopedEnv> FComDirEnv;
    std::unique_ptr<ScopedEnv> FInstallationEnv;
    std::vector<StandIn> FStandIns;
    QString FError;
};

}  // namespace zel::test
