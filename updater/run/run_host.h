#pragma once
// What every face of the updater does around one run, without a widget: the start duties
// (data folder and its line, the chip updater written, the start settings, the sounds, the
// link and the image), detection, the preflight, the update session, the outcome with its
// report and verdict, a stop from outside, and the close duties (the settings file). The main
// window is one face of it and the console of --auto, --probe and a worker another; each
// shows what happens in its own way through the hooks below.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/log/memo_log.h"
#include "platform/window/sound.h"
#include "updater/core/command_line.h"
#include "updater/core/link_settings.h"
#include "updater/core/time_left.h"
#include "updater/core/update_rules.h"
#include "updater/run/outcome.h"
#include "updater/run/update_observer.h"
#include "updater/run/updater_start.h"

class QTimer;
class TFlashWrRXCont;

namespace zel {

class UpdateSession;

class RunHost {
public:
    RunHost(const UpdaterCommandLine& options, const TAppPaths& paths);
    virtual ~RunHost();
    RunHost(const RunHost&) = delete;
    RunHost& operator=(const RunHost&) = delete;

    // A line that is not forced shows only with fDispDebugInfo.
    void AddLog(const QString& text, int always);
    void AddLog(const platform::TwoLanguageLine& line, int always);
    // A line that says something failed: logged as AddLog does and, when shown, kept as the
    // failure said last (the English line of two), which a report takes as its cause unless the
    // failure named one of its own.
    void Failure(const QString& text, int always);
    void Failure(const platform::TwoLanguageLine& line, int always);
    // A failure the link or the session said.
    void FailureSaid(const QString& english) { FLastFailure = english; }
    QString FLastFailure;
    // false when the settings file could not be written (logged; the program still ends).
    bool SaveSettings();
    QString ReadVersionString() const;

    // The update once a reader was found; returns when the outcome box has gone. FUpdateOk
    // tells how it went.
    void UpdateSequence();
    // The running update's chip updater, started and waited for until it ends; 0, or the system
    // error code when it could not be started (-1: no update runs).
    int RunAndWait(const QString& path, const QStringList& args);
    // --auto and --probe: detection on the given port, then the update (or the verdict of a
    // probe); FAutoExitCode tells how it went and the face is closed.
    void RunUnattended();
    // --skip-current, right after detection: true when the reader already holds, in all 9
    // characters, the ROM and chip versions this update installs, so that nothing more is
    // sent to it (the report then has the versions it holds as the versions after). Logs why
    // the reader is or is not left as it is.
    bool ReaderIsCurrent();

    // Everything the update needs, checked before it may touch the reader: an image with
    // data and the installation values the run may use. chipInfoOk is unknown before
    // detection. Logs a line for each problem; true when there is none.
    bool Preflight(std::optional<bool> chipInfoOk);
    // At start: one box listing each installation value a normal update needs that is
    // missing or malformed, where the file was looked for and how it is installed (never a
    // value); unattended its text goes to standard error. The program goes on either way.
    void CheckInstallationAtStart();

    // The chip updater to start, or empty when the data folder holds none.
    QString ChipUpdaterPath() const;
    // After detection: whether the chip updater the update would start can run. When it cannot,
    // the update may still go on without it (FSkipChipUpdater) if the reader's chip already
    // reports, in all 9 characters, the chip version this update installs (never in rewrite
    // mode); otherwise the NG lines name the folder and the cause and this is false.
    bool ChipUpdaterReady(bool chipInfoOk);
    bool FSkipChipUpdater = false;

    // What this run came to: its report (--report, read by a station), its verdict line and
    // its exit code are derived from it.
    Outcome FRunOutcome;
    QElapsedTimer FRunClock;
    // Completes the outcome with result, writes the report when --report asked for it and
    // says the verdict. Returns the exit code to end with: the outcome's, or what it becomes
    // when the report was lost.
    int FinishReport(const char* result);
    int WriteReportFile(const RunReport& report);
    void ReportReaderFound();
    // The step a run is at now, for an interruption, the report and a watcher.
    void EnterStep(UpdateStep step);
    UpdateStep FFailedStep = UpdateStep::Idle;  // where the last update stopped
    bool FPreflightFailed = false;
    // Started by a station for one of its readers: the station wrote the chip updater into
    // the data folder and keeps the settings file; each worker has its own log.
    static bool IsWorker();

    // A request to end from outside (SIGTERM, SIGINT, SIGHUP): the chip updater is ended,
    // the port closed, the step and what to do next logged, the settings written, and the
    // program ends with 128 + the signal number.
    [[noreturn]] void Interrupt(int signalNumber);

    // The advice after actions: actions closed by the command that runs the update again from
    // where the reader was left (in rewrite mode when bootMode), with this run's --bps and
    // --image. Sets the outcome's advice and returns its lines.
    std::vector<std::string> Advise(std::vector<AdviceAction> actions, bool bootMode);

    // Loads a .mot/.hex file (dropped on the window, or --image) as the firmware image.
    void FormDropFiles(const QString& fileName);

    // The plan of the running update and how far its step got (-1: no figure).
    UpdatePlan FPlan;
    int FStepPercent = -1;
    QElapsedTimer FStepClock;
    int FShownSecondsLeft = -1;  // the figure shown last: it never goes up during an update
    int FWholePercent = 0;       // the whole update's figure shown last
    void StartTimeLeft();
    void RefreshTimeLeft();
    // The update's figures end: full when it went well (ok), else left where they stopped, with
    // no time left beside the result. Said when the outcome is shown, and again as the run ends.
    void StopTimeLeft(bool ok);
    void SetStepPercent(int percent);

    QString FDataFolder;
    QString FIniFileName;
    QString FVersionDigits;
    int FFailStage = 0;
    bool FUpdateRunning = false;  // one update at a time
    bool FUpdateOk = false;       // the outcome of the last update
    int FAutoExitCode = kExitNotAttempted;
    UpdateStep FStep = UpdateStep::Idle;  // where a run is, for an interruption
    // The update while it runs (it holds the chip updater while that runs).
    UpdateSession* FSession = nullptr;
    QByteArray FImageText;  // the carried image text while starting up
    std::unique_ptr<platform::WaveSound> FRingSound;
    std::unique_ptr<platform::WaveSound> FAlarmSound;
    UpdaterCommandLine FCommandLine;
    TAppPaths FPaths;

    // The log, shared with the link; the display switches are held there, once.
    platform::MemoLog FLog{nullptr, {}};

    TLinkSettings FSettings;
    // Settings of the program alone.
    int32_t fCpuProg = 1;
    int32_t ResWaitTime = 1500;
    int32_t& fDispDebugInfo = FLog.fDispDebugInfo;
    int32_t& fDispTxInfo = FLog.fDispTxInfo;
    int32_t& fDispRecInfo = FLog.fDispRecInfo;
    bool FClosed = false;

protected:
    // The start duties, in the order the program has always done them; the face calls it once
    // its log is in place.
    void StartUp();
    // What a face does once it is up: detection (and, unattended, the run). Returns false when
    // the run ended before detection (an unattended preflight that failed).
    void Begin();
    // The close duties: the settings file (not for a worker or a probe), the link and sounds
    // let go. Once only.
    void CloseDown();
    // Detection: the port dialog of the face (or the given port, unattended) and the verdict
    // on what answered.
    void DetectReader(bool unattended);
    bool FPortChoiceCancelled = false;
    void ReleaseLink();
    QObject* FOwnerObject = nullptr;
    std::unique_ptr<QTimer> FTimeLeftTimer;  // refreshes the time left each second during an update

    // ---- The face ------------------------------------------------------------------------
    // The object that owns the link (its QObject parent) and receives stop signals.
    virtual QObject* Owner() = 0;
    // The link exists: the face connects what it shows of it.
    virtual void LinkCreated(TFlashWrRXCont& link) = 0;
    // After detection: what the face offers next.
    virtual void DetectionShown() = 0;
    // The observer of one update.
    virtual std::unique_ptr<UpdateObserver> UpdateView() = 0;
    // An update starts (the last outcome goes) and has ended (the face is idle again).
    virtual void UpdateStarting() = 0;
    virtual void UpdateEnded() = 0;
    // The whole update's figure and the seconds it still takes; cleared: a failure takes no
    // more time.
    virtual void ShowTimeLeft(int wholePercent, int seconds) = 0;
    virtual void ClearTimeLeft() = 0;
    // The run is over: the face closes (and the program ends with FAutoExitCode).
    virtual void EndFace() = 0;

private:
    void PrepareDataFolder(const TAppPaths& paths);
    void WriteChipUpdater();
    void SetStartSettings();
    void OpenSounds();
    void CreateLink();
    void LoadCarriedImage();
};

// A face's observer of an update that shows nothing itself: the log lines go to the log, the
// steps to the host, the chip write's progress to the time left; boxes are not shown.
class HostLogView : public UpdateObserver {
public:
    explicit HostLogView(RunHost& host) : H(host) {}
    void StepEntered(UpdateStep step) override { H.EnterStep(step); }
    void LogLine(const QString& text, bool always) override { H.AddLog(text, always ? 1 : 0); }
    void LogLine(const platform::TwoLanguageLine& line, bool always) override { H.AddLog(line, always ? 1 : 0); }
    void ConfirmationOpened(bool, const QString&, const QString&) override {}
    void ConfirmationText(const QString&, const QString&) override {}
    void StepTitle(const QString&) override {}
    void ResultComing() override {}
    void PortSettingsRead(const TLinkSettings& settings) override { H.FSettings = settings; }
    void ChipWriteStarted(const QString&) override {}
    void ChipPercent(int percent) override
    {
        H.SetStepPercent(percent);
        H.RefreshTimeLeft();
    }
    void ShowOutcome(const OutcomeBox& box) override
    {
        if (box.ok && H.FRingSound) H.FRingSound->Play();
        if (!box.ok && H.FAlarmSound) H.FAlarmSound->Play();
    }
    void StopRequested(int signalNumber) override { H.Interrupt(signalNumber); }
    void FailureSaid(const QString& english) override { H.FailureSaid(english); }

protected:
    RunHost& H;
};

}  // namespace zel
