#pragma once
// The station window: one row per serial port, each reader probed and updated by a worker
// of its own, its outcome in the system's large OK or NG, the advice on hover and in the
// pane below, and what the station came to in a line under the table.
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "platform/files/run_folder.h"
#include "updater/core/command_line.h"
#include "updater/workers/station_runner.h"
#include "ui_StationWin.h"

class QProgressBar;
class QPushButton;
class QTimer;

class TStationWin : public QWidget, public Ui::TStationWin {
    Q_OBJECT
public:
    struct Options {
        QString program;  // the worker: this updater (tests name the built one)
        bool rewriteMode = false;
        QString imageFile;                                    // empty: the carried image
        std::optional<zel::FirmwareVersions> expectVersions;  // --expect-versions with imageFile
        int bps = 0;                                          // --bps for every reader; 0: the default
        bool debugLines = false;
        bool skipCurrent = false;  // --skip-current: passed on to every update's worker
    };
    static Options OptionsFrom(const zel::UpdaterCommandLine& commandLine, const QString& program);

    explicit TStationWin(const Options& options, QWidget* parent = nullptr);
    ~TStationWin() override;

    // Button handlers.
    void BtWriteAllClick();
    void BtRetryClick();
    // The selected row alone, in rewrite mode ("boot"): a reader left without firmware.
    void BtRewriteClick();
    void BtRefreshClick();
    // "結果を保存...": the results asked for a file, then SaveReport.
    void BtSaveReportClick();
    // The report of the updates that ended, the same document as --report writes; false (and
    // error) when it could not be written.
    bool SaveReport(const QString& path, QString* error) const;
    // Placed over the middle of owner (kept on its screen).
    void CentreOn(const QWidget& owner);
    // The log file of the selected row's worker; the station's own with none selected.
    QString LogFileOfSelectedRow() const;

    int RowCount() const { return static_cast<int>(FRows.size()); }
    int RowOfPort(int port) const;
    const StationReader& ReaderAt(int row) const;
    // The lines the row's last worker logged.
    const QStringList& LinesOf(int row) const;
    bool RowChecked(int row) const;
    bool Running() const;
    // The exit code the command line would give for the updates that ended; nothing before
    // the first one ended.
    std::optional<int> ExitCode() const;
    // The data folder the workers find the chip updater in.
    QString DataFolder() const;
    // The signal that asked this window to end, 0 when none did.
    int FStopSignal = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct TStationRow {
        int port = 0;
        // A runner per row, so that rows can come and go while others run.
        std::unique_ptr<StationRunner> runner;
        bool checked = true;
        bool updateWanted = false;  // asked for while the row's probe still ran
        QStringList lines;
    };

    void SetUpControls();
    std::unique_ptr<TStationRow> MakeRow(int port);
    void StartRow(TStationRow& row, bool update, bool rewriteMode = false);
    void StartSelectedRow(bool rewriteMode);
    void ShowRowMenu(const QPoint& at);
    void WriteChipUpdaterOnce();
    void OnReaderChanged(int port);
    void OnReaderLine(int port, const QString& line);
    void OnReaderEnded(int port);
    void StartWantedUpdate(int port);
    bool ConfirmStop() const;
    void StopAndClose();

    // The table and the panes (StationWin_view.cpp).
    void SetUpTable();
    void FillTable(int selectedPort);
    void ShowRow(int row);
    void ShowDetail();
    void ShowSummary();
    void UpdateButtons();
    int SelectedRow() const;
    int SelectedPort() const;
    void OnItemChanged(int row, int column);

    Options FOptions;
    StationRunner::Options FRunnerOptions;
    zel::platform::RunFolder FWorkFolder;
    std::vector<std::unique_ptr<TStationRow>> FRows;  // in port order
    std::vector<QProgressBar*> FBars;                 // the progress cell of each row
    bool FShown = false;
    bool FChipUpdaterWritten = false;
    bool FClosing = false;
    bool FFilling = false;  // the table is being filled: its item changes are not the user's
    QTimer* FStopDeadline = nullptr;
    QPushButton* BtSaveReport = nullptr;
};

// ZELFWUpdate --station: the window on its own, until it is closed. Returns the program's
// exit code: 0, or 128 + the signal that ended it.
int RunStationWindow(const zel::UpdaterCommandLine& commandLine);
