// The line window's behaviour: the runner started once the window is up, a row for every
// presence it reports, labels from the field or the row, the sounds of finished readers, the
// tally reset, the rewrite-mode action by hand, and a close that lets running updates end.
#include "updater/line/LineWin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "platform/files/installation.h"
#include "platform/log/log_mirror.h"
#include "platform/window/log_view.h"
#include "platform/window/message_service.h"
#include "platform/files/resources.h"
#include "platform/window/sound.h"
#include "platform/process/stop_signals.h"
#include "platform/log/two_language_line.h"
#include "updater/run/updater_start.h"
#include "updater/line/line_close.h"
#include "updater/line/line_preflight.h"
#include "updater/line/line_view.h"
#include "updater/run/report_json.h"

namespace {

// Running updates get this long to end once the line drains; then they are interrupted.
constexpr int kDrainLimitMs = 120 * 1000;
// Interrupted workers finish their step cleanly (the chip updater gets 10 s of its own); one
// that has not ended by then is killed so that the window can close.
constexpr int kInterruptLimitMs = 30000;
// How often a second stop signal is looked for while draining.
constexpr int kSignalLookMs = 100;
constexpr qsizetype kLinesKept = 5000;

}  // namespace

TLineWin::Options TLineWin::OptionsFrom(const zel::UpdaterCommandLine& commandLine, const QString& program)
{
    Options options;
    options.program = program;
    if (!commandLine.allPorts) {
        if (commandLine.port) options.ports.append(*commandLine.port);
        for (int port : commandLine.ports)
            if (!options.ports.contains(port)) options.ports.append(port);
    }
    options.imageFile = QString::fromStdString(commandLine.imageFile);
    options.expectVersions = commandLine.expectVersions;
    options.bps = commandLine.bps.value_or(0);
    options.debugLines = commandLine.debugLines;
    options.skipCurrent = commandLine.skipCurrent;
    options.recordsDays = commandLine.recordsDays;
    options.station = QString::fromStdString(commandLine.stationInstance);
    return options;
}

TLineWin::TLineWin(const Options& options, QWidget* parent) : QWidget(parent), FOptions(options)
{
    setWindowFlag(Qt::Window, true);
    InitCarriedResources();
    setupUi(this);
    setWindowTitle(LineWindowTitle(FOptions.ports));

    LineRunner::Options lineOptions;
    StationRunner::Options& runnerOptions = lineOptions.runner;
    runnerOptions.program = FOptions.program;
    runnerOptions.workFolder = FWorkFolder.Path();
    runnerOptions.imageFile = FOptions.imageFile;
    runnerOptions.expectVersions = FOptions.expectVersions;
    runnerOptions.bps = FOptions.bps;
    runnerOptions.debugLines = FOptions.debugLines;
    const zel::platform::Installation installation = zel::platform::Installation::Load();
    if (installation.Found()) runnerOptions.installation = installation.Source();
    lineOptions.ports = FOptions.ports;
    lineOptions.skipCurrent = FOptions.skipCurrent;
    lineOptions.dataFolder = DataFolder();
    lineOptions.station = FOptions.station;
    lineOptions.recordsDays = FOptions.recordsDays;
    // A port whose reader was left in boot mode waits for the person at the window: rewrite
    // mode or 「次のR/Wへ」 from its row.
    lineOptions.timing.bootLeftPauseMs = -1;
    FRunner = std::make_unique<LineRunner>(lineOptions);
    connect(FRunner.get(), &LineRunner::PresenceAdded, this, &TLineWin::OnPresenceAdded);
    connect(FRunner.get(), &LineRunner::PresenceChanged, this, &TLineWin::OnPresenceChanged);
    connect(FRunner.get(), &LineRunner::PresenceLine, this, &TLineWin::OnPresenceLine);
    connect(FRunner.get(), &LineRunner::ReaderFinished, this, &TLineWin::OnReaderFinished);
    connect(FRunner.get(), &LineRunner::Drained, this, &TLineWin::OnDrained);
    connect(FRunner.get(), &LineRunner::RecordsChanged, this, &TLineWin::ShowTally);
    // The log file keeps the line's events as the headless mode prints them.
    connect(FRunner.get(), &LineRunner::Event, this,
            [](const QString& line) { zel::platform::LogMirror::WriteToFileOnly(line); });

    FOkSound = std::make_unique<zel::platform::WaveSound>();
    FNgSound = std::make_unique<zel::platform::WaveSound>();
    FOkSound->Open(zel::platform::LoadResource(QStringLiteral("WAVE"), QStringLiteral("Sound_ring5")));
    FNgSound->Open(zel::platform::LoadResource(QStringLiteral("WAVE"), QStringLiteral("Sound_alarm1")));

    SetUpControls();
    ShowTally();
    ShowLabelTarget();
    UpdateButtons();
}

// The runner goes before the widgets its signals reach.
TLineWin::~TLineWin()
{
    if (FRunner) FRunner->disconnect(this);
    FRunner.reset();
}

void TLineWin::SetUpControls()
{
    SetUpTable();
    connect(BtRewrite, &QPushButton::clicked, this, &TLineWin::BtRewriteClick);
    connect(BtNextReader, &QPushButton::clicked, this, &TLineWin::BtNextReaderClick);
    connect(BtClearGone, &QPushButton::clicked, this, &TLineWin::BtClearGoneClick);
    connect(BtResetTally, &QPushButton::clicked, this, &TLineWin::BtResetTallyClick);
    connect(EdLabel, &QLineEdit::returnPressed, this, &TLineWin::ApplyLabelField);
    GridPresences->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(GridPresences, &QWidget::customContextMenuRequested, this, &TLineWin::ShowRowMenu);
    // A scanner types where the focus is: keys typed on the table go to the label field.
    GridPresences->installEventFilter(this);
    zel::platform::MakeLogReadable(MemoDetail);
    zel::platform::GiveLogMenu(MemoDetail, [this] { return LogFileOfSelectedRow(); });
    connect(GridPresences, &QTableWidget::itemSelectionChanged, this, [this] {
        ShowDetail();
        ShowLabelTarget();
        UpdateButtons();
    });
    connect(GridPresences, &QTableWidget::cellChanged, this, &TLineWin::OnItemChanged);

    FDrainLimit = new QTimer(this);
    FDrainLimit->setSingleShot(true);
    connect(FDrainLimit, &QTimer::timeout, this, [this] { StartInterrupt(FStopSignal); });
    FSignalLook = new QTimer(this);
    connect(FSignalLook, &QTimer::timeout, this, [this] {
        if (zel::platform::StopSignals::Caught() > FSignalsSeen) StartInterrupt(zel::platform::StopSignals::Last());
    });
    FInterruptLimit = new QTimer(this);
    FInterruptLimit->setSingleShot(true);
    // The runner kills what is still running when it goes, with the window.
    connect(FInterruptLimit, &QTimer::timeout, this, [this] {
        FDrained = true;
        close();
    });
    if (zel::platform::StopSignals* stop = zel::platform::StopSignals::Instance()) {
        connect(stop, &zel::platform::StopSignals::Received, this, [this](int signalNumber) {
            FStopSignal = signalNumber;
            FSignalsSeen = zel::platform::StopSignals::Caught();
            if (FRunner->Running())
                StartDrain();
            else
                close();
        });
    }
}

void TLineWin::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FShown) return;
    FShown = true;
    EdLabel->setFocus();
    // The workers leave the chip updater to the window, which writes it before the first one.
    if (!WriteCarriedChipUpdater(DataFolder()))
        zel::platform::LogMirror::Write(zel::platform::TwoLanguageLine{
            QStringLiteral("NG: CHIP書き込みアプリをデータフォルダに書き込めません"),
            QStringLiteral("NG: the chip updater could not be written into ") + DataFolder()});
    // The ports are watched once the window is on screen.
    QTimer::singleShot(0, this, [this] {
        FRunner->Start();
        ShowTally();
    });
}

QString TLineWin::DataFolder() const
{
    // The workers choose their data folder from their own program path.
    return ChooseDataFolder(TAppPaths::For(FOptions.program));
}

QString TLineWin::LogFileOfSelectedRow() const
{
    const int id = SelectedId();
    if (id < 0) return zel::platform::LogMirror::FilePath();
    return DataFolder() + QStringLiteral("/ZELFWUpdate-COM%1.log").arg(FRunner->Presence(id).port);
}

int TLineWin::RowOfId(int id) const
{
    for (std::size_t i = 0; i < FIds.size(); ++i)
        if (FIds[i] == id) return static_cast<int>(i);
    return -1;
}

QStringList TLineWin::LinesOf(int id) const
{
    const auto it = FLines.find(id);
    return it == FLines.end() ? QStringList() : it->second;
}

int TLineWin::LabelTargetId() const
{
    std::vector<const LinePresence*> shown;
    for (int id : FIds) shown.push_back(&FRunner->Presence(id));
    return LabelTarget(shown, SelectedId());
}

void TLineWin::OnPresenceAdded(int id)
{
    if (FRunner->Presence(id).cleared) return;
    AddRow(id);
    // A label typed before its reader was connected.
    if (!FPendingLabel.isEmpty() && TakesLabel(FRunner->Presence(id))) {
        const QString label = FPendingLabel;
        FPendingLabel.clear();
        FRunner->SetLabel(id, label);
        SetStatus(QStringLiteral("COM%1 にラベル「%2」を付けました").arg(FRunner->Presence(id).port).arg(label));
    }
    ShowTally();
    ShowLabelTarget();
    UpdateButtons();
}

void TLineWin::OnPresenceChanged(int id)
{
    const LinePresence& presence = FRunner->Presence(id);
    const int row = RowOfId(id);
    if (presence.cleared) {
        if (row >= 0) FillTable();
    } else if (row < 0) {
        AddRow(id);
    } else {
        ShowRow(row);
        // What the pane shows changes with the phase (the result, its cause and advice) and
        // the label, not with each figure of a running update.
        const QString shown = QStringLiteral("%1 %2 %3")
                                  .arg(static_cast<int>(presence.phase))
                                  .arg(presence.silentShown)
                                  .arg(presence.label.value_or(QString()));
        if (FDetailKeys[id] != shown) {
            FDetailKeys[id] = shown;
            if (row == SelectedRow()) ShowDetail();
        }
    }
    ShowTally();
    ShowLabelTarget();
    UpdateButtons();
    if (FDraining && !FDrained) ShowWaiting();
}

void TLineWin::OnPresenceLine(int id, const QString& line)
{
    QStringList& lines = FLines[id];
    lines.append(line);
    if (lines.size() > kLinesKept) lines.removeFirst();
    if (id == SelectedId()) MemoDetail->appendPlainText(line);
}

void TLineWin::OnReaderFinished(int, const QJsonObject& record)
{
    const QString result = record.value(QStringLiteral("result")).toString();
    if (result == QLatin1String(zel::kResultOk) || result == QLatin1String(zel::kResultCurrent)) {
        FSoundsPlayed << QStringLiteral("OK");
        FOkSound->Play();
    } else if (result == QLatin1String(zel::kResultNg)) {
        FSoundsPlayed << QStringLiteral("NG");
        FNgSound->Play();
    }
    ShowTally();
}

void TLineWin::ApplyLabelField()
{
    const QString text = EdLabel->text().trimmed();
    if (text.isEmpty()) return;
    const int id = LabelTargetId();
    if (id < 0) {
        FPendingLabel = text;
        EdLabel->clear();
        SetStatus(QStringLiteral("ラベル「%1」は次に接続するR/Wに付けます").arg(text));
        ShowLabelTarget();
        return;
    }
    const LinePresence& presence = FRunner->Presence(id);
    if (!TakesLabel(presence)) {
        // Its record is written: the text stays in the field, selected, for another row.
        EdLabel->selectAll();
        SetStatus(QStringLiteral("COM%1 の記録は書き込み済みです。ラベルは書き込みが終わる前に付けてください")
                      .arg(presence.port));
        return;
    }
    FRunner->SetLabel(id, text);
    EdLabel->clear();
    SetStatus(QStringLiteral("COM%1 にラベル「%2」を付けました").arg(presence.port).arg(text));
}

void TLineWin::BtRewriteClick()
{
    const int id = SelectedId();
    if (id < 0 || FDraining || !LineViewOf(FRunner->Presence(id), false).rewriteOffered) return;
    FRewriteRuns.insert(id);
    FRunner->Rewrite(id);
    // The runner starts it at once, or not at all (the reader's port has moved on).
    if (FRunner->Presence(id).phase != LinePresence::Phase::Running) FRewriteRuns.erase(id);
    UpdateButtons();
}

void TLineWin::BtNextReaderClick()
{
    const int id = SelectedId();
    if (id < 0 || FDraining || !FRunner->OffersNextReader(id)) return;
    FRunner->NextReader(id);
    SetStatus(QStringLiteral("COM%1 に次のR/Wをつないでください").arg(FRunner->Presence(id).port));
    UpdateButtons();
}

void TLineWin::BtClearGoneClick()
{
    FRunner->ClearGone();
    FillTable();
    UpdateButtons();
}

void TLineWin::BtResetTallyClick()
{
    zel::platform::MessageRequest request;
    request.kind = zel::platform::MsgKind::Confirmation;
    request.caption = QStringLiteral("集計リセット");
    request.text =
        QStringLiteral("集計を0に戻しますか？\n（記録ファイルにシフトの区切りを書きます。記録は消えません）");
    request.buttons = {zel::platform::MsgButton::Yes, zel::platform::MsgButton::No};
    request.defaultButton = zel::platform::MsgButton::No;
    if (zel::platform::MessageService::Show(request) != zel::platform::MsgButton::Yes) return;
    FRunner->ResetTally();
    ShowTally();
    SetStatus(QStringLiteral("集計をリセットしました"));
}

// The row's own actions, on the row the menu was asked for.
void TLineWin::ShowRowMenu(const QPoint& at)
{
    const int row = GridPresences->rowAt(at.y());
    if (row < 0) return;
    GridPresences->selectRow(row);
    QMenu menu(this);
    QAction* rewrite = menu.addAction(BtRewrite->text());
    rewrite->setEnabled(BtRewrite->isEnabled());
    connect(rewrite, &QAction::triggered, this, &TLineWin::BtRewriteClick);
    QAction* next = menu.addAction(BtNextReader->text());
    next->setEnabled(BtNextReader->isEnabled());
    connect(next, &QAction::triggered, this, &TLineWin::BtNextReaderClick);
    QAction* label = menu.addAction(QStringLiteral("ラベルを編集"));
    QTableWidgetItem* labelItem = GridPresences->item(row, 2);
    label->setEnabled(labelItem != nullptr && (labelItem->flags() & Qt::ItemIsEditable));
    connect(label, &QAction::triggered, this, [this, labelItem] { GridPresences->editItem(labelItem); });
    menu.exec(GridPresences->viewport()->mapToGlobal(at));
}

bool TLineWin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == GridPresences && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool typed = !key->text().isEmpty() && key->text().at(0).isPrint() &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typed) {
            EdLabel->setFocus();
            QCoreApplication::sendEvent(EdLabel, event);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TLineWin::SetStatus(const QString& text)
{
    STStatus->setText(text);
}

int TLineWin::ExitCode() const
{
    int code = zel::kExitUpdated;
    if (FInterrupted && FInterruptSignal != 0) {
        code = zel::kExitSignalBase + FInterruptSignal;
    } else {
        for (const zel::RunReport& report : FRunner->Reports())
            if (report.result == zel::kResultNg || report.result == zel::kResultInterrupted)
                code = zel::kExitUpdateFailed;
    }
    // A record still waiting when the window is asked for its exit code is not in the file.
    if (FRunner->RecordsLost() + FRunner->RecordsWaiting() > 0) code = zel::ExitCodeWithLostRecords(code);
    return code;
}

bool TLineWin::ConfirmDrain() const
{
    zel::platform::MessageRequest request;
    request.kind = zel::platform::MsgKind::Confirmation;
    request.caption = QStringLiteral("確認");
    request.text = QStringLiteral(
        "書き込み中のR/Wがあります。\n書き込みが終わってからウィンドウを閉じますか？\n"
        "（新しいR/Wは書き込みません。もう一度閉じると書き込みを中止します）");
    request.buttons = {zel::platform::MsgButton::Yes, zel::platform::MsgButton::No};
    request.defaultButton = zel::platform::MsgButton::No;
    return zel::platform::MessageService::Show(request) == zel::platform::MsgButton::Yes;
}

std::vector<zel::line::RunningRow> TLineWin::RunningRows() const
{
    std::vector<zel::line::RunningRow> rows;
    for (int id = 0; id < FRunner->Count(); ++id) {
        const LinePresence& p = FRunner->Presence(id);
        if (p.phase != LinePresence::Phase::Running && p.phase != LinePresence::Phase::Queued) continue;
        rows.push_back({p.port, p.label.value_or(QString()), p.reader != nullptr ? p.reader->stepKey : QString()});
    }
    return rows;
}

bool TLineWin::ConfirmInterrupt() const
{
    const std::vector<zel::line::RunningRow> rows = RunningRows();
    zel::platform::MessageRequest request;
    request.kind = zel::platform::MsgKind::Warning;
    request.caption = QStringLiteral("確認");
    request.text = zel::line::InterruptQuestion(rows);
    request.buttons = {zel::platform::MsgButton::Yes, zel::platform::MsgButton::No};
    request.defaultButton = zel::platform::MsgButton::No;
    return zel::platform::MessageService::Show(request) == zel::platform::MsgButton::Yes;
}

void TLineWin::StartDrain()
{
    if (FDraining) return;
    FDraining = true;
    FRunner->Drain();
    FDrainLimit->start(kDrainLimitMs);
    FSignalLook->start(kSignalLookMs);
    SetStatus(QStringLiteral(
        "書き込み中のR/Wが終わるのを待っています（新しいR/Wは書き込みません）。もう一度閉じると中止します"));
    ShowWaiting();
    UpdateButtons();
}

void TLineWin::StartInterrupt(int signalNumber)
{
    if (FInterrupted) return;
    FInterrupted = true;
    FInterruptSignal = signalNumber;
    FDraining = true;
    FDrainLimit->stop();
    FSignalLook->stop();
    zel::platform::LogMirror::Write(
        QStringLiteral("Line: running updates interrupted") +
        (signalNumber != 0 ? QStringLiteral(" (") + zel::platform::StopSignals::Name(signalNumber) + QLatin1Char(')')
                           : QString()));
    FRunner->Interrupt(signalNumber);
    FInterruptLimit->start(kInterruptLimitMs);
    SetStatus(QStringLiteral("書き込みを中止しています..."));
    ShowWaiting();
    UpdateButtons();
}

void TLineWin::OnDrained()
{
    FDrained = true;
    FDrainLimit->stop();
    FSignalLook->stop();
    FInterruptLimit->stop();
    // Updates a person interrupted (or the drain's limit did) leave readers to write again:
    // their rows stay on screen until the window is closed once more. A signal's end closes.
    if (FInterrupted && FInterruptSignal == 0) {
        // The first interrupted row's cause and advice in the pane below, unless one is chosen.
        if (SelectedRow() < 0) {
            for (int row = 0; row < RowCount(); ++row) {
                const StationReader* reader = FRunner->Presence(IdAt(row)).reader;
                if (reader != nullptr && reader->report.result == zel::kResultInterrupted) {
                    GridPresences->selectRow(row);
                    break;
                }
            }
        }
        ShowWaiting();
        SetStatus(QStringLiteral("書き込みを中止しました。もう一度閉じるとウィンドウを閉じます"));
        UpdateButtons();
        return;
    }
    // Not from inside the runner's own signal.
    QTimer::singleShot(0, this, &QWidget::close);
}

void TLineWin::closeEvent(QCloseEvent* event)
{
    if (FDrained || !FRunner->Running()) {
        FDrainLimit->stop();
        FSignalLook->stop();
        FInterruptLimit->stop();
        event->accept();
        return;
    }
    // The window goes once the running updates have ended.
    event->ignore();
    if (FInterrupted) return;  // they are being stopped: the window goes when they have
    if (FDraining) {
        // A close would cut the running updates off: it asks every time, naming them. They may
        // have ended while the question was open: then there is nothing left to interrupt.
        if (ConfirmInterrupt() && !FDrained && FRunner->Running()) StartInterrupt(FStopSignal);
    } else if (FStopSignal != 0 || ConfirmDrain()) {
        StartDrain();
    }
}

int RunLineWindow(const zel::UpdaterCommandLine& commandLine)
{
    QStringList problems;
    if (!LinePreflight(commandLine, &problems)) {
        for (const QString& text : problems) zel::platform::LogMirror::Write(text);
        zel::platform::MessageService::ShowOneButton(zel::platform::MsgKind::Error,
                                                     QStringLiteral("ZELFWUpdate - ライン"),
                                                     problems.join(QLatin1Char('\n')), zel::platform::MsgButton::Ok);
        return zel::kExitUpdateFailed;
    }
    TLineWin window(TLineWin::OptionsFrom(commandLine, QCoreApplication::applicationFilePath()));
    zel::platform::LogMirror::Open(window.DataFolder() + QStringLiteral("/ZELFWUpdate.log"));
    window.show();
    QApplication::exec();
    window.Runner().FinishRecords();
    const int code = window.ExitCode();
    zel::platform::LogMirror::WriteToFileOnly(QStringLiteral("Line: exit code %1").arg(code));
    int endCode = code;
    if (!commandLine.reportFile.empty()) {
        const LineRunner& line = window.Runner();
        ReportDocument document;
        document.image = line.Image().isEmpty() ? QStringLiteral("the carried image") : line.Image();
        document.imageCrc = line.ImageCrc();
        document.exitCode = code;
        document.readers = line.Reports();
        QStringList lines;
        if (!WriteReportDocument(QString::fromStdString(commandLine.reportFile), document, &lines)) {
            for (const QString& text : lines) zel::platform::LogMirror::Write(text);
            endCode = zel::ExitCodeWithLostReport(code);
        }
    }
    zel::platform::LogMirror::Close();
    return endCode;
}
