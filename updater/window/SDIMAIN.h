#pragma once
// The updater's main window: start-up, data folder, settings, log and the update command.
#include <QByteArray>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "platform/log/memo_log.h"
#include "platform/window/sound.h"
#include "updater/core/command_line.h"
#include "updater/core/link_settings.h"
#include "updater/core/run_report.h"
#include "updater/run/outcome.h"
#include "updater/core/time_left.h"
#include "updater/core/update_rules.h"
#include "ui_SDIMAIN.h"

class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class TResultPanel;
class TLinkDialogs;
namespace zel {
class UpdateSession;
}

// Where the program lives and where the user's data goes; tests give their own.
struct TAppPaths {
    QString programPath;     // the executable
    QString userDataFolder;  // holds the fallback data folder
    // Installed (its real path under the install prefix): the data folder is the one under
    // userDataFolder and the settings file lies under userConfigFolder, never beside the program.
    bool installed = false;
    QString userConfigFolder{};
    static TAppPaths Current();
    // The paths of the program at programPath, as this machine has them.
    static TAppPaths For(const QString& programPath);
    // The settings file ZELFWUpdate.ini of this layout.
    QString SettingsFile() const;
};

class TRXProgAppForm : public QMainWindow, public Ui::TRXProgAppForm {
    Q_OBJECT
public:
    explicit TRXProgAppForm(const zel::UpdaterCommandLine& options = {}, const TAppPaths& paths = TAppPaths::Current(),
                            QWidget* parent = nullptr);
    ~TRXProgAppForm() override;

    // A line that is not forced shows only with fDispDebugInfo; the memo is emptied at 1000 lines.
    void AddLog(const QString& text, int always);
    void AddLog(const zel::platform::TwoLanguageLine& line, int always);
    // false when the settings file could not be written (logged; the window still closes).
    bool SaveSettings();
    QString ReadVersionString() const;

    // Event handlers.
    void FormShow();
    void FormCloseQuery();
    void Timer1Timer();
    void FileExit1Execute();
    void MnClearClick();
    void TB_WriteClick();
    // "複数台書き込み...": the station window, with this window's port closed so that the
    // station's workers can open it.
    void MnStationClick();

    // The update (TB_WriteClick once a reader was found); returns when the outcome box has
    // gone. FUpdateOk tells how it went.
    void UpdateSequence();
    // The running update's chip updater, started and waited for until it ends; 0, or the system
    // error code when it could not be started (-1: no update runs).
    int RunAndWait(const QString& path, const QStringList& args);
    // --auto: the update right after detection, then the window closes with FAutoExitCode.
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

    // "ポートの選択..." (ファイル menu, shown only after no reader was found): the port
    // dialog and detection again; the update command comes back once a reader is found.
    void MnSelectPortClick();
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
    zel::Outcome FRunOutcome;
    QElapsedTimer FRunClock;
    // Completes the outcome with result, writes the report when --report asked for it and
    // says the verdict. Returns the exit code to end with: the outcome's, or what it becomes
    // when the report was lost.
    int FinishReport(const char* result);
    int WriteReportFile(const zel::RunReport& report);
    void ReportReaderFound();
    // The step a run is at now, for an interruption, the report and a watcher.
    void EnterStep(zel::UpdateStep step);
    zel::UpdateStep FFailedStep = zel::UpdateStep::Idle;  // where the last update stopped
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
    std::vector<std::string> Advise(std::vector<zel::AdviceAction> actions, bool bootMode);
    // "［再書込みモード］" at the end of the caption while the link is in rewrite mode.
    void ShowRewriteMarker();

    // Loads a dropped (or --image) .mot/.hex file as the firmware image.
    void FormDropFiles(const QString& fileName);

    // Controls that are not in the layout file.
    QTimer* Timer1;
    QMenu* PopupMenu1;
    // The whole update's bar and the time it still takes (「残り約N秒」), refreshed each second.
    QProgressBar* WholeGauge = nullptr;
    QLabel* TimeLeftLabel = nullptr;
    QTimer* FTimeLeftTimer = nullptr;

    // The plan of the running update and how far its step got (-1: no figure).
    zel::UpdatePlan FPlan;
    int FStepPercent = -1;
    QElapsedTimer FStepClock;
    int FShownSecondsLeft = -1;  // the figure shown last: it never goes up during an update
    void StartTimeLeft();
    void RefreshTimeLeft();
    void StopTimeLeft();
    void SetStepPercent(int percent);
    // The outcome of the last update, until the next one starts.
    TResultPanel* ResultPanel;

    QString FDataFolder;
    QString FIniFileName;
    QString FVersionDigits;
    int FFailStage = 0;
    bool FUpdateRunning = false;  // one update at a time
    bool FUpdateOk = false;       // the outcome of the last update
    int FAutoExitCode = zel::kExitNotAttempted;
    zel::UpdateStep FStep = zel::UpdateStep::Idle;  // where a run is, for an interruption
    // The update while it runs (it holds the chip updater while that runs).
    zel::UpdateSession* FSession = nullptr;
    QByteArray FImageText;       // the carried image text while starting up
    std::unique_ptr<zel::platform::WaveSound> FRingSound;
    std::unique_ptr<zel::platform::WaveSound> FAlarmSound;
    zel::UpdaterCommandLine FCommandLine;
    TAppPaths FPaths;
    // The link's port dialog and wait box.
    std::unique_ptr<TLinkDialogs> FLinkDialogs;

    // The log of SPTMemo, shared with the link; the display switches are held there, once.
    zel::platform::MemoLog FLog{nullptr, {}};

    TLinkSettings FSettings;
    // Settings of the window alone.
    int32_t fCpuProg = 1;
    int32_t ResWaitTime = 1500;
    int32_t& fDispDebugInfo = FLog.fDispDebugInfo;
    int32_t& fDispTxInfo = FLog.fDispTxInfo;
    int32_t& fDispRecInfo = FLog.fDispRecInfo;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void SetUpControls();
    void SetUpProgressControls();
    void SetUpLogControls();
    void PrepareDataFolder(const TAppPaths& paths);
    void WriteChipUpdater();
    void SetStartSettings();
    void OpenSounds();
    void CreateLink();
    void LoadCarriedImage();
    void ReleaseLink();
    void KeepStationItemReachable();
    // A close while the update runs: said on the status bar and in one log line, no box.
    void RefuseClose();
    // The port dialog (or the given port, unattended) and the verdict on what answered.
    void DetectReader(bool unattended);
    // After detection: the update command and "ポートの選択..." as the verdict allows.
    void ShowDetectionOutcome();
    bool FChoosingPortAgain = false;  // a cancelled dialog then leaves the window open
    bool FPortChoiceCancelled = false;

    bool FShown = false;
    bool FClosed = false;
};

// The values the settings file holds: the link's record and the window's own.
struct TUpdaterSettings {
    TLinkSettings link;
    int32_t fCpuProg = 1;
    int32_t ResWaitTime = 1500;
    int32_t fDispDebugInfo = 0;
    int32_t fDispTxInfo = 0;
    int32_t fDispRecInfo = 0;
};
// Writes the settings file, section "Option", the keys in their order; false (and error) when
// it could not be written.
bool WriteUpdaterSettings(const QString& iniFileName, const TUpdaterSettings& values, QString* error);

// The carried data (image, sounds, chip updater) is registered; call before the first use.
void InitCarriedResources();
// Writes the chip updater the program carries into the data folder (replacing what is there,
// through a file renamed into place); false when it could not.
bool WriteCarriedChipUpdater(const QString& dataFolder);

// The data folder rule: beside the program when a probe file can be created, written and
// deleted there; otherwise under the user's data folder; none (empty) when that is needed and
// there is none. note: the always-shown line that names the folder and, after a fallback, why
// the first choice failed.
QString ChooseDataFolder(const TAppPaths& paths, QString* note = nullptr);
