#include "updater/line/record_keeper.h"

#include <algorithm>

#include "platform/log/log_mirror.h"
#include "platform/log/record_log.h"
#include "updater/line/line_record.h"
#include "updater/line/record_notices.h"

using zel::platform::PendingFolder;

namespace {

// The line's pending folder is touched this often: a run its line left without a report
// ended at most this long before the time its record gives.
constexpr int kHeartbeatMs = 2000;
// Runs whose worker still ends its step are looked at again this often.
constexpr int kLookAgainMs = 1000;

// Without a data folder there is no records folder either (never one below "/"): every record
// then fails, and each says so.
QString RecordsFolderOf(const QString& dataFolder)
{
    return dataFolder.isEmpty() ? QString() : dataFolder + QStringLiteral("/records");
}

// The worker's report in a run folder: "COM<n>.json", as the station names it.
std::optional<zel::platform::PendingFile> ReportIn(const QString& run, int port)
{
    return PendingFolder::ReadFile(run, QStringLiteral("COM%1.json").arg(port));
}

std::optional<QByteArray> DataOf(const std::optional<zel::platform::PendingFile>& file)
{
    return file ? std::optional<QByteArray>(file->data) : std::nullopt;
}

// When a recovered run ended (a shift marker: when it was made); "" for a run still waited for.
QString EndOf(const Recovery& recovery)
{
    const QJsonObject& record = recovery.kept.record;
    return record.contains(QStringLiteral("end")) ? record.value(QStringLiteral("end")).toString()
                                                  : record.value(QStringLiteral("at")).toString();
}

}  // namespace

LineRecordKeeper::LineRecordKeeper(const QString& dataFolder, QObject* parent)
    : QObject(parent), FDataFolder(dataFolder), FWriter(RecordsFolderOf(dataFolder))
{
    connect(&FWriter, &LineRecordWriter::Written, this, &LineRecordKeeper::OnWritten);
    connect(&FWriter, &LineRecordWriter::Changed, this, &LineRecordKeeper::Changed);
    FHeartbeat.setInterval(kHeartbeatMs);
    connect(&FHeartbeat, &QTimer::timeout, this, [this] {
        if (FOwn) FOwn->Touch();
    });
    FLookAgain.setInterval(kLookAgainMs);
    connect(&FLookAgain, &QTimer::timeout, this, &LineRecordKeeper::LookAgain);
}

LineRecordKeeper::~LineRecordKeeper()
{
    Finish();
}

void LineRecordKeeper::SayNotKept(const QString& why)
{
    if (FNotKeptSaid) return;
    FNotKeptSaid = true;
    zel::platform::LogMirror::Write(zel::platform::TwoLanguageLine{
        QStringLiteral(
            "NG: 書き込み中のR/Wの記録をデータフォルダに保存できません（ラインが強制終了すると記録が残りません）"),
        QStringLiteral("NG: the line's pending work cannot be kept in the data folder (%1): a line killed now leaves "
                       "no record of the readers it was updating")
            .arg(why)});
}

void LineRecordKeeper::Start()
{
    if (FStarted || FDataFolder.isEmpty()) return;
    FStarted = true;
    const QString parent = FDataFolder + QStringLiteral("/line-pending");
    QString error;
    FOwn = PendingFolder::MakeOwn(parent, &error);
    if (!FOwn) SayNotKept(error);
    FHeartbeat.start();
    FClaimed = PendingFolder::ClaimLeft(parent);
    FSinceClaim.start();
    // Listed and judged first: a record written at once lets its folder go meanwhile.
    struct Found {
        Deferred run;
        Recovery recovery;
    };
    std::vector<Found> found;
    for (const auto& folder : FClaimed)
        for (const QString& run : folder->Runs())
            found.push_back({{run, folder->LastSign()}, Recover(RemainsOf(run, folder->LastSign()))});
    // In the order the line that left them would have written them: by when each run ended.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return EndOf(a.recovery) < EndOf(b.recovery); });
    const QByteArray today = zel::platform::RecordLog(RecordsFolderOf(FDataFolder)).Today();
    for (Found& run : found)
        if (!Act(run.run.run, run.recovery, today)) FDeferred.push_back(run.run);
    if (!FDeferred.empty()) FLookAgain.start();
    ReleaseEmptyClaims();
}

RunRemains LineRecordKeeper::RemainsOf(const QString& run, const QDateTime& lastSign) const
{
    RunRemains remains;
    remains.kept = DataOf(PendingFolder::ReadFile(run, QLatin1String(kKeptRecordFile)));
    const std::optional<zel::platform::PendingFile> marker =
        PendingFolder::ReadFile(run, QLatin1String(kRunMarkerFile));
    remains.marker = DataOf(marker);
    remains.lastSign = lastSign;
    if (marker && marker->modified > lastSign) remains.lastSign = marker->modified;
    if (const std::optional<RunMarker> parsed = marker ? RunMarkerFrom(marker->data) : std::nullopt) {
        const std::optional<zel::platform::PendingFile> report = ReportIn(run, parsed->port);
        remains.report = DataOf(report);
        if (report) remains.reportWritten = report->modified;
        remains.workerAlive = PendingFolder::ProcessAlive(parsed->workerPid);
    }
    remains.waitedMs = FSinceClaim.elapsed();
    return remains;
}

bool LineRecordKeeper::Act(const QString& run, Recovery& recovery, const QByteArray& today)
{
    if (recovery.action == RecoveryAction::Wait) return false;
    if (recovery.action == RecoveryAction::Drop) {
        zel::platform::LogMirror::WriteToFileOnly(
            QStringLiteral("Recovery: %1 left no record: %2").arg(run, recovery.why));
        PendingFolder::RemoveRun(run);
        return true;
    }
    KeptRecord& kept = recovery.kept;
    const QByteArray line = LineRecordLine(kept.record);
    // Appended by the line that left it, which was killed before it could clear its copy.
    if (recovery.fromKept && RecordAlreadyIn(today, kept.record)) {
        zel::platform::LogMirror::WriteToFileOnly(
            QStringLiteral("Recovery: %1 is in the records file already").arg(run));
        PendingFolder::RemoveRun(run);
        return true;
    }
    const bool reader = kept.record.contains(QStringLiteral("result"));
    if (reader && !kept.journalDone) {
        FJournal.Send(JournalDatagram(JournalFields(kept.record, recovery.reader)), RecordWho(line).english);
        kept.journalDone = true;
    }
    // Kept as it is now, so that a start after this one sends no second journal entry.
    PendingFolder::WriteFile(run, QLatin1String(kKeptRecordFile), KeptRecordJson(kept), nullptr);
    emit Recovered(kept.record, recovery.reader, kept.bootLeft);
    FWriter.Add(line, run);
    return true;
}

void LineRecordKeeper::LookAgain()
{
    const QByteArray today = zel::platform::RecordLog(RecordsFolderOf(FDataFolder)).Today();
    std::vector<Deferred> still;
    for (const Deferred& deferred : FDeferred) {
        Recovery recovery = Recover(RemainsOf(deferred.run, deferred.lastSign));
        if (!Act(deferred.run, recovery, today)) still.push_back(deferred);
    }
    FDeferred = std::move(still);
    if (FDeferred.empty()) FLookAgain.stop();
    ReleaseEmptyClaims();
}

QString LineRecordKeeper::BeginRun()
{
    if (!FOwn) return {};
    QString error;
    const QString run = FOwn->NewRun(&error);
    if (run.isEmpty()) SayNotKept(error);
    return run;
}

void LineRecordKeeper::MarkRun(const QString& run, const RunMarker& marker)
{
    if (run.isEmpty()) return;
    QString error;
    if (!PendingFolder::WriteFile(run, QLatin1String(kRunMarkerFile), RunMarkerJson(marker), &error)) SayNotKept(error);
}

void LineRecordKeeper::RunFinished(const QString& run, const QJsonObject& record, const zel::RunReport& reader,
                                   bool bootLeft)
{
    const QByteArray line = LineRecordLine(record);
    FJournal.Send(JournalDatagram(JournalFields(record, reader)), RecordWho(line).english);
    QString error;
    if (!run.isEmpty() && !PendingFolder::WriteFile(run, QLatin1String(kKeptRecordFile),
                                                    KeptRecordJson({record, true, bootLeft}), &error))
        SayNotKept(error);
    // Without its copy the run's marker and report still make its record, should the line be
    // killed before the file takes it.
    FWriter.Add(line, run);
}

void LineRecordKeeper::AddShiftMarker(const QJsonObject& marker)
{
    const QString run = BeginRun();
    QString error;
    if (!run.isEmpty() &&
        !PendingFolder::WriteFile(run, QLatin1String(kKeptRecordFile), KeptRecordJson({marker, true, false}), &error))
        SayNotKept(error);
    FWriter.Add(LineRecordLine(marker), run);
}

void LineRecordKeeper::Finish()
{
    if (FFinished) return;
    FFinished = true;
    FHeartbeat.stop();
    FLookAgain.stop();
    FWriter.Finish();
}

void LineRecordKeeper::OnWritten(const QString& pending)
{
    if (pending.isEmpty()) return;
    PendingFolder::RemoveRun(pending);
    ReleaseEmptyClaims();
}

void LineRecordKeeper::ReleaseEmptyClaims()
{
    // A claimed folder whose runs are all in the file goes (removed, then let go).
    FClaimed.erase(std::remove_if(FClaimed.begin(), FClaimed.end(), [](const auto& folder) { return folder->Empty(); }),
                   FClaimed.end());
}
