/*
 * Runs one worker process per serial port and turns what each worker prints and leaves on disk
 * into a row and a report. A start goes from StartWorker through the start gate to LaunchWorker,
 * status lines come back through OnLine and RowWatch, and OnEnded settles the report. The
 * callbacks find their row by index into FReaders, so SetPorts must come first and the rows must
 * stay in place while a worker waits or runs. Rows that end without a worker of their own take the
 * shorter way through EndQueued or EndAsSameDevice, but send the same closing signals.
 */
#include "updater/workers/station_runner.h"

#include <QTimer>
#include <csignal>

#include "platform/serial/device_lock.h"
#include "platform/files/files.h"
#include "platform/log/log_mirror.h"
#include "platform/serial/port_map.h"
#include "updater/core/command_line.h"
#include "updater/core/advice.h"
#include "updater/core/update_rules.h"
#include "updater/run/report_json.h"
#include "updater/run/run_request.h"
#include "updater/run/status_events.h"

QString StepLabelOf(const QString& key)
{
    return QString::fromStdString(zel::StepLabelOfKey(key.toStdString()));
}

namespace {

// A row's worker watched: its row follows what the worker tells, and its log lines go on to
// whoever shows them.
class RowWatch final : public zel::StatusObserver {
public:
    RowWatch(StationRunner& runner, int index, StationReader& row) : FRunner(runner), FIndex(index), FRow(row) {}

    void StepEntered(const QString& key) override
    {
        FRow.stepKey = key;
        FRow.stepLabel = StepLabelOf(key);
        // The percentage belongs to the step just left, so it goes back to -1 (not told).
        // FRow.whole spans all the steps and is kept.
        FRow.percent = -1;
    }
    void StepPercent(int percent) override { FRow.percent = percent; }
    void WholePercent(int percent) override { FRow.whole = percent; }
    void SecondsLeft(int seconds) override { FRow.secondsLeft = seconds; }
    void ReaderFound(const QString& model) override
    {
        FRow.model = model;
        // Its detection is done: the next worker may start.
        StartGate::Instance().Detected(FRow.startTicket);
    }
    void VersionRead(zel::WatchedVersion which, const QString& version) override
    {
        switch (which) {
            case zel::WatchedVersion::RomBefore:
                FRow.romBefore = version;
                break;
            case zel::WatchedVersion::ChipBefore:
                FRow.chipBefore = version;
                break;
            case zel::WatchedVersion::RomAfter:
                FRow.romAfter = version;
                break;
            case zel::WatchedVersion::ChipAfter:
                FRow.chipAfter = version;
                break;
        }
    }
    // Each cause replaces the one before. OnEnded copies the last one into the report, so this
    // text outlives the line that brought it.
    void CauseSaid(const QString& japanese) override { FRow.causeJapanese = japanese; }
    void LogLine(const QString& line) override { emit FRunner.ReaderLine(FIndex, line); }

private:
    StationRunner& FRunner;
    const int FIndex;
    StationReader& FRow;
};

}  // namespace

StationRunner::StationRunner(Options options, QObject* parent) : QObject(parent), FOptions(std::move(options)) {}

// Withdrawing the ticket keeps the gate, which is shared by the process, from calling a lambda
// that holds a dead runner. Workers still running are killed here, not asked to end as in StopAll.
StationRunner::~StationRunner()
{
    for (auto& reader : FReaders) {
        if (reader->startTicket != 0) StartGate::Instance().Withdraw(reader->startTicket);
        if (reader->worker) reader->worker->KillIfRunning();
    }
}

void StationRunner::SetPorts(const QList<int>& ports, bool named)
{
    // Tickets go back before the rows do: a waiting turn holds only a row index, and after the
    // clear it would start a worker on whichever new row has that index, or reach past the end.
    for (const auto& reader : FReaders)
        if (reader->startTicket != 0) StartGate::Instance().Withdraw(reader->startTicket);
    FReaders.clear();
    for (int port : ports) {
        auto reader = std::make_unique<StationReader>();
        reader->port = port;
        reader->named = named;
        reader->device = zel::platform::DescribePort(QStringLiteral("COM%1").arg(port));
        // The resolved path is what tells one device from another: EndAsSameDevice compares it, so
        // two COM names that lead to the same device are recognised although their port numbers
        // differ.
        reader->devicePath = zel::platform::ResolvedDeviceOfName(QStringLiteral("COM%1").arg(port));
        reader->report.port = port;
        FReaders.push_back(std::move(reader));
    }
}

// Gives -1 for a port without a row. If a port was listed twice, the first row is the one found.
int StationRunner::IndexOf(int port) const
{
    for (std::size_t i = 0; i < FReaders.size(); ++i)
        if (FReaders[i]->port == port) return static_cast<int>(i);
    return -1;
}

// The name depends on the port alone, for example workFolder + "/COM5.json", so a second run on
// the same port uses the same file. LaunchWorker removes the old one for that reason.
QString StationRunner::ReportPath(int port) const
{
    return FOptions.workFolder + QStringLiteral("/COM%1.json").arg(port);
}

// Returns without waiting for the worker; the outcome arrives by ReaderEnded. That signal can come
// before this call returns, as when the row turns out to be a second name of an earlier row's
// device.
void StationRunner::Probe(int index)
{
    StartWorker(index, true);
}

void StationRunner::Update(int index, bool rewriteMode)
{
    StartWorker(index, false, rewriteMode);
}

bool StationRunner::Running() const
{
    // A queued row counts as running although it has no process yet. Without that, AllEnded would
    // be sent while workers still waited for their turn.
    for (const auto& reader : FReaders)
        if (reader->state == StationReader::State::Queued || (reader->worker && reader->worker->Running())) return true;
    return false;
}

void StationRunner::StopAll(int signalNumber)
{
    for (std::size_t i = 0; i < FReaders.size(); ++i) {
        StationReader& r = *FReaders[i];
        // Queued is tested first because such a row has no process of this run to signal; its
        // r.worker is null or left from an earlier run. With two queued rows, ending the first
        // still leaves Running() true, so AllEnded comes with the second.
        if (r.state == StationReader::State::Queued)
            EndQueued(static_cast<int>(i));
        else if (r.worker && r.worker->Running()) {
            // Set before the signal goes out, because OnEnded reads it to tell an interrupted
            // worker from one that failed by itself. StartWorker clears it for the next run.
            r.stopAsked = true;
            if (signalNumber > 0)
                r.worker->Signal(signalNumber);
            else
                r.worker->Terminate();
        }
    }
}

void StationRunner::EndQueued(int index)
{
    StationReader& r = *FReaders[static_cast<std::size_t>(index)];
    // The place at the gate is given up before the row is marked Done; otherwise its turn could
    // still come and launch a worker for a row already reported as stopped.
    StartGate::Instance().Withdraw(r.startTicket);
    r.startTicket = 0;
    r.report = zel::RunReport{};
    r.report.port = r.port;
    r.report.device = r.devicePath.toStdString();
    r.report.result = zel::kResultInterrupted;
    r.report.exitCode = zel::kExitNotAttempted;
    r.report.cause = "NG: stopped before its worker started: nothing was sent to the reader";
    r.report.causeJapanese = "NG: 書き込みプロセスの開始前に中止しました: R/Wには何も送っていません";
    r.causeJapanese = QString::fromStdString(r.report.causeJapanese);
    // Done must be set before the signals: receivers may ask for Reports(), and Running() below
    // would otherwise still count this row as queued and hold back AllEnded.
    r.state = StationReader::State::Done;
    emit ReaderLine(index, r.causeJapanese);
    emit ReaderLine(index, QString::fromStdString(r.report.cause));
    emit ReaderChanged(index);
    emit ReaderEnded(index);
    if (!Running()) emit AllEnded();
}

std::vector<zel::RunReport> StationRunner::Reports() const
{
    std::vector<zel::RunReport> reports;
    // Probes are left out, as they update nothing. Rows that ended before a worker started,
    // stopped in the queue or refused as the same device, are included with their "not attempted"
    // exit code.
    for (const auto& reader : FReaders)
        if (reader->state == StationReader::State::Done && !reader->probeOnly) reports.push_back(reader->report);
    return reports;
}

void StationRunner::StartWorker(int index, bool probeOnly, bool rewriteMode)
{
    StationReader& r = *FReaders[static_cast<std::size_t>(index)];
    // A second start on a busy row is dropped without a signal. This also guarantees that
    // LaunchWorker, which replaces r.worker, does not destroy a process that is still at work.
    if (r.state == StationReader::State::Queued || (r.worker && r.worker->Running())) return;
    r.state = StationReader::State::Queued;
    r.probeOnly = probeOnly;
    r.stopAsked = false;
    // The station's own setting reaches probes too, while a request for this row alone counts only
    // for an update.
    r.rewriteMode = FOptions.rewriteMode || (rewriteMode && !probeOnly);
    r.stepKey.clear();
    r.causeJapanese.clear();
    r.stepLabel.clear();
    r.percent = -1;
    r.whole = -1;
    r.secondsLeft = -1;
    // Only the versions after the update are cleared. The model and the versions before it stay
    // from an earlier probe until the new worker tells them again or its report replaces them.
    r.romAfter.clear();
    r.chipAfter.clear();
    // Emptying the report also empties its cause, and OnEnded relies on that: a cause found there
    // before the report file is read can only have come from the deadline.
    r.report = zel::RunReport{};
    r.report.port = r.port;
    r.clock.start();
    if (EndAsSameDevice(index)) return;
    // Its turn may come at once, before Request returns: the ticket is the turn's.
    r.startTicket = StartGate::Instance().Request([this, index](const StartGate::Turn& turn) {
        FReaders[static_cast<std::size_t>(index)]->startTicket = turn.ticket;
        LaunchWorker(index, turn);
    });
    // If the turn came at once, LaunchWorker has already moved the state on and sent
    // ReaderChanged, so the signal is sent here only for a row still waiting.
    if (r.state == StationReader::State::Queued) emit ReaderChanged(index);
}

StationRunner::Options StationRunner::RunOptionsOf(const zel::UpdaterCommandLine& commandLine)
{
    Options options;
    options.rewriteMode = commandLine.rewriteMode;
    options.imageFile = QString::fromStdString(commandLine.imageFile);
    options.expectVersions = commandLine.expectVersions;
    // A bit rate not given becomes 0, which WorkerArguments takes as "leave the option out".
    options.bps = commandLine.bps.value_or(0);
    options.debugLines = commandLine.debugLines;
    options.skipCurrent = commandLine.skipCurrent;
    return options;
}

QStringList StationRunner::WorkerArguments(const Options& options, int port, bool probeOnly, bool rewriteRun,
                                           const QString& reportFile)
{
    zel::RunRequest request;
    request.port = port;
    request.rewriteMode = rewriteRun;
    request.probeOnly = probeOnly;
    request.imageFile = options.imageFile.toStdString();
    // Declared versions describe the given image file, so without one they are dropped rather than
    // applied to the carried image.
    if (!request.imageFile.empty()) request.expectVersions = options.expectVersions;
    if (options.bps > 0 && !probeOnly) request.bps = options.bps;
    request.debugLines = options.debugLines;
    // Skipping applies to a plain update only. With skipCurrent and bps 115200 set, a probe gets
    // neither option, while a rewrite-mode update gets the bit rate but not the skip.
    request.skipCurrent = options.skipCurrent && !probeOnly && !rewriteRun;
    request.reportFile = reportFile.toStdString();
    QStringList args;
    for (const std::string& arg : zel::WorkerCommandLine(request)) args << QString::fromStdString(arg);
    return args;
}

void StationRunner::LaunchWorker(int index, const StartGate::Turn& turn)
{
    StationReader& r = *FReaders[static_cast<std::size_t>(index)];
    const bool probeOnly = r.probeOnly;
    r.state = probeOnly ? StationReader::State::Probing : StationReader::State::Updating;
    // Started anew here, so the seconds OnEnded takes from this clock leave out the time spent
    // waiting at the gate.
    r.clock.start();
    // A negative gap means that no worker started before this one. Otherwise milliseconds become
    // seconds with three decimals: 1532 is written as "1.532 s".
    const QString gap = turn.gapMs < 0 ? QStringLiteral("the first worker started")
                                       : QStringLiteral("%1 s after the previous worker's start")
                                             .arg(static_cast<double>(turn.gapMs) / 1000.0, 0, 'f', 3);
    zel::platform::LogMirror::WriteToFileOnly(QStringLiteral("Station: COM%1 worker started, start offset %2 s, %3")
                                                  .arg(r.port)
                                                  .arg(static_cast<double>(turn.waitedMs) / 1000.0, 0, 'f', 3)
                                                  .arg(gap));
    const QString report = ReportPath(r.port);
    // A report left by an earlier run on this port must go first; if the new worker died without
    // writing one, OnEnded would read the old file as this run's result.
    zel::platform::RemoveFile(report);

    const QStringList args = WorkerArguments(FOptions, r.port, probeOnly, r.rewriteMode, report);

    QProcessEnvironment env;
    env.insert(QStringLiteral("ZEL_WORKER"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZEL_STATUS_LINES"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZEL_UNATTENDED"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZEL_LOG_TAG"), QStringLiteral("COM%1").arg(r.port));
    // A worker shows no window: it needs no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!FOptions.installation.isEmpty()) env.insert(QStringLiteral("ZEL_INSTALLATION"), FOptions.installation);

    r.worker = std::make_unique<zel::platform::WorkerProcess>();
    // Both signals are connected before Start, so that neither an early line nor an immediate end
    // is missed.
    connect(r.worker.get(), &zel::platform::WorkerProcess::Line, this,
            [this, index](const QString& line) { OnLine(index, line); });
    connect(r.worker.get(), &zel::platform::WorkerProcess::Ended, this,
            [this, index](int exitCode, bool crashed) { OnEnded(index, exitCode, crashed); });
    // A worker that never ends must not hold the station: it is ended, and it is that
    // reader's NG.
    auto* deadline = new QTimer(r.worker.get());
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, index] {
        StationReader& late = *FReaders[static_cast<std::size_t>(index)];
        // The cause is written before the kill because OnEnded picks it up as timedOut; set
        // afterwards, the row could be reported as a crash instead.
        late.report.cause = "NG: the update took longer than its deadline and was ended";
        late.causeJapanese = QStringLiteral("NG: 制限時間を過ぎたため書き込みを終了させました");
        if (late.worker) late.worker->KillIfRunning();
    });
    deadline->start(FOptions.workerDeadlineMs);
    // A program that cannot be started takes the path of a crashed worker: no report file exists,
    // so the row ends as NG, and the gate is told to let the next worker go.
    if (!r.worker->Start(FOptions.program, args, env)) OnEnded(index, -1, true);
    emit ReaderChanged(index);
}

// Looks only at earlier rows, so the first row of a device runs and later ones are refused. If
// COM3 in row 0 and COM7 in row 1 both resolve to /dev/ttyUSB0, row 1 ends busy, naming COM3. An
// empty path matches nothing. True means the row has ended and its closing signals are sent, so
// the caller must not queue it.
bool StationRunner::EndAsSameDevice(int index)
{
    StationReader& r = *FReaders[static_cast<std::size_t>(index)];
    if (r.devicePath.isEmpty()) return false;
    const StationReader* first = nullptr;
    for (int i = 0; i < index && !first; ++i)
        if (FReaders[static_cast<std::size_t>(i)]->devicePath == r.devicePath)
            first = FReaders[static_cast<std::size_t>(i)].get();
    if (!first) return false;
    r.report.result = zel::kResultBusy;
    r.report.exitCode = zel::kExitNotAttempted;
    r.report.device = r.devicePath.toStdString();
    r.report.heldByUs = true;
    const QString cause =
        QStringLiteral("NG: COM%1 is the same device as COM%2 (%3)").arg(r.port).arg(first->port).arg(r.devicePath);
    const QString causeJapanese = QStringLiteral("NG: COM%1はCOM%2と同じ装置です").arg(r.port).arg(first->port);
    r.report.cause = cause.toStdString();
    r.report.causeJapanese = causeJapanese.toStdString();
    r.state = StationReader::State::Done;
    emit ReaderLine(index, causeJapanese);
    emit ReaderLine(index, cause);
    emit ReaderChanged(index);
    emit ReaderEnded(index);
    if (!Running()) emit AllEnded();
    return true;
}

void StationRunner::OnLine(int index, const QString& line)
{
    // The watcher lives for this one line and keeps nothing itself; whatever must last from line
    // to line is stored in the row.
    RowWatch watch(*this, index, *FReaders[static_cast<std::size_t>(index)]);
    if (zel::ReadWatchedLine(line, watch)) emit ReaderChanged(index);
}

void StationRunner::OnEnded(int index, int exitCode, bool crashed)
{
    StationReader& r = *FReaders[static_cast<std::size_t>(index)];
    // Copied and cleared at the start because the signals below may lead a receiver to start this
    // row again, which gives it a new ticket. The gate call at the end must still name the old
    // one.
    const StartTicket ticket = r.startTicket;
    r.startTicket = 0;
    const std::string timedOut = r.report.cause;
    const zel::platform::FileRead file = zel::platform::ReadRegularFile(ReportPath(r.port), 1024 * 1024);
    const std::optional<ReportDocument> document = file.ok ? ParseReportDocument(file.data) : std::nullopt;
    // The worker's own report wins whenever it can be read and holds exactly one reader, even if
    // the deadline or a stop ended the process after it was written. Anything else counts as no
    // report.
    if (document && document->readers.size() == 1) {
        r.report = document->readers.front();
        if (!r.report.cause.empty()) r.report.causeJapanese = r.causeJapanese.toStdString();
        // The image is kept for the whole station, so the latest report that names a CRC decides
        // what Image() and ImageCrc() return.
        if (!document->imageCrc.isEmpty()) {
            FImage = document->image;
            FImageCrc = document->imageCrc;
        }
    } else {
        // A worker that crashed or was ended leaves no report: that reader's NG.
        r.report = zel::RunReport{};
        r.report.port = r.port;
        r.report.result = zel::kResultNg;
        r.report.exitCode = zel::kExitUpdateFailed;
        // Asked to end, a worker may die of the signal before it can take it (a worker just
        // started): the reader was interrupted, as every other one the stop reached.
        if (r.stopAsked && timedOut.empty()) {
            r.report.result = zel::kResultInterrupted;
            r.report.exitCode = zel::kExitSignalBase + SIGTERM;
        }
        // The order of the tests matters. A worker that was asked to stop but then ran into its
        // deadline is reported with the deadline's cause and stays NG, and a stop is named before
        // a crash because the signal itself may have ended the process.
        r.report.cause =
            !timedOut.empty() ? timedOut
            : r.stopAsked     ? "NG: the update was interrupted: its worker ended on the stop before it could report"
            : crashed         ? "NG: the reader's worker ended abnormally"
                      : "NG: the reader's worker ended (exit code " + std::to_string(exitCode) + ") without a report";
        r.report.causeJapanese = !timedOut.empty() ? r.causeJapanese.toStdString()
                                 : r.stopAsked ? "NG: 中断しました（書き込みプロセスは結果を残さずに終了しました）"
                                 : crashed ? "NG: このR/Wの書き込みプロセスが異常終了しました"
                                           : "NG: このR/Wの書き込みプロセスが結果を残さずに終了しました (終了コード " +
                                                 std::to_string(exitCode) + ")";
        // The last step entered is taken as the one that failed: a worker that dies after
        // reporting "erase" gets failStep "erase", and that key chooses the advice below.
        r.report.failStep = r.stepKey.toStdString();
        // What to do next is what an interruption at that step calls for: a reader that
        // died while erasing, programming or verifying needs rewrite mode.
        if (const std::optional<zel::UpdateStep> step = zel::StepOfKey(r.report.failStep); step && !r.probeOnly)
            r.report.advice = zel::InterruptAdvice(*step);
        // Every version the worker had reported stands.
        r.report.model = r.model.toStdString();
        r.report.romBefore = r.romBefore.toStdString();
        r.report.chipBefore = r.chipBefore.toStdString();
        r.report.romAfter = r.romAfter.toStdString();
        r.report.chipAfter = r.chipAfter.toStdString();
        r.report.seconds = static_cast<double>(r.clock.elapsed()) / 1000.0;
    }
    if (r.report.device.empty()) r.report.device = r.devicePath.toStdString();
    // A port held through our lock file is one of our runs on that reader: not a port to
    // pass over, even under --ports all.
    if (r.report.result == zel::kResultBusy && !r.devicePath.isEmpty()) {
        const QString lockFile = zel::platform::DeviceLockPath(r.devicePath);
        // Either sign is enough: the cause names our lock file, or the lock has a holder now. The
        // text still tells when the holder has let go in the meantime. The empty check is needed
        // because contains() is true for an empty string.
        r.report.heldByUs = (!lockFile.isEmpty() && QString::fromStdString(r.report.cause).contains(lockFile)) ||
                            !zel::platform::DeviceLockHolder(r.devicePath).isEmpty();
    }
    r.model = QString::fromStdString(r.report.model);
    r.romBefore = QString::fromStdString(r.report.romBefore);
    r.chipBefore = QString::fromStdString(r.report.chipBefore);
    // The report and the row's fields are complete before the state becomes Done, since Reports()
    // and the receivers of the signals read them from then on.
    r.state = StationReader::State::Done;
    emit ReaderChanged(index);
    emit ReaderEnded(index);
    if (!Running()) emit AllEnded();
    // A worker that ended before its detection lets the next one start now.
    StartGate::Instance().Detected(ticket);
}
