#pragma once
// The updater's main window: one face of a run (run_host.h), with its log, gauges, menus, the
// port dialog and the boxes of the update.
#include <QMainWindow>
#include <QString>
#include <memory>

#include "updater/run/run_host.h"
#include "updater/run/updater_start.h"
#include "ui_SDIMAIN.h"

class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class TResultPanel;
class TLinkDialogs;

class TRXProgAppForm : public QMainWindow, public Ui::TRXProgAppForm, public zel::RunHost {
    Q_OBJECT
public:
    explicit TRXProgAppForm(const zel::UpdaterCommandLine& options = {}, const TAppPaths& paths = TAppPaths::Current(),
                            QWidget* parent = nullptr);
    ~TRXProgAppForm() override;

    // Event handlers.
    void FormShow();
    void FormCloseQuery();
    void Timer1Timer();
    void FileExit1Execute();
    void MnClearClick();
    // The update command: the update once a reader was found, else the reason it cannot run.
    void TB_WriteClick();
    // "複数台書き込み...": the station window, with this window's port closed so that the
    // station's workers can open it.
    void MnStationClick();
    // "ポートの選択..." (ファイル menu, shown only after no reader was found): the port
    // dialog and detection again; the update command comes back once a reader is found.
    void MnSelectPortClick();

    // "［再書込みモード］" at the end of the caption while the link is in rewrite mode.
    void ShowRewriteMarker();
    // The log at its last line (a result was shown).
    void ScrollLogToEnd();

    // Controls that are not in the layout file.
    QTimer* Timer1;
    QMenu* PopupMenu1;
    // The whole update's bar and the time it still takes (「残り約N秒」), refreshed each second.
    QProgressBar* WholeGauge = nullptr;
    QLabel* TimeLeftLabel = nullptr;
    // The outcome of the last update, until the next one starts.
    TResultPanel* ResultPanel;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // The face of the run.
    QObject* Owner() override { return this; }
    void LinkCreated(TFlashWrRXCont& link) override;
    void DetectionShown() override;
    std::unique_ptr<zel::UpdateObserver> UpdateView() override;
    void UpdateStarting() override;
    void UpdateEnded() override;
    void ShowTimeLeft(int wholePercent, int seconds) override;
    void ClearTimeLeft() override;
    void EndFace() override;

private:
    void SetUpControls();
    void SetUpProgressControls();
    void SetUpLogControls();
    void KeepStationItemReachable();
    // A close while the update runs: said on the status bar and in one log line, no box.
    void RefuseClose();
    // After detection: the update command and "ポートの選択..." as the verdict allows.
    void ShowDetectionOutcome();
    bool FChoosingPortAgain = false;  // a cancelled dialog then leaves the window open
    bool FCloseRefused = false;       // the status bar says a close was refused during the update

    // The link's port dialog and wait box.
    std::unique_ptr<TLinkDialogs> FLinkDialogs;
    bool FShown = false;
};
