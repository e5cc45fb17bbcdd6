/*
 * Turns a run's marker and its finished record into compact JSON and back, and decides what
 * becomes of a run that a killed line left. Recover looks at the remains in a fixed order: a kept
 * record settles the matter alone, a run without a readable marker is dropped, a worker's report
 * is joined with the marker into a record, and failing that the marker alone yields one, once the
 * worker is gone or was waited for long enough. RecordAlreadyIn lets the caller avoid appending a
 * record twice. No state is held between calls.
 */
#include "updater/line/line_pending.h"

#include <QJsonDocument>
#include <QList>
#include <cmath>
#include <csignal>

#include "updater/core/command_line.h"
#include "updater/core/advice.h"
#include "updater/core/update_rules.h"
#include "updater/line/presence.h"
#include "updater/run/report_json.h"

namespace {

// How records and reports name the image the program carries.
constexpr const char* kCarriedImage = "the carried image";

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string StringOf(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString().toStdString();
}

// Empty input fails to parse and an array is not an object, so both give nullopt. RecordAlreadyIn
// leans on this to pass over blank and half-written lines.
std::optional<QJsonObject> ObjectOf(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

QDateTime TimeOf(const std::string& text)
{
    return QDateTime::fromString(Text(text), Qt::ISODateWithMs);
}

// What a record rebuilt from a run's remains says of where and with what it ran.
LineRecordContext RecoveredContext(const RunMarker& marker, const QDateTime& end)
{
    LineRecordContext context = marker.context;
    const QDateTime start = TimeOf(context.start);
    // A record never ends before it starts: with a start of 10:00:05 and an end of 10:00:01, as
    // after the clock was set back, 10:00:05 is written for both. An end that is not valid is
    // replaced by the start too.
    context.end = RecordTime(!end.isValid() || (start.isValid() && end < start) ? start : end);
    context.recovered = true;
    return context;
}

// A run whose worker left no report: the worker was killed too (SIGKILL to the whole group,
// a power cut), so nothing tells how far it came. The step is unknown, and the reader may be
// in boot mode without firmware: the advice is the one for a run stopped while programming
// (rewrite mode), which is the safe one; a reader whose firmware still runs answers the
// ordinary update again.
zel::RunReport UnreportedRun(const RunMarker& marker, double seconds)
{
    zel::RunReport r;
    r.port = marker.port;
    r.device = marker.device;
    r.result = zel::kResultInterrupted;
    r.exitCode = zel::kExitSignalBase + SIGKILL;
    r.cause =
        "NG: the line ended while this reader was being updated and its worker left no report: the step it "
        "reached is unknown";
    r.causeJapanese = "NG: 書き込み中にラインが終了し、結果が残っていません（どの手順まで進んだかは不明です）";
    // The command ends the advice, as a worker's own ends it.
    std::vector<zel::AdviceAction> actions = zel::InterruptActions(zel::UpdateStep::Program);
    actions.push_back(zel::AdviceAction::RunCommand);
    zel::RetryCommand command;
    command.port = marker.port;
    command.bootMode = true;
    // The marker's image text must match kCarriedImage letter for letter, as ContextOf in
    // line_runner.cpp writes it; otherwise the retry command would name that phrase as an image
    // file.
    if (marker.context.image != kCarriedImage) command.imageFile = marker.context.image;
    r.advice = zel::AdviceTexts(actions, command);
    r.seconds = std::round(seconds * 10.0) / 10.0;
    return r;
}

Recovery FromKept(const QByteArray& bytes)
{
    Recovery recovery;
    const std::optional<KeptRecord> kept = KeptRecordFrom(bytes);
    if (!kept) {
        recovery.why = QStringLiteral("its record copy is not readable");
        return recovery;
    }
    recovery.action = RecoveryAction::Record;
    recovery.fromKept = true;
    recovery.kept = *kept;
    if (const std::optional<zel::RunReport> reader = ReportFromJson(kept->record)) {
        recovery.reader = *reader;
        // A record that does not read as a report stays as it was. The mark does not hide a
        // duplicate, because RecordAlreadyIn does not compare this field.
        recovery.kept.record[QStringLiteral("recovered")] = true;
    }
    return recovery;
}

}  // namespace

QByteArray RunMarkerJson(const RunMarker& marker)
{
    const LineRecordContext& c = marker.context;
    QJsonObject o;
    o[QStringLiteral("port")] = marker.port;
    o[QStringLiteral("device")] = Text(marker.device);
    o[QStringLiteral("rewrite")] = marker.rewrite;
    o[QStringLiteral("workerPid")] = static_cast<double>(marker.workerPid);
    o[QStringLiteral("program")] = Text(c.program);
    o[QStringLiteral("version")] = Text(c.version);
    o[QStringLiteral("image")] = Text(c.image);
    o[QStringLiteral("imageCrc")] = Text(c.imageCrc);
    o[QStringLiteral("host")] = Text(c.host);
    o[QStringLiteral("station")] = Text(c.station);
    o[QStringLiteral("slot")] = QJsonObject{{QStringLiteral("serial"), Text(c.slot.serial)},
                                            {QStringLiteral("byId"), Text(c.slot.byId)},
                                            {QStringLiteral("byPath"), Text(c.slot.byPath)}};
    o[QStringLiteral("label")] = c.label ? QJsonValue(Text(*c.label)) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("start")] = Text(c.start);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<RunMarker> RunMarkerFrom(const QByteArray& json)
{
    const std::optional<QJsonObject> object = ObjectOf(json);
    if (!object) return std::nullopt;
    const QJsonObject& o = *object;
    const int port = o.value(QStringLiteral("port")).toInt();
    // A missing, fractional or non-numeric port comes out of toInt as 0 and is refused with the
    // rest outside 1 to 255. The start must be a string, but its text is not checked here: Recover
    // takes a start that is no valid time as a run of 0 s.
    if (port < 1 || port > 255 || !o.value(QStringLiteral("start")).isString()) return std::nullopt;
    RunMarker marker;
    marker.port = port;
    marker.device = StringOf(o, "device");
    marker.rewrite = o.value(QStringLiteral("rewrite")).toBool();
    marker.workerPid = static_cast<int64_t>(o.value(QStringLiteral("workerPid")).toDouble());
    LineRecordContext& c = marker.context;
    if (o.value(QStringLiteral("program")).isString()) c.program = StringOf(o, "program");
    c.version = StringOf(o, "version");
    c.image = StringOf(o, "image");
    c.imageCrc = StringOf(o, "imageCrc");
    c.host = StringOf(o, "host");
    c.station = StringOf(o, "station");
    const QJsonObject slot = o.value(QStringLiteral("slot")).toObject();
    c.slot = LineSlot{StringOf(slot, "serial"), StringOf(slot, "byId"), StringOf(slot, "byPath")};
    if (o.value(QStringLiteral("label")).isString()) c.label = StringOf(o, "label");
    c.start = StringOf(o, "start");
    return marker;
}

QByteArray KeptRecordJson(const KeptRecord& kept)
{
    QJsonObject o;
    o[QStringLiteral("record")] = kept.record;
    o[QStringLiteral("journalDone")] = kept.journalDone;
    o[QStringLiteral("bootLeft")] = kept.bootLeft;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<KeptRecord> KeptRecordFrom(const QByteArray& json)
{
    const std::optional<QJsonObject> object = ObjectOf(json);
    if (!object || !object->value(QStringLiteral("record")).isObject()) return std::nullopt;
    KeptRecord kept;
    kept.record = object->value(QStringLiteral("record")).toObject();
    // A flag that is missing reads as false, so a copy without journalDone counts as one whose
    // journal entry is still to be sent.
    kept.journalDone = object->value(QStringLiteral("journalDone")).toBool();
    kept.bootLeft = object->value(QStringLiteral("bootLeft")).toBool();
    return kept;
}

Recovery Recover(const RunRemains& remains)
{
    // A run that ended before its line did: its record is complete.
    if (remains.kept) return FromKept(*remains.kept);
    Recovery recovery;
    const std::optional<RunMarker> marker = remains.marker ? RunMarkerFrom(*remains.marker) : std::nullopt;
    if (!marker) {
        recovery.why = QStringLiteral("it never began (no readable marker)");
        return recovery;
    }
    const std::optional<ReportDocument> document = remains.report ? ParseReportDocument(*remains.report) : std::nullopt;
    // A run updates one port, so a report with no reader or several is not taken as this run's,
    // and the marker decides.
    if (document && document->readers.size() == 1) {
        const zel::RunReport& reader = document->readers.front();
        // The port was held by someone else: nothing happened to any reader.
        if (reader.result == zel::kResultBusy) {
            recovery.why = QStringLiteral("its port was busy");
            return recovery;
        }
        RunMarker context = *marker;
        // The report's image replaces the marker's only together with its CRC, so that name and
        // CRC describe the same image.
        if (!document->imageCrc.isEmpty()) {
            context.context.image = document->image.toStdString();
            context.context.imageCrc = document->imageCrc.toStdString();
        }
        recovery.action = RecoveryAction::Record;
        recovery.reader = reader;
        recovery.kept.record = LineRecord(reader, RecoveredContext(context, remains.reportWritten));
        // A rewrite-mode run that did not end well counts as having left boot mode on, whatever
        // its report says.
        recovery.kept.bootLeft =
            zel::line::RunLeftBootMode(reader) || (marker->rewrite && !zel::IsOkResult(reader.result));
        return recovery;
    }
    // Reached only without a usable report: at 59999 ms a live worker still gets time to write
    // one, at 60000 ms the run is recorded without it.
    if (remains.workerAlive && remains.waitedMs < kWorkerEndWaitMs) {
        recovery.action = RecoveryAction::Wait;
        return recovery;
    }
    const QDateTime start = TimeOf(marker->context.start);
    // The last sign of the line stands for the end only when it is later than the start. Start
    // 10:00:00.000 and last sign 10:00:12.340 give 12.34 s, which UnreportedRun rounds to 12.3;
    // without a later sign the run ends where it began, with 0 s.
    const QDateTime end =
        remains.lastSign.isValid() && start.isValid() && remains.lastSign > start ? remains.lastSign : start;
    const double seconds = start.isValid() && end.isValid() ? static_cast<double>(start.msecsTo(end)) / 1000.0 : 0.0;
    recovery.action = RecoveryAction::Record;
    recovery.reader = UnreportedRun(*marker, seconds);
    recovery.kept.record = LineRecord(recovery.reader, RecoveredContext(*marker, end));
    recovery.kept.bootLeft = true;
    return recovery;
}

bool RecordAlreadyIn(const QByteArray& fileContents, const QJsonObject& record)
{
    // A reader's record by its port and times, a shift marker by its time.
    static const char* const kSame[] = {"shift", "station", "host", "port", "start", "end", "at"};
    const QList<QByteArray> lines = fileContents.split('\n');
    for (const QByteArray& line : lines) {
        const std::optional<QJsonObject> written = ObjectOf(line);
        if (!written) continue;
        bool same = true;
        // A key missing on both sides compares equal as undefined, so one list serves both kinds:
        // a shift marker has no port, start or end, and a reader's record needs no shift or at.
        // One differing key is enough to rule a line out.
        for (const char* key : kSame)
            if (written->value(QLatin1String(key)) != record.value(QLatin1String(key))) same = false;
        if (same) return true;
    }
    return false;
}
