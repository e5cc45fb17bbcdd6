/*
 * Runs the line: watches the serial ports, polls what appears on them, updates a reader through a
 * StationRunner of its row and hands the record to the keeper. Device events, the timer, probe
 * answers, ended runs and the operator's requests become events passed to Move, which asks Advance
 * what follows and lets Act carry it out. A port's state lives in ports, while a connected reader
 * gets a row that is never removed, with rowOfPort naming the current one. Start must come first;
 * after Drain or Interrupt, Drained is emitted once, when no run is under way.
 */
#include "updater/line/line_runner.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSysInfo>
#include <QTimer>
#include <map>
#include <set>

#include "platform/log/log_mirror.h"
#include "platform/serial/port_map.h"
#include "platform/serial/port_pins.h"
#include "platform/log/record_log.h"
#include "platform/serial/serial_slot.h"
#include "platform/serial/serial_watch.h"
#include "platform/log/two_language_line.h"
#include "platform/app/version.h"
#include "updater/line/presence.h"
#include "updater/line/presence_probe.h"
#include "updater/line/record_keeper.h"
#include "updater/line/recovered_row.h"

using zel::line::PortPresence;
using zel::line::PortState;
using zel::line::PresenceActions;
using zel::line::PresenceEvent;

namespace {

// Time moves the presences on this often (polls are due every 2 s, 応答なし after 10 s).
constexpr int kTickMs = 100;
// The port list is read again this often even without a device event: a device event may
// be missed where udev is not heard.
constexpr qint64 kRescanMs = 2000;

// A queued run counts as under way, since it has yet to start: draining waits for it and the tally
// shows it as running.
bool IsUnderWay(const LinePresence& presence)
{
    return presence.phase == LinePresence::Phase::Queued || presence.phase == LinePresence::Phase::Running;
}

QString Now()
{
    return QString::fromStdString(RecordTime(QDateTime::currentDateTimeUtc()));
}

}  // namespace

class LineRunnerPrivate {
public:
    // One reader's stay at a port. A row's id is its index in rows, so rows are only appended, and
    // each sits behind a unique_ptr so that its address holds while the vector grows. A row has a
    // runner once a run was started on it; a recovered row begins with none and owns the
    // StationReader made from its record instead.
    struct Row {
        LinePresence presence;
        std::unique_ptr<StationRunner> runner;
        bool rewrite = false;
        QString stepSaid;                          // the last step the event lines named
        QString pendingRun;                        // its run's folder among the pending work ("" for none)
        int64_t markedPid = 0;                     // the worker its marker names
        std::unique_ptr<StationReader> recovered;  // a row recovered at start: its record's reader
    };

    LineRunnerPrivate(LineRunner* q, LineRunner::Options options)
        : q(q),
          options(std::move(options)),
          log(this->options.dataFolder.isEmpty() ? QString() : this->options.dataFolder + QStringLiteral("/records")),
          keeper(this->options.dataFolder)
    {
        const QByteArray forTests = qgetenv("ZEL_TEST_LINE_TIMING");
        if (!forTests.isEmpty())
            this->options.timing =
                zel::line::ParseLineTiming(forTests.toStdString(), this->options.timing).value_or(this->options.timing);
        QObject::connect(&keeper, &LineRecordKeeper::Recovered, q,
                         [this](const QJsonObject& record, const zel::RunReport& reader, bool bootLeft) {
                             OnRecovered(record, reader, bootLeft);
                         });
        QObject::connect(&keeper, &LineRecordKeeper::Changed, q, &LineRunner::RecordsChanged);
    }

    LineRunner* q;
    LineRunner::Options options;
    zel::platform::RecordLog log;
    std::map<int, PortPresence> ports;
    std::map<int, int> rowOfPort;  // the port's current row
    std::vector<std::unique_ptr<Row>> rows;
    std::map<int, std::unique_ptr<zel::line::PresenceProbe>> probes;
    std::set<int> rewriteWanted;  // asked for while a poll was out: asked again once it is back
    zel::platform::SerialDeviceWatch* watch = nullptr;
    QTimer tick;
    QElapsedTimer clock;
    qint64 lastScan = -1;
    LineRecordKeeper keeper;
    LineTally tally;
    bool tallyKnown = false;  // read from the file: records recovered later count on top
    bool started = false;
    bool draining = false;
    bool drainedSaid = false;
    QDate prunedOn;  // the UTC day old records files were last removed on

    // Old records files go at start and then once a UTC day, so that a line that runs for
    // months keeps its retention.
    void PruneOnceADay()
    {
        const QDate today = QDateTime::currentDateTimeUtc().date();
        if (prunedOn == today) return;
        prunedOn = today;
        const int removed = log.RemoveOlderThan(options.recordsDays);
        if (removed > 0)
            zel::platform::LogMirror::WriteToFileOnly(
                QStringLiteral("Records: %1 file(s) older than %2 days removed").arg(removed).arg(options.recordsDays));
    }

    void Say(int port, const QString& text)
    {
        emit q->Event(Now() + (port > 0 ? QStringLiteral(" COM%1 ").arg(port) : QStringLiteral(" - ")) + text);
    }

    bool Wanted(int port) const { return options.ports.isEmpty() || options.ports.contains(port); }

    void Rescan(bool atStart)
    {
        lastScan = clock.elapsed();
        std::set<int> present;
        for (const QString& name : zel::platform::ListComPorts()) {
            const int port = name.mid(3).toInt();
            if (port > 0 && Wanted(port)) present.insert(port);
        }
        for (int port : options.ports) ports[port].named = true;
        // Appeared is sent for each present port on each scan, not just for new ones, so Advance
        // has to tell the two apart by the port's state. The loop after this one stays valid
        // though Move writes to ports, as a std::map keeps its iterators when entries are added.
        for (int port : present) Move(port, PresenceEvent::Appeared, atStart);
        for (auto& [port, presence] : ports)
            if (presence.state != PortState::Absent && !present.count(port)) Move(port, PresenceEvent::Removed);
    }

    void Tick()
    {
        if (clock.elapsed() - lastScan >= kRescanMs) Rescan(false);
        std::vector<int> known;
        for (const auto& [port, presence] : ports) known.push_back(port);
        for (int port : known) Move(port, PresenceEvent::TimePassed);
    }

    void Move(int port, PresenceEvent event, bool atStart = false)
    {
        // The brackets create the entry for a port seen for the first time, which is why timing
        // and named are filled in before each Advance. Draining does not stop events here: it only
        // reaches Advance as a flag, so the end of a run under way still moves its port.
        PortPresence& presence = ports[port];
        presence.timing = options.timing;
        if (options.ports.contains(port)) presence.named = true;
        const PresenceActions actions = zel::line::Advance(presence, event, clock.elapsed(), !draining, atStart);
        Act(port, actions);
    }

    Row* CurrentRow(int port)
    {
        const auto it = rowOfPort.find(port);
        return it == rowOfPort.end() ? nullptr : rows[static_cast<std::size_t>(it->second)].get();
    }

    void Act(int port, const PresenceActions& actions)
    {
        // The old row must leave rowOfPort before a new one opens: if one step asks for both, a
        // later erase would remove the new row's entry and leave the port without a current row.
        // The run comes last so that it finds the row opened just above.
        if (actions.rowGone) {
            if (Row* row = CurrentRow(port)) {
                row->presence.phase = LinePresence::Phase::Gone;
                emit q->PresenceChanged(row->presence.id);
                Say(port, QStringLiteral("gone"));
            }
            rowOfPort.erase(port);
        }
        if (actions.openRow) OpenRow(port);
        if (actions.probe) StartProbe(port);
        if (actions.showSilent) {
            if (Row* row = CurrentRow(port)) {
                row->presence.phase = LinePresence::Phase::Silent;
                row->presence.silentShown = true;
                row->presence.rewriteOffered = true;
                emit q->PresenceChanged(row->presence.id);
            }
            Say(port, QStringLiteral("silent 応答なし"));
        }
        if (actions.startRun || actions.rewriteRun) StartRun(port, actions.rewriteRun);
    }

    void OpenRow(int port)
    {
        auto row = std::make_unique<Row>();
        LinePresence& p = row->presence;
        // The size before the push is the index the row will have. The row is stored and mapped
        // before PresenceAdded goes out, so a listener can already call Presence with the id.
        p.id = static_cast<int>(rows.size());
        p.port = port;
        const QString device = zel::platform::ResolvedDeviceOfName(QStringLiteral("COM%1").arg(port));
        const zel::platform::SerialSlot slot = zel::platform::SlotOfDevice(device);
        p.slot = LineSlot{slot.serial.toStdString(), slot.byId.toStdString(), slot.byPath.toStdString()};
        p.start = QDateTime::currentDateTimeUtc();
        rowOfPort[port] = p.id;
        rows.push_back(std::move(row));
        emit q->PresenceAdded(p.id);
        Say(port, QStringLiteral("appeared ") + (device.isEmpty() ? QStringLiteral("-") : device));
    }

    void StartProbe(int port)
    {
        // Every probe asks whatever is behind the name now: a reader plugged in after another
        // (or an adapter plugged in again, a node made anew) is a new presence, and its run
        // inherits the pin this probe makes.
        zel::platform::ForgetPin(QStringLiteral("COM%1").arg(port));
        auto probe = std::make_unique<zel::line::PresenceProbe>(port);
        QObject::connect(probe.get(), &zel::line::PresenceProbe::Done, q,
                         [this](int p, TPortAnswer answer) { OnProbeDone(p, answer); });
        zel::line::PresenceProbe* started = probe.get();
        probes[port] = std::move(probe);
        started->Start();
    }

    void OnProbeDone(int port, TPortAnswer answer)
    {
        // The probe is deleted once this slot has returned.
        if (auto it = probes.find(port); it != probes.end()) {
            // The entry goes before the answer is handled, because Move may start a new probe on
            // the same port, and a later erase would delete that one.
            it->second.release()->deleteLater();
            probes.erase(it);
        }
        switch (answer) {
            case TPortAnswer::Answered:
                Move(port, PresenceEvent::PollAnswered);
                break;
            case TPortAnswer::Silent:
            case TPortAnswer::NotOpened:
                Move(port, PresenceEvent::PollSilent);
                break;
            case TPortAnswer::Busy:
                Move(port, PresenceEvent::PollBusy);
                break;
            case TPortAnswer::HungUp:
                Move(port, PresenceEvent::HungUp);
                break;
            case TPortAnswer::NoDevice:
                Move(port, PresenceEvent::Removed);
                break;
        }
        // Rewrite leaves its wish here while a poll is out. It is handed on after the poll's own
        // event, so that Advance judges it by the state the answer led to.
        if (rewriteWanted.erase(port) > 0) Move(port, PresenceEvent::RewriteAsked);
    }

    void StartRun(int port, bool rewrite)
    {
        Row* row = CurrentRow(port);
        if (!row) {
            OpenRow(port);
            row = CurrentRow(port);
        }
        const int id = row->presence.id;
        StationRunner::Options runnerOptions = options.runner;
        ApplySkipCurrent(runnerOptions);
        row->pendingRun = keeper.BeginRun();
        // Without a pending folder the runner keeps the work folder from the options, and
        // KeepMarker and NoteWorker do nothing for this run.
        if (!row->pendingRun.isEmpty()) runnerOptions.workFolder = row->pendingRun;
        // A second run on the same row replaces the runner and with it the first run's report.
        // presence.reader refers to the runner's reader, so it has to be set anew right after.
        row->runner = std::make_unique<StationRunner>(runnerOptions);
        row->runner->SetPorts({port}, true);
        row->rewrite = rewrite;
        row->presence.reader = &row->runner->Reader(0);
        row->presence.phase = LinePresence::Phase::Running;
        row->presence.silentShown = false;
        row->presence.rewriteOffered = false;
        // Until now this was the time the reader appeared; the record's start is to be the start
        // of its run.
        row->presence.start = QDateTime::currentDateTimeUtc();
        row->presence.end = QDateTime();
        QObject::connect(row->runner.get(), &StationRunner::ReaderChanged, q, [this, id](int) {
            Row& changed = *rows[static_cast<std::size_t>(id)];
            const StationReader& reader = changed.runner->Reader(0);
            // Waiting for its turn to start (workers start one at a time), or under way.
            if (changed.presence.phase == LinePresence::Phase::Queued ||
                changed.presence.phase == LinePresence::Phase::Running)
                changed.presence.phase = reader.state == StationReader::State::Queued ? LinePresence::Phase::Queued
                                                                                      : LinePresence::Phase::Running;
            if (reader.state != StationReader::State::Done && !reader.stepKey.isEmpty() &&
                reader.stepKey != changed.stepSaid) {
                changed.stepSaid = reader.stepKey;
                Say(changed.presence.port, QStringLiteral("step ") + reader.stepKey);
            }
            emit q->PresenceChanged(id);
        });
        QObject::connect(row->runner.get(), &StationRunner::ReaderLine, q,
                         [this, id](int, const QString& line) { emit q->PresenceLine(id, line); });
        QObject::connect(row->runner.get(), &StationRunner::ReaderEnded, q, [this, id](int) { OnRunEnded(id); });
        QObject::connect(row->runner.get(), &StationRunner::ReaderChanged, q, [this, id](int) { NoteWorker(id); });
        row->markedPid = 0;
        // The marker is kept before the worker starts: a line killed between the two would
        // otherwise leave a run that Recover drops as never begun. NoteWorker keeps it again once
        // the process id is known.
        KeepMarker(*row);
        emit q->PresenceChanged(id);
        Say(port, rewrite ? QStringLiteral("started rewrite") : QStringLiteral("started"));
        row->runner->Update(0, rewrite);
        if (row->runner->Reader(0).state == StationReader::State::Queued)
            row->presence.phase = LinePresence::Phase::Queued;
    }

    void ApplySkipCurrent(StationRunner::Options& runnerOptions) const;
    // The records path: what a record says of where and with what its run ran; the run's
    // marker among the pending work; records recovered at start.
    LineRecordContext ContextOf(const Row& row) const;
    void KeepMarker(Row& row);
    void NoteWorker(int id);
    void OnRecovered(const QJsonObject& record, const zel::RunReport& reader, bool bootLeft);
    void AddRecoveredRow(const QJsonObject& record, const zel::RunReport& reader);

    void OnRunEnded(int id)
    {
        Row& row = *rows[static_cast<std::size_t>(id)];
        LinePresence& p = row.presence;
        const zel::RunReport& report = row.runner->Reader(0).report;
        p.end = QDateTime::currentDateTimeUtc();
        p.phase = LinePresence::Phase::Finished;
        const bool ok = report.result == zel::kResultOk || report.result == zel::kResultCurrent;
        // RunLeftBootMode judges by the report; a rewrite-mode run that did not succeed counts as
        // left in boot mode in any case. Recover applies the same rule when it rebuilds a record
        // from a report.
        const bool bootLeft = zel::line::RunLeftBootMode(report) || (row.rewrite && !ok);
        p.rewriteOffered = bootLeft;

        LineRecordContext context = ContextOf(row);
        context.end = RecordTime(p.end);
        const QJsonObject record = LineRecord(report, context);
        PruneOnceADay();
        keeper.RunFinished(row.pendingRun, record, report, bootLeft);
        // The run's folder has been handed to the keeper; with the name cleared, a later
        // KeepMarker call writes no marker into it.
        row.pendingRun.clear();
        AddToTally(tally, report);
        emit q->ReaderFinished(id, record);
        Say(p.port,
            QStringLiteral("finished ") + QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        // The row is already Finished and its record handed over when the port moves on, since
        // Move may act on this port at once, and CheckDrained must not count this run any more.
        Move(p.port, bootLeft ? PresenceEvent::RunEndedInBoot : PresenceEvent::RunEnded);
        emit q->PresenceChanged(id);
        CheckDrained();
    }

    bool AnyRunning() const
    {
        for (const auto& row : rows)
            if (IsUnderWay(row->presence)) return true;
        return false;
    }

    void CheckDrained()
    {
        if (!draining || drainedSaid || AnyRunning()) return;
        drainedSaid = true;
        Say(0, QStringLiteral("drained"));
        emit q->Drained();
    }
};

void LineRunnerPrivate::ApplySkipCurrent(StationRunner::Options& runnerOptions) const
{
    runnerOptions.skipCurrent = options.skipCurrent;
}

LineRecordContext LineRunnerPrivate::ContextOf(const Row& row) const
{
    const LinePresence& p = row.presence;
    LineRecordContext context;
    context.version = zel::platform::FileVersion().toStdString();
    // The row's own runner comes first; while it names no image, the one reported by another row
    // of this line stands in, and after that the file option or the phrase for the carried image.
    // That phrase has to equal kCarriedImage in line_pending.cpp, which compares it. The end stays
    // unset here: OnRunEnded or Recover fills it in.
    const QString image = row.runner && !row.runner->Image().isEmpty() ? row.runner->Image() : q->Image();
    context.image = !image.isEmpty()                     ? image.toStdString()
                    : options.runner.imageFile.isEmpty() ? std::string("the carried image")
                                                         : options.runner.imageFile.toStdString();
    context.imageCrc =
        (row.runner && !row.runner->ImageCrc().isEmpty() ? row.runner->ImageCrc() : q->ImageCrc()).toStdString();
    context.host = QSysInfo::machineHostName().toStdString();
    context.station = options.station.toStdString();
    context.slot = p.slot;
    if (p.label) context.label = p.label->toStdString();
    context.start = RecordTime(p.start);
    return context;
}

void LineRunnerPrivate::KeepMarker(Row& row)
{
    if (row.pendingRun.isEmpty()) return;
    RunMarker marker;
    marker.port = row.presence.port;
    marker.rewrite = row.rewrite;
    if (row.runner) {
        const StationReader& reader = row.runner->Reader(0);
        marker.device = reader.devicePath.toStdString();
        if (reader.worker) marker.workerPid = reader.worker->Pid();
    }
    marker.context = ContextOf(row);
    // Remembering the id lets NoteWorker, called at each change of the reader, write the marker
    // again only when the worker is a new one.
    row.markedPid = marker.workerPid;
    keeper.MarkRun(row.pendingRun, marker);
}

void LineRunnerPrivate::NoteWorker(int id)
{
    Row& row = *rows[static_cast<std::size_t>(id)];
    const StationReader& reader = row.runner->Reader(0);
    if (row.pendingRun.isEmpty() || !reader.worker || reader.state == StationReader::State::Done) return;
    if (reader.worker->Pid() != row.markedPid) KeepMarker(row);
}

void LineRunnerPrivate::OnRecovered(const QJsonObject& record, const zel::RunReport& reader, bool bootLeft)
{
    if (record.contains(QStringLiteral("shift"))) return;
    Say(reader.port,
        QStringLiteral("recovered ") + QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    // While Start has the keeper recover, tallyKnown is still false: those records reach the tally
    // through the file or the waiting lines, and adding them here would count them twice. Records
    // of another station are announced but not counted.
    if (tallyKnown && record.value(QStringLiteral("station")).toString() == options.station) AddToTally(tally, reader);
    if (bootLeft) AddRecoveredRow(record, reader);
}

// A reader a killed line left in boot mode (as far as its record knows) gets a row that offers
// the rewrite-mode action; a port already at work here keeps what it does.
void LineRunnerPrivate::AddRecoveredRow(const QJsonObject& record, const zel::RunReport& reader)
{
    const int port = reader.port;
    if (port <= 0 || !Wanted(port) || rowOfPort.count(port) > 0 || probes.count(port) > 0) return;
    ports[port].timing = options.timing;
    if (!HoldForRewrite(ports[port], clock.elapsed())) return;
    // The id has to equal the index of the row pushed below. Moving the unique_ptr leaves the
    // StationReader at its address, so a pointer to it in the presence stays good.
    RecoveredRow made = RecoveredRowOf(record, reader, static_cast<int>(rows.size()));
    auto row = std::make_unique<Row>();
    row->presence = made.presence;
    row->recovered = std::move(made.reader);
    rowOfPort[port] = row->presence.id;
    rows.push_back(std::move(row));
    emit q->PresenceAdded(rows.back()->presence.id);
}

LineRunner::LineRunner(Options options, QObject* parent)
    : QObject(parent), d(std::make_unique<LineRunnerPrivate>(this, std::move(options)))
{
}

LineRunner::~LineRunner()
{
    d->probes.clear();
    for (auto& row : d->rows) row->runner.reset();
    // A signal the keeper might send while finishing must not reach an object that is being taken
    // apart, so it is cut off first. The runners are gone by then, so they can add no further
    // record while the keeper finishes.
    d->keeper.disconnect(this);
    d->keeper.Finish();
}

void LineRunner::Start()
{
    if (d->started) return;
    d->started = true;
    d->clock.start();
    d->PruneOnceADay();
    // Recovery precedes the first scan, so a port held for a rewrite already has its row and state
    // when Rescan finds it. AddRecoveredRow reads the clock, which is why that is started above.
    d->keeper.Start();
    // Records recovered just now are in the file, or still wait for it.
    d->tally = TallyOfRecords(d->log.Today() + d->keeper.WaitingLines(), d->options.station.toStdString());
    d->tallyKnown = true;
    QStringList watched;
    for (int port : d->options.ports) watched << QStringLiteral("COM%1").arg(port);
    d->Say(0, QStringLiteral("watching ") +
                  (watched.isEmpty() ? QStringLiteral("all") : watched.join(QLatin1Char(','))) +
                  QStringLiteral(" station ") + d->options.station);
    d->watch = new zel::platform::SerialDeviceWatch(this);
    connect(d->watch, &zel::platform::SerialDeviceWatch::Changed, this, [this] { d->Rescan(false); });
    connect(&d->tick, &QTimer::timeout, this, [this] { d->Tick(); });
    d->tick.start(kTickMs);
    d->Rescan(true);
}

void LineRunner::Drain()
{
    if (d->draining) return;
    d->draining = true;
    int running = 0;
    for (const auto& row : d->rows)
        if (IsUnderWay(row->presence)) ++running;
    d->Say(0, QStringLiteral("draining %1 running").arg(running));
    // Deferred to the event loop, so that this check cannot emit Drained before Drain has
    // returned, even when nothing was running.
    QTimer::singleShot(0, this, [this] { d->CheckDrained(); });
}

void LineRunner::Interrupt(int signalNumber)
{
    // Unlike Drain, this does not return when draining is already on, so a signal after Drain, or
    // a second one, is still passed to the runners.
    d->draining = true;
    for (auto& row : d->rows)
        if (row->runner) row->runner->StopAll(signalNumber);
    QTimer::singleShot(0, this, [this] { d->CheckDrained(); });
}

bool LineRunner::Draining() const
{
    return d->draining;
}

bool LineRunner::Running() const
{
    return d->AnyRunning();
}

int LineRunner::Count() const
{
    return static_cast<int>(d->rows.size());
}

// The id is not checked here, so it must lie between 0 and Count() - 1.
const LinePresence& LineRunner::Presence(int id) const
{
    return d->rows[static_cast<std::size_t>(id)]->presence;
}

void LineRunner::SetLabel(int id, const QString& label)
{
    if (id < 0 || id >= Count()) return;
    LinePresence& p = d->rows[static_cast<std::size_t>(id)]->presence;
    // A finished row's record was handed over with the label it had then, so a change now would
    // show something the record does not say.
    if (p.phase == LinePresence::Phase::Finished || p.phase == LinePresence::Phase::Gone) return;
    const QString trimmed = label.trimmed();
    p.label = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    // With the label in the marker, it survives if the line is killed. Before the run has begun
    // there is no folder and nothing is written; ContextOf picks the label up from the presence
    // later.
    d->KeepMarker(*d->rows[static_cast<std::size_t>(id)]);
    emit PresenceChanged(id);
}

void LineRunner::Rewrite(int id)
{
    if (id < 0 || id >= Count()) return;
    const LinePresence& p = d->rows[static_cast<std::size_t>(id)]->presence;
    // Only the port's current row: an old row's port may hold another reader by now.
    const auto it = d->rowOfPort.find(p.port);
    if (it == d->rowOfPort.end() || it->second != id) return;
    // A poll may be out on a silent named port: the rewrite waits for its answer.
    if (d->probes.count(p.port) > 0) {
        // Asking twice while the same poll is out still gives one rewrite, as the set holds a port
        // once; OnProbeDone hands it on.
        d->rewriteWanted.insert(p.port);
        return;
    }
    d->Move(p.port, PresenceEvent::RewriteAsked);
}

bool LineRunner::OffersNextReader(int id) const
{
    if (id < 0 || id >= Count()) return false;
    const LinePresence& p = d->rows[static_cast<std::size_t>(id)]->presence;
    const auto row = d->rowOfPort.find(p.port);
    const auto port = d->ports.find(p.port);
    return row != d->rowOfPort.end() && row->second == id && port != d->ports.end() &&
           port->second.state == PortState::BootLeft && port->second.pollAt < 0 && !port->second.probing &&
           p.phase == LinePresence::Phase::Finished;
}

void LineRunner::NextReader(int id)
{
    // Asked again here because the port may have moved on since the offer was shown.
    if (!OffersNextReader(id)) return;
    const int port = d->rows[static_cast<std::size_t>(id)]->presence.port;
    d->Move(port, PresenceEvent::NextReaderAsked);
    emit PresenceChanged(id);
}

void LineRunner::ClearGone()
{
    for (auto& row : d->rows) {
        LinePresence& p = row->presence;
        if (p.phase != LinePresence::Phase::Gone || p.cleared) continue;
        // The row is only marked: erasing it would shift the index that serves as the id of the
        // rows after it.
        p.cleared = true;
        emit PresenceChanged(p.id);
    }
}

LineTally LineRunner::Tally() const
{
    // Works on a copy: running, lost and waiting are taken fresh at each call and are not kept in
    // the stored tally. A reset therefore cannot lose them.
    LineTally tally = d->tally;
    for (const auto& row : d->rows)
        if (IsUnderWay(row->presence)) ++tally.running;
    tally.notWritten = d->keeper.Lost();
    tally.waiting = d->keeper.Waiting();
    return tally;
}

void LineRunner::ResetTally()
{
    const QJsonObject marker =
        ShiftMarker(d->options.station.toStdString(), RecordTime(QDateTime::currentDateTimeUtc()),
                    QSysInfo::machineHostName().toStdString());
    // The marker goes the way of the records, so a later Start that reads the day's file begins
    // its count after it instead of bringing the old numbers back.
    d->keeper.AddShiftMarker(marker);
    d->tally = LineTally{};
    d->Say(0, QStringLiteral("shift reset"));
}

int LineRunner::RecordsLost() const
{
    return d->keeper.Lost();
}

int LineRunner::RecordsWaiting() const
{
    return d->keeper.Waiting();
}

void LineRunner::FinishRecords()
{
    d->keeper.Finish();
}

std::vector<zel::RunReport> LineRunner::Reports() const
{
    // One report for each row whose latest run is done; a recovered row on which no run was
    // started has no runner and gives none.
    std::vector<zel::RunReport> reports;
    for (const auto& row : d->rows)
        if (row->runner && row->runner->Reader(0).state == StationReader::State::Done)
            reports.push_back(row->runner->Reader(0).report);
    return reports;
}

QString LineRunner::Image() const
{
    // The CRC is tested rather than the name, so that Image and ImageCrc answer from the same row.
    for (const auto& row : d->rows)
        if (row->runner && !row->runner->ImageCrc().isEmpty()) return row->runner->Image();
    return {};
}

QString LineRunner::ImageCrc() const
{
    for (const auto& row : d->rows)
        if (row->runner && !row->runner->ImageCrc().isEmpty()) return row->runner->ImageCrc();
    return {};
}
