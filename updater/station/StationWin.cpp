// The station window's behaviour: rows for the listed ports, the workers that probe and
// update them, and a close that waits for the workers it stopped.
#include "updater/station/StationWin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "platform/files/files.h"
#include "platform/files/folders.h"
#include "platform/window/log_view.h"
#include "platform/files/installation.h"
#include "platform/log/log_mirror.h"
#include "platform/window/message_service.h"
#include "platform/serial/port_map.h"
#include "platform/process/stop_signals.h"
#include "updater/run/updater_start.h"
#include "updater/run/report_json.h"
#include "updater/station/station_view.h"

namespace {

// Workers asked to end finish their step cleanly (the chip updater gets 10 s of its own);
// one that has not ended by then is killed so that the window can close.
constexpr int kStopDeadlineMs = 30000;
// Counted for each row, not for the whole window; OnReaderLine drops the oldest line beyond it.
constexpr qsizetype kLinesKept = 5000;

// The ports as bare numbers: the first three characters of a name are cut off, so "COM12" gives
// 12. A name whose rest is not a number gives 0, as toInt does on failure.
QList<int> ListedPorts()
{
    QList<int> ports;
    for (const QString& name : zel::platform::ListComPorts()) ports.append(name.mid(3).toInt());
    return ports;
}

}  // namespace

TStationWin::Options TStationWin::OptionsFrom(const zel::UpdaterCommandLine& commandLine, const QString& program)
{
    Options options;
    options.program = program;
    options.rewriteMode = commandLine.rewriteMode;
    options.imageFile = QString::fromStdString(commandLine.imageFile);
    options.expectVersions = commandLine.expectVersions;
    // No bit rate on the command line becomes 0 here, so 0 stands for "not given" from this point
    // on.
    options.bps = commandLine.bps.value_or(0);
    options.debugLines = commandLine.debugLines;
    options.skipCurrent = commandLine.skipCurrent;
    return options;
}

// The order matters: setupUi creates the widgets that SetUpControls connects, and FRunnerOptions
// has to be complete before the first row is made, since MakeRow builds each runner from it. No
// port is touched here; that waits for the first showEvent.
TStationWin::TStationWin(const Options& options, QWidget* parent) : QWidget(parent), FOptions(options)
{
    // With a parent, a QWidget would otherwise be drawn inside it instead of as a window of its
    // own.
    setWindowFlag(Qt::Window, true);
    InitCarriedResources();
    setupUi(this);
    FRunnerOptions.program = FOptions.program;
    FRunnerOptions.workFolder = FWorkFolder.Path();
    FRunnerOptions.rewriteMode = FOptions.rewriteMode;
    FRunnerOptions.imageFile = FOptions.imageFile;
    FRunnerOptions.expectVersions = FOptions.expectVersions;
    FRunnerOptions.bps = FOptions.bps;
    FRunnerOptions.debugLines = FOptions.debugLines;
    FRunnerOptions.skipCurrent = FOptions.skipCurrent;
    const zel::platform::Installation installation = zel::platform::Installation::Load();
    if (installation.Found()) FRunnerOptions.installation = installation.Source();
    SetUpControls();
    ShowSummary();
    UpdateButtons();
}

TStationWin::~TStationWin() = default;

void TStationWin::SetUpControls()
{
    SetUpTable();
    connect(BtWriteAll, &QPushButton::clicked, this, &TStationWin::BtWriteAllClick);
    connect(BtRetry, &QPushButton::clicked, this, &TStationWin::BtRetryClick);
    connect(BtRewrite, &QPushButton::clicked, this, &TStationWin::BtRewriteClick);
    GridReaders->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(GridReaders, &QWidget::customContextMenuRequested, this, &TStationWin::ShowRowMenu);
    if (FOptions.rewriteMode) setWindowTitle(windowTitle() + QStringLiteral("［再書込みモード］"));
    connect(BtRefresh, &QPushButton::clicked, this, &TStationWin::BtRefreshClick);
    BtSaveReport = new QPushButton(QStringLiteral("結果を保存..."), this);
    BtSaveReport->setObjectName(QStringLiteral("BtSaveReport"));
    BtSaveReport->setToolTip(QStringLiteral("終了した書き込みの結果をJSONファイルに保存します"));
    ButtonLayout->insertWidget(ButtonLayout->indexOf(BtRefresh) + 1, BtSaveReport);
    connect(BtSaveReport, &QPushButton::clicked, this, &TStationWin::BtSaveReportClick);
    zel::platform::MakeLogReadable(MemoDetail);
    // A function rather than a fixed path, because the file depends on the row selected at the
    // time.
    zel::platform::GiveLogMenu(MemoDetail, [this] { return LogFileOfSelectedRow(); });
    connect(GridReaders, &QTableWidget::itemSelectionChanged, this, [this] {
        ShowDetail();
        UpdateButtons();
    });
    // Qt emits this for cells changed by code as well, not just for those the user edits.
    connect(GridReaders, &QTableWidget::cellChanged, this, &TStationWin::OnItemChanged);
    // Started by StopAndClose and stopped by closeEvent once nothing runs any more.
    FStopDeadline = new QTimer(this);
    FStopDeadline->setSingleShot(true);
    // The runners kill what is still running when they go.
    connect(FStopDeadline, &QTimer::timeout, this, [this] {
        // With no rows left Running() is false, so the close() below is accepted without a
        // question. The table is refilled in between so that it shows no row that FRows no longer
        // has.
        FRows.clear();
        FillTable(-1);
        close();
    });
    if (zel::platform::StopSignals* stop = zel::platform::StopSignals::Instance()) {
        connect(stop, &zel::platform::StopSignals::Received, this, [this](int signalNumber) {
            // Stored before anything is closed: a number other than 0 makes closeEvent skip its
            // question, goes to the workers through StopAll and decides the exit code of
            // RunStationWindow.
            FStopSignal = signalNumber;
            if (Running())
                StopAndClose();
            else
                close();
        });
    }
}

// Qt sends a show event each time the window is shown again, so FShown limits the automatic
// refresh to the first one.
void TStationWin::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FShown) return;
    FShown = true;
    // The ports are looked at once the window is on screen.
    QTimer::singleShot(0, this, &TStationWin::BtRefreshClick);
}

// Nothing is remembered between calls: each one applies the folder rule anew, which may create
// folders and tries a probe file. The result is empty when no folder can be named.
QString TStationWin::DataFolder() const
{
    // The workers choose their data folder from their own program path.
    return ChooseDataFolder(TAppPaths::For(FOptions.program));
}

// The workers leave the chip updater to the station, which writes it before the first one.
void TStationWin::WriteChipUpdaterOnce()
{
    if (FChipUpdaterWritten) return;
    // Set before the attempt, so a failure is logged once and not repeated at every row that
    // starts.
    FChipUpdaterWritten = true;
    if (!WriteCarriedChipUpdater(DataFolder()))
        zel::platform::LogMirror::Write(zel::platform::TwoLanguageLine{
            QStringLiteral("NG: CHIP書き込みアプリをデータフォルダに書き込めません"),
            QStringLiteral("NG: the chip updater could not be written into ") + DataFolder()});
}

// Each row has a runner of its own with a single port, which is why the reader index is 0
// throughout this window.
std::unique_ptr<TStationWin::TStationRow> TStationWin::MakeRow(int port)
{
    auto row = std::make_unique<TStationRow>();
    row->port = port;
    // In rewrite mode nothing is written but to the rows a person checked.
    row->checked = !FOptions.rewriteMode;
    row->runner = std::make_unique<StationRunner>(FRunnerOptions);
    row->runner->SetPorts({port}, true);
    StationRunner* runner = row->runner.get();
    // The handlers carry the port, not a row index or pointer: a refresh sorts and replaces FRows,
    // so an index taken now could later mean another reader. RowOfPort looks the row up when the
    // signal arrives.
    connect(runner, &StationRunner::ReaderChanged, this, [this, port] { OnReaderChanged(port); });
    connect(runner, &StationRunner::ReaderLine, this,
            [this, port](int, const QString& line) { OnReaderLine(port, line); });
    connect(runner, &StationRunner::ReaderEnded, this, [this, port] { OnReaderEnded(port); });
    return row;
}

// The port list anew: rows whose worker runs stay as they are, and so do rows whose update
// ended (their results stand until the next write); the others are probed again, which also
// finds readers plugged in since.
void TStationWin::BtRefreshClick()
{
    if (FClosing) return;
    // Remembered as a port, since the row numbers may shift below.
    const int selectedPort = SelectedPort();
    const QList<int> listed = ListedPorts();
    std::vector<std::unique_ptr<TStationRow>> rows;
    // Example: rows 3, 4 and 5 exist, 3 and 5 are listed. Row 4 stays if its worker runs or its
    // update ended; otherwise it is left behind in FRows and destroyed when the new list replaces
    // it. Rows that are kept also keep their check mark and lines.
    for (auto& row : FRows)
        if (row->runner->Running() || UpdateEnded(row->runner->Reader(0)) || listed.contains(row->port))
            rows.push_back(std::move(row));
    for (int port : listed) {
        // Keeps ports unique among the rows; RowOfPort relies on that, as it returns the first
        // match.
        const bool known = std::any_of(rows.begin(), rows.end(), [port](const auto& row) { return row->port == port; });
        if (!known) rows.push_back(MakeRow(port));
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a->port < b->port; });
    FRows = std::move(rows);
    FillTable(selectedPort);
    // A probe in rewrite mode sends boot-mode bytes (bit-rate matching zeros) to whatever
    // is on the port: rewrite mode lists the ports and probes none. A row that holds a
    // result keeps it until its next write.
    if (!FOptions.rewriteMode)
        for (auto& row : FRows)
            if (!row->runner->Running() && !UpdateEnded(row->runner->Reader(0))) StartRow(*row, false);
    ShowSummary();
    UpdateButtons();
}

void TStationWin::BtWriteAllClick()
{
    if (FClosing) return;
    for (auto& row : FRows) {
        if (!row->checked) continue;
        const StationReader& reader = row->runner->Reader(0);
        // A row that is updating or waiting for its update is left alone, so a second click does
        // not start it twice. One that is merely queued for a probe passes this test and gets
        // updateWanted below; OnReaderEnded then sees to its update.
        if (reader.state == StationReader::State::Updating ||
            (reader.state == StationReader::State::Queued && !reader.probeOnly))
            continue;
        if (row->runner->Running())
            row->updateWanted = true;  // its probe ends first
        else
            StartRow(*row, true);
    }
    UpdateButtons();
}

void TStationWin::BtRetryClick()
{
    StartSelectedRow(false);
}

// Asks for rewrite mode for this one start; FOptions.rewriteMode stays as it was.
void TStationWin::BtRewriteClick()
{
    StartSelectedRow(true);
}

void TStationWin::StartSelectedRow(bool rewriteMode)
{
    const int index = SelectedRow();
    // Unlike BtWriteAllClick, a busy row is not marked for later: the request is dropped. The
    // index is tested before it is cast, because -1 (no selection) would become a huge unsigned
    // value.
    if (FClosing || index < 0 || FRows[static_cast<std::size_t>(index)]->runner->Running()) return;
    StartRow(*FRows[static_cast<std::size_t>(index)], true, rewriteMode);
    UpdateButtons();
}

// The row's own actions, on the row the menu was asked for.
void TStationWin::ShowRowMenu(const QPoint& at)
{
    const int row = GridReaders->rowAt(at.y());
    if (row < 0) return;
    // Selected first, because both actions work on the selected row, and the selection change runs
    // UpdateButtons, whose button states are copied into the menu below.
    GridReaders->selectRow(row);
    QMenu menu(this);
    QAction* write = menu.addAction(BtRetry->text());
    QAction* rewrite = menu.addAction(BtRewrite->text());
    write->setEnabled(BtRetry->isEnabled());
    rewrite->setEnabled(BtRewrite->isEnabled());
    connect(write, &QAction::triggered, this, &TStationWin::BtRetryClick);
    connect(rewrite, &QAction::triggered, this, &TStationWin::BtRewriteClick);
    // Blocks until the menu closes. A worker may start or end meanwhile, so the copied states can
    // be out of date; StartSelectedRow checks again.
    menu.exec(GridReaders->viewport()->mapToGlobal(at));
}

// The row's runner must be idle; the callers check that. The old lines go first so that the detail
// shows this run alone, and updateWanted is cleared because this start settles any earlier
// request.
void TStationWin::StartRow(TStationRow& row, bool update, bool rewriteMode)
{
    WriteChipUpdaterOnce();
    row.lines.clear();
    row.updateWanted = false;
    if (update)
        row.runner->Update(0, rewriteMode);
    else
        row.runner->Probe(0);
    if (RowOfPort(row.port) == SelectedRow()) ShowDetail();
}

// The row now showing this port, or -1 when a refresh has dropped it; the signal handlers then
// ignore the event.
int TStationWin::RowOfPort(int port) const
{
    for (std::size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i]->port == port) return static_cast<int>(i);
    return -1;
}

// row must be an existing index. The reference belongs to the row's runner, so do not keep it
// across a refresh, which may destroy the row.
const StationReader& TStationWin::ReaderAt(int row) const
{
    return FRows[static_cast<std::size_t>(row)]->runner->Reader(0);
}

const QStringList& TStationWin::LinesOf(int row) const
{
    return FRows[static_cast<std::size_t>(row)]->lines;
}

bool TStationWin::RowChecked(int row) const
{
    return FRows[static_cast<std::size_t>(row)]->checked;
}

// False when there are no rows; the stop deadline relies on this to get the window closed.
bool TStationWin::Running() const
{
    return std::any_of(FRows.begin(), FRows.end(), [](const auto& row) { return row->runner->Running(); });
}

// Empty when no runner has a report yet, so a caller can tell "nothing to judge" from a real code.
std::optional<int> TStationWin::ExitCode() const
{
    std::vector<zel::RunReport> reports;
    for (const auto& row : FRows)
        for (const zel::RunReport& report : row->runner->Reports()) reports.push_back(report);
    if (reports.empty()) return std::nullopt;
    // The user chose every row, as ports named on the command line are.
    return zel::StationExitCode(reports, false);
}

void TStationWin::OnReaderChanged(int port)
{
    const int row = RowOfPort(port);
    if (row < 0) return;
    ShowRow(row);
    ShowSummary();
    UpdateButtons();
}

void TStationWin::OnReaderLine(int port, const QString& line)
{
    const int row = RowOfPort(port);
    if (row < 0) return;
    QStringList& lines = FRows[static_cast<std::size_t>(row)]->lines;
    lines.append(line);
    // Lines come one at a time, so removing one is enough: with 5000 kept, the new one makes 5001
    // and the oldest goes.
    if (lines.size() > kLinesKept) lines.removeFirst();
    if (row == SelectedRow()) MemoDetail->appendPlainText(line);
}

void TStationWin::OnReaderEnded(int port)
{
    const int index = RowOfPort(port);
    if (index < 0) return;
    TStationRow& row = *FRows[static_cast<std::size_t>(index)];
    const StationReader& reader = row.runner->Reader(0);
    // A probe merely sets the check mark, an update is logged. This comes before ShowRow so that
    // the row is drawn with its new mark.
    if (reader.probeOnly) {
        // Rows where a reader answered are the ones to write (rewrite mode probes nothing).
        if (!FOptions.rewriteMode) row.checked = reader.report.result == zel::kResultFound;
    } else {
        zel::platform::LogMirror::Write(QStringLiteral("Station: COM%1 %2 (%3 s)")
                                            .arg(port)
                                            .arg(QString::fromStdString(reader.report.result))
                                            .arg(reader.report.seconds, 0, 'f', 1));
    }
    ShowRow(index);
    if (index == SelectedRow()) ShowDetail();
    ShowSummary();
    UpdateButtons();
    // Not from inside the runner's own signal: starting a worker replaces the one that ended.
    if (row.updateWanted && !FClosing) QTimer::singleShot(0, this, [this, port] { StartWantedUpdate(port); });
    // Second half of the close begun by StopAndClose: when the last worker has ended, the window
    // is closed again, and this time closeEvent accepts. Posted for the same reason as above.
    if (FClosing && !Running()) QTimer::singleShot(0, this, &QWidget::close);
}

void TStationWin::StartWantedUpdate(int port)
{
    const int index = RowOfPort(port);
    if (index < 0 || FClosing) return;
    TStationRow& row = *FRows[static_cast<std::size_t>(index)];
    // Checked anew because time passed since the call was posted: the row may have been started by
    // hand, which clears updateWanted, or may be busy again.
    if (row.updateWanted && !row.runner->Running()) StartRow(row, true);
    UpdateButtons();
}

// Rows that were merely probed, or whose update has not ended, are left out. The document has room
// for one image, so the last row that names one supplies both the name and the CRC.
bool TStationWin::SaveReport(const QString& path, QString* error) const
{
    ReportDocument document;
    for (const auto& row : FRows) {
        const StationReader& reader = row->runner->Reader(0);
        if (!UpdateEnded(reader)) continue;
        document.readers.push_back(reader.report);
        if (!row->runner->Image().isEmpty()) {
            document.image = row->runner->Image();
            document.imageCrc = row->runner->ImageCrc();
        }
    }
    if (document.image.isEmpty()) document.image = QStringLiteral("the carried image");
    // Judged from the reports of all rows; with none at all the file says "not attempted".
    document.exitCode = ExitCode().value_or(zel::kExitNotAttempted);
    return zel::platform::WriteFileAtomically(path, ReportDocumentJson(document), error);
}

void TStationWin::BtSaveReportClick()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("結果を保存"), QStringLiteral("zel-station-report.json"), QStringLiteral("JSON (*.json)"));
    // An empty path means that the dialog was cancelled.
    if (path.isEmpty()) return;
    QString error;
    if (SaveReport(path, &error)) {
        zel::platform::LogMirror::Write(QStringLiteral("Station: report saved to ") + path);
        return;
    }
    zel::platform::MessageRequest request;
    request.kind = zel::platform::MsgKind::Error;
    request.caption = QStringLiteral("エラー");
    request.text = QStringLiteral("結果を保存できませんでした。\n%1\n%2").arg(path, error);
    request.buttons = {zel::platform::MsgButton::Ok};
    request.defaultButton = zel::platform::MsgButton::Ok;
    zel::platform::MessageService::Show(request);
}

void TStationWin::CentreOn(const QWidget& owner)
{
    QRect frame = geometry();
    frame.moveCenter(owner.frameGeometry().center());
    if (const QScreen* screen = owner.screen()) {
        const QRect room = screen->availableGeometry();
        // Keeps the window on the owner's screen. On a screen from 0 to 1919, a frame 800 wide may
        // start at 1119 at most, so a left edge of 1500 becomes 1119. If the frame is wider than
        // the screen, the upper bound would fall below the lower one, which std::clamp does not
        // allow; std::max then pins the window to the left edge. The next line does the same
        // vertically.
        frame.moveLeft(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height())));
    }
    move(frame.topLeft());
}

// With no row selected, the station's own log; otherwise the file for that port, such as
// ZELFWUpdate-COM7.log for port 7.
QString TStationWin::LogFileOfSelectedRow() const
{
    const int row = SelectedRow();
    if (row < 0) return zel::platform::LogMirror::FilePath();
    return DataFolder() + QStringLiteral("/ZELFWUpdate-COM%1.log").arg(FRows[static_cast<std::size_t>(row)]->port);
}

bool TStationWin::ConfirmStop() const
{
    zel::platform::MessageRequest request;
    request.kind = zel::platform::MsgKind::Confirmation;
    request.caption = QStringLiteral("確認");
    request.text = QStringLiteral("書き込み中のR/Wがあります。\n書き込みを中止してウィンドウを閉じますか？");
    request.buttons = {zel::platform::MsgButton::Yes, zel::platform::MsgButton::No};
    // No is the default, so a careless Enter does not interrupt a write.
    request.defaultButton = zel::platform::MsgButton::No;
    return zel::platform::MessageService::Show(request) == zel::platform::MsgButton::Yes;
}

// Asks the workers to stop and returns at once; the window closes later, from OnReaderEnded or
// from the deadline. FClosing is set first so that no refresh, click or wanted update starts
// another worker while the others end.
void TStationWin::StopAndClose()
{
    FClosing = true;
    for (auto& row : FRows) {
        row->updateWanted = false;
        // 0 when a person closed the window, otherwise the signal that was received.
        row->runner->StopAll(FStopSignal);
    }
    FStopDeadline->start(kStopDeadlineMs);
    ShowSummary();
    UpdateButtons();
}

void TStationWin::closeEvent(QCloseEvent* event)
{
    if (!Running()) {
        // Nothing is left to wait for, so the deadline must not fire on a window that has closed.
        FStopDeadline->stop();
        event->accept();
        return;
    }
    // The window goes once the workers it stopped have ended.
    event->ignore();
    // The question comes once at most per stop: after a signal it is skipped, and while already
    // closing, further attempts are just ignored until the workers end.
    if (!FClosing && (FStopSignal != 0 || ConfirmStop())) StopAndClose();
}

int RunStationWindow(const zel::UpdaterCommandLine& commandLine)
{
    TStationWin window(TStationWin::OptionsFrom(commandLine, QCoreApplication::applicationFilePath()));
    // Opened before the window is shown, because showing it starts the first refresh, whose
    // messages belong in this log.
    zel::platform::LogMirror::Open(window.DataFolder() + QStringLiteral("/ZELFWUpdate.log"));
    window.show();
    QApplication::exec();
    zel::platform::LogMirror::Close();
    // A stop by signal is reported as the base plus the signal number. Otherwise the result is 0,
    // whatever the rows came to; their results are in the window and in the saved report.
    return window.FStopSignal != 0 ? zel::kExitSignalBase + window.FStopSignal : 0;
}
