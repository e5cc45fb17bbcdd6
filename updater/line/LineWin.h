#pragma once
// The line window: readers are updated as they are connected, one row each in the order they
// came (the newest in view), with the station's large blue OK and red NG, the label typed or
// scanned for each reader, the shift's tally, the OK and NG sounds, rows of readers that have
// gone kept greyed until cleared, the rewrite-mode action by hand where a run left a
// reader in boot mode or a device stays silent, and a lasting warning while records are not
// in the records file. The line runner does the work; the window
// shows and asks.
#include <QStringList>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/files/run_folder.h"
#include "updater/core/command_line.h"
#include "updater/line/line_close.h"
#include "updater/line/line_runner.h"
#include "ui_LineWin.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace zel::platform {
class WaveSound;
}

class TLineWin : public QWidget, public Ui::TLineWin {
    Q_OBJECT
public:
    struct Options {
        QString program;                                      // the worker: this updater (tests name the built one)
        QList<int> ports;                                     // empty: every port
        QString imageFile;                                    // empty: the carried image
        std::optional<zel::FirmwareVersions> expectVersions;  // --expect-versions with imageFile
        int bps = 0;                                          // --bps for every reader; 0: the default
        bool debugLines = false;
        bool skipCurrent = false;
        int recordsDays = 90;
        QString station;  // the station instance the records and the tally are kept under
    };
    static Options OptionsFrom(const zel::UpdaterCommandLine& commandLine, const QString& program);

    explicit TLineWin(const Options& options, QWidget* parent = nullptr);
    ~TLineWin() override;

    // Button handlers.
    void BtRewriteClick();
    // 「次のR/Wへ」: the reader a run left in boot mode is off the selected row's port; the port
    // is polled again and the next reader connected there is taken.
    void BtNextReaderClick();
    void BtClearGoneClick();
    // Asks once, then the tally starts again from a shift marker in the records file.
    void BtResetTallyClick();
    // The label field's text to the row it applies to (Enter in the field).
    void ApplyLabelField();

    LineRunner& Runner() { return *FRunner; }
    const LineRunner& Runner() const { return *FRunner; }
    // The rows shown, by presence id, in start order; -1 where the id has no row.
    int RowCount() const { return static_cast<int>(FIds.size()); }
    int RowOfId(int id) const;
    int IdAt(int row) const { return FIds[static_cast<std::size_t>(row)]; }
    // The lines the presence's worker logged.
    QStringList LinesOf(int id) const;
    // The row the label field gives its text to now; -1 for none.
    int LabelTargetId() const;
    // A label typed with no row to take it waits for the next reader connected.
    const QString& PendingLabel() const { return FPendingLabel; }
    // The sounds played so far, "OK" or "NG" each (what was asked of the sound device).
    const QStringList& SoundsPlayed() const { return FSoundsPlayed; }
    // The data folder the workers find the chip updater in and the records are kept in.
    QString DataFolder() const;
    QString LogFileOfSelectedRow() const;
    // The program's exit code for how the line ended: 128 + N when signal N had to interrupt
    // running updates; else 1 when a reader ended NG or interrupted; else 3 when records are
    // lost or still waiting; else 0.
    int ExitCode() const;
    // The signal that asked this window to end, 0 when none did.
    int FStopSignal = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetUpControls();
    void OnPresenceAdded(int id);
    void OnPresenceChanged(int id);
    void OnPresenceLine(int id, const QString& line);
    void OnReaderFinished(int id, const QJsonObject& record);
    void ShowRowMenu(const QPoint& at);
    bool ConfirmDrain() const;
    bool ConfirmInterrupt() const;
    // The readers being written or waiting for their turn, with their steps.
    std::vector<zel::line::RunningRow> RunningRows() const;
    void StartDrain();
    void StartInterrupt(int signalNumber);
    void OnDrained();
    void SetStatus(const QString& text);

    // The table, the panes and the tally (LineWin_view.cpp).
    void SetUpTable();
    void FillTable();
    void AddRow(int id);
    void ShowRow(int row);
    void ShowDetail();
    void ShowTally();
    void ShowLabelTarget();
    void UpdateButtons();
    // The notice over the table while the window waits for running updates to end.
    void ShowWaiting();
    // 「R/Wを接続してください（待機中）」 in an empty table.
    void ShowEmptyNote();
    int SelectedRow() const;
    int SelectedId() const;
    void OnItemChanged(int row, int column);

    Options FOptions;
    zel::platform::RunFolder FWorkFolder;
    std::unique_ptr<LineRunner> FRunner;
    std::vector<int> FIds;               // the presence shown in each row
    std::vector<QProgressBar*> FBars;    // the progress cell of each row
    std::map<int, QStringList> FLines;   // by presence id
    std::map<int, QString> FDetailKeys;  // what the detail pane last showed of each presence
    std::set<int> FRewriteRuns;          // presences whose last run was started in rewrite mode
    QString FPendingLabel;
    QLabel* FEmptyNote = nullptr;  // in the table's viewport
    QStringList FSoundsPlayed;
    std::unique_ptr<zel::platform::WaveSound> FOkSound;
    std::unique_ptr<zel::platform::WaveSound> FNgSound;
    bool FShown = false;
    bool FFilling = false;  // the table is being filled: its item changes are not the user's
    bool FDraining = false;
    bool FInterrupted = false;
    int FInterruptSignal = 0;
    bool FDrained = false;
    int FSignalsSeen = 0;
    QTimer* FDrainLimit = nullptr;      // running updates are interrupted after it
    QTimer* FSignalLook = nullptr;      // a second stop signal while draining
    QTimer* FInterruptLimit = nullptr;  // workers that outlast an interruption are killed
};

// ZELFWUpdate --station --watch: the window on its own, until it is closed. Returns the
// program's exit code (TLineWin::ExitCode).
int RunLineWindow(const zel::UpdaterCommandLine& commandLine);
