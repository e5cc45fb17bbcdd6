#pragma once
// One update of one reader, from the port opened for the update to the judgement on the
// versions it reports afterwards: program mode, boot set-up, ID check, erase, program, verify,
// restart, the chip updater and the versions. Every step runs only while all before
// succeeded. What happens is told to an observer; what it came to is written into the run's
// outcome as it happens, so that a stop in the middle still finds the versions and the cause
// there. It owns no widget.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <memory>

#include "updater/run/outcome.h"
#include "updater/run/run_request.h"
#include "updater/run/update_observer.h"

class TFlashWrRXCont;
namespace zel::platform {
class ChildProcess;
}

namespace zel {

// How this update goes, as the face worked it out before it started.
struct SessionSetup {
    bool programMode = true;       // the reader is switched to boot mode by its own frame (not rewrite mode)
    int resetWaitMs = 1500;        // the pause after program mode and after the restart
    QString chipUpdater;           // the chip updater to start after the ROM; empty: none
    bool skipChipUpdater = false;  // the preflight found its write not needed
    // The face shows no window: the chip updater runs its write without its own either.
    bool chipHeadless = false;
};

class UpdateSession {
public:
    // link: detected (or opened for rewrite mode) by the face; outcome: the run's, kept by the
    // face, which this session completes.
    UpdateSession(TFlashWrRXCont& link, UpdateObserver& observer, const RunRequest& request, const SessionSetup& setup,
                  Outcome& outcome);
    ~UpdateSession();
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    // The sequence; returns once the outcome box was answered. true: the update succeeded.
    bool Run();

    // Starts the chip updater and blocks until it ends; 0, or the system error code when it could
    // not be started.
    int RunAndWait(const QString& path, const QStringList& args);
    // A stop from outside: the chip updater, when it runs, ends its write and closes its port.
    void StopChipUpdater();

    // Where the run is, or where it stopped once Run returned.
    UpdateStep Step() const { return FStep; }
    // The stage of the failure advice (kFailNone when none applies).
    int FailStage() const { return FFailStage; }

private:
    void Log(const QString& text, int always = 1);
    void Log(const platform::TwoLanguageLine& line);
    // A line that says a failure: logged, and told to the observer as one.
    void SayFailure(const QString& line);
    void SayFailure(const platform::TwoLanguageLine& line);
    // A step failed: nothing more is sent, and the outcome box names the first cause.
    void Fail(const QString& cause);
    // The first cause named is the one the outcome box shows; a failed chip write names its
    // cause while the versions are still read.
    void NameCause(const QString& cause);
    void NameCause(const platform::TwoLanguageLine& cause);
    void Enter(UpdateStep step);
    void Step(UpdateStep step, const QString& text, const QString& title);
    uint8_t PortByte() const;

    void OpenConfirmation();
    void OpenPortForUpdate();
    void EnterProgramMode();
    void BootSetup();
    void IdCheck();
    void Erase();
    void Program();
    void Verify();
    void RestartAndReadRom();
    void RunChipUpdater();
    void ReadChipAndCompare();
    void ReadChipVersionAndCompare();
    void Succeeded();
    void Failed();
    void ChipUpdaterLine(const QByteArray& line);
    OutcomeBox Box(bool ok, const QString& text) const;

    TFlashWrRXCont& L;
    UpdateObserver& FObserver;
    RunRequest FRequest;
    SessionSetup FSetup;
    Outcome& FOutcome;
    SessionVersions FVersions;
    QElapsedTimer FClock;
    QString FCause;  // the outcome box's cause
    bool FResult = true;
    bool FChipWriteFailed = false;
    bool FRewriteMode = false;
    UpdateStep FStep = UpdateStep::Idle;
    int FFailStage = kFailNone;
    std::unique_ptr<platform::ChildProcess> FChipChild;
    int FChipExitCode = 0;
    bool FChipTimedOut = false;  // it ran past its limit and was ended
};

}  // namespace zel
