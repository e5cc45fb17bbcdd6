// What a start makes of the runs a killed line left: a finished run's kept record as it was
// (marked recovered); a run with its worker's report as that report says, with the marker's
// slot, label and start; a run whose worker left no report as interrupted with the rewrite-mode
// advice; nothing for a busy port or a run that never began; a wait while its worker still ends
// its step. Every record it makes fits the records schema.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <csignal>

#include "tests/support/json_schema_subset.h"
#include "tests/support/paths.h"
#include "tests/unit/updater/line_samples.h"
#include "updater/core/advice.h"
#include "updater/core/update_rules.h"
#include "updater/line/line_pending.h"
#include "updater/run/report_json.h"

namespace {

// The start of the run in these tests, equal to the start in the sample context. The end times
// expected below are this moment plus an offset.
const QDateTime kStart = QDateTime::fromString("2026-12-15T21:04:05.123Z", Qt::ISODateWithMs);

// The marker of a run that is under way: it knows port, device, worker and context, but has no end
// yet.
RunMarker Marker(bool rewrite = false)
{
    RunMarker marker;
    marker.port = 4;
    marker.device = "/dev/ttyUSB3";
    marker.rewrite = rewrite;
    marker.workerPid = 4242;
    marker.context = zel::test::StationContext();
    marker.context.image = "the carried image";
    // Empty on purpose for these checks: a checksum found later in a recovered record can then
    // come only from the worker's report.
    marker.context.imageCrc = "";
    marker.context.end.clear();
    return marker;
}

// A worker's report holding one reader, with the document's exit code equal to that reader's.
QByteArray Report(const zel::RunReport& reader)
{
    ReportDocument document;
    document.image = "the carried image";
    document.imageCrc = "0x400C";
    document.exitCode = reader.exitCode;
    document.readers = {reader};
    return ReportDocumentJson(document);
}

// Remains of a run with a marker and, if given, a report. The report time is 31.6 s after the
// start and the last sign 12 s after it, so a record's end shows which of the two was used.
RunRemains Remains(const std::optional<QByteArray>& report, bool rewrite = false)
{
    RunRemains remains;
    remains.marker = RunMarkerJson(Marker(rewrite));
    remains.report = report;
    remains.reportWritten = kStart.addMSecs(31600);
    remains.lastSign = kStart.addMSecs(12000);
    return remains;
}

// An unreadable or malformed file gives an empty object. Callers must refuse that, because an
// empty schema accepts everything and the record checks would then pass without checking.
QJsonObject Schema()
{
    QFile file(zel::test::SourceFile("docs/record.schema.json"));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

TEST(LinePending, MarkerAndKeptRecordReadBackAsWritten)
{
    RunMarker marker = Marker(true);
    const std::optional<RunMarker> back = RunMarkerFrom(RunMarkerJson(marker));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->port, 4);
    EXPECT_EQ(back->device, "/dev/ttyUSB3");
    EXPECT_TRUE(back->rewrite);
    EXPECT_EQ(back->workerPid, 4242);
    EXPECT_EQ(back->context.station, "line1");
    EXPECT_EQ(back->context.slot.byPath, "pci-0000:00:14.0-usb-0:3.2:1.0-port0");
    EXPECT_EQ(back->context.label, std::optional<std::string>("SN-0042"));
    EXPECT_EQ(back->context.start, "2026-12-15T21:04:05.123Z");
    // A missing label must come back as missing and not as an empty string.
    marker.context.label.reset();
    EXPECT_FALSE(RunMarkerFrom(RunMarkerJson(marker))->context.label.has_value());
    // What is refused: no text, text that is not JSON, an array in place of an object, port 0 even
    // with a start, and a port without a start.
    for (const char* broken : {"", "not json", "[1]", "{\"port\":0,\"start\":\"x\"}", "{\"port\":3}"})
        EXPECT_FALSE(RunMarkerFrom(broken).has_value()) << broken;

    const KeptRecord kept{LineRecord(zel::test::FailedReader(), zel::test::StationContext()), true, true};
    const std::optional<KeptRecord> keptBack = KeptRecordFrom(KeptRecordJson(kept));
    ASSERT_TRUE(keptBack.has_value());
    EXPECT_EQ(keptBack->record, kept.record);
    EXPECT_TRUE(keptBack->journalDone);
    EXPECT_TRUE(keptBack->bootLeft);
    // The flags alone are no kept record; without the record itself nothing can be written again.
    EXPECT_FALSE(KeptRecordFrom("{\"journalDone\":true}").has_value());
}

TEST(LinePending, EachKindOfRemainsBecomesItsRecord)
{
    // The failed sample is rewritten field by field into an interrupted one, so result, exit code,
    // step and advice agree with each other.
    zel::RunReport stopped = zel::test::FailedReader();  // stopped by the kernel's SIGTERM while programming
    stopped.result = zel::kResultInterrupted;
    // The shell's form for an end by signal: 128 + 15 gives 143.
    stopped.exitCode = 128 + SIGTERM;
    // No stage number applies to an interruption; the step name carries the place.
    stopped.failStage = -1;
    stopped.failStep = "program";
    stopped.advice = zel::InterruptAdvice(zel::UpdateStep::Program);
    zel::RunReport busy;
    busy.port = 4;
    busy.result = zel::kResultBusy;
    // A failure at detect, before the reader was switched to program mode, so this run itself left
    // no reader in boot mode.
    zel::RunReport ngBeforeBoot = zel::test::FailedReader();
    ngBeforeBoot.failStage = 0;
    ngBeforeBoot.failStep = "detect";

    // It still has a good report, so the drop expected below follows from the missing marker
    // alone.
    RunRemains noMarker = Remains(Report(zel::test::UpdatedReader(4)));
    noMarker.marker.reset();
    RunRemains workerEnding = Remains(std::nullopt);
    workerEnding.workerAlive = true;
    // Below kWorkerEndWaitMs, so the worker may still finish its step and write a report.
    workerEnding.waitedMs = 2000;
    RunRemains workerOutlasting = workerEnding;
    // Exactly the limit: the wait is over when it is reached, not one millisecond later, even
    // though the worker is still alive.
    workerOutlasting.waitedMs = kWorkerEndWaitMs;
    // There is no report here, so the OK expected below can come only from the kept record.
    RunRemains kept = Remains(std::nullopt);
    kept.kept = KeptRecordJson({LineRecord(zel::test::UpdatedReader(4), zel::test::StationContext()), true, false});
    // A kept entry may also be a shift marker, which has no reader, port or result.
    RunRemains keptMarker = Remains(std::nullopt);
    keptMarker.kept = KeptRecordJson({ShiftMarker("line1", "2026-12-15T06:00:00.000Z", "bench-07"), true, false});

    struct Case {
        const char* what;
        RunRemains remains;
        RecoveryAction action;
        const char* result;  // of the record made; "" for none or a shift marker
        // Whether the reader is taken to be still in boot mode. It is true after a stop while
        // programming and when no report tells how far the run came. For a failure at detect it
        // follows the marker: false for a normal run, true for a rewrite, whose reader was in boot
        // mode from the beginning.
        bool bootLeft;
    };
    const Case cases[] = {
        {"finished, its record kept", kept, RecoveryAction::Record, "OK", false},
        {"a shift marker kept", keptMarker, RecoveryAction::Record, "", false},
        {"its worker reported OK", Remains(Report(zel::test::UpdatedReader(4))), RecoveryAction::Record, "OK", false},
        {"its worker was stopped while programming", Remains(Report(stopped)), RecoveryAction::Record, "interrupted",
         true},
        {"NG before boot mode", Remains(Report(ngBeforeBoot)), RecoveryAction::Record, "NG", false},
        {"NG before boot mode of a rewrite", Remains(Report(ngBeforeBoot), true), RecoveryAction::Record, "NG", true},
        {"its port was busy", Remains(Report(busy)), RecoveryAction::Drop, "", false},
        {"no report, no worker", Remains(std::nullopt), RecoveryAction::Record, "interrupted", true},
        {"a report that is not one", Remains(QByteArray("{\"readers\":")), RecoveryAction::Record, "interrupted", true},
        {"no report, its worker still ends its step", workerEnding, RecoveryAction::Wait, "", false},
        {"no report, its worker outlasts the wait", workerOutlasting, RecoveryAction::Record, "interrupted", true},
        {"never began", noMarker, RecoveryAction::Drop, "", false},
    };
    const QJsonObject schema = Schema();
    // Stops here if the schema could not be loaded, since the loop below would otherwise prove
    // nothing.
    ASSERT_FALSE(schema.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Recovery recovery = Recover(c.remains);
        EXPECT_EQ(recovery.action, c.action);
        // Dropping leaves no record behind, so the reason is the only trace and must not be empty.
        if (c.action == RecoveryAction::Drop) {
            EXPECT_FALSE(recovery.why.isEmpty());
        }
        // Drop and Wait make no record, so the checks below do not apply to them.
        if (c.action != RecoveryAction::Record) continue;
        const QJsonObject& record = recovery.kept.record;
        EXPECT_EQ(record.value("result").toString(), QString::fromLatin1(c.result));
        EXPECT_EQ(recovery.kept.bootLeft, c.bootLeft);
        // The record is turned into its file line and parsed back before the check, so what is
        // validated is what a reader of the records file would get.
        EXPECT_EQ(zel::test::SchemaProblems(schema, QJsonDocument::fromJson(LineRecordLine(record)).object()),
                  QStringList());
        // Among the cases that make a record, an empty result marks the shift marker, which has no
        // port or outcome to compare.
        if (*c.result == '\0') {
            EXPECT_FALSE(record.contains("recovered")) << "a shift marker is not a reader's record";
            continue;
        }
        EXPECT_TRUE(record.value("recovered").toBool()) << "every record made from remains says so";
        EXPECT_EQ(record.value("port").toString(), "COM4");
        // The reader returned beside the record must agree with it, including where the record was
        // kept and no report was there to read.
        EXPECT_EQ(recovery.reader.result, c.result);
    }
}

// The marker gives the record its slot, label, station and start; the report its outcome, its
// image and its end (when the worker wrote it).
TEST(LinePending, ARecordFromAReportTakesTheMarkersContext)
{
    const Recovery recovery = Recover(Remains(Report(zel::test::UpdatedReader(4))));
    ASSERT_EQ(recovery.action, RecoveryAction::Record);
    const QJsonObject& record = recovery.kept.record;
    EXPECT_EQ(record.value("label").toString(), "SN-0042");
    EXPECT_EQ(record.value("slot").toObject().value("serial").toString(), "A10K3XQ2");
    EXPECT_EQ(record.value("station").toString(), "line1");
    EXPECT_EQ(record.value("start").toString(), "2026-12-15T21:04:05.123Z");
    // The report's time closes the run: 21:04:05.123 plus 31.6 s is 21:04:36.723.
    EXPECT_EQ(record.value("end").toString(), "2026-12-15T21:04:36.723Z");
    // The marker's checksum was empty, so this value was taken from the report.
    EXPECT_EQ(record.value("imageCrc").toString(), "0x400C");
    EXPECT_EQ(record.value("romVersionAfter").toString(), "2.10R231 ");
}

// Without a report nothing says how far the run came: interrupted at no known step, the
// rewrite-mode advice, ended when its line was last known to run.
TEST(LinePending, ARunWithoutAReportIsInterruptedWithTheRewriteAdvice)
{
    const Recovery recovery = Recover(Remains(std::nullopt));
    ASSERT_EQ(recovery.action, RecoveryAction::Record);
    const QJsonObject& record = recovery.kept.record;
    EXPECT_EQ(record.value("result").toString(), "interrupted");
    EXPECT_EQ(record.value("failStep").toString(), "");
    // The unknown stage is written as null, so it cannot be mistaken for stage 0.
    EXPECT_TRUE(record.value("failStage").isNull());
    EXPECT_EQ(record.value("device").toString(), "/dev/ttyUSB3");
    // 128 + 9 gives 137, the form for a process ended by SIGKILL, used here because no report
    // gives an exit code.
    EXPECT_EQ(record.value("exitCode").toInt(), 128 + SIGKILL);
    QStringList advice;
    for (const QJsonValue& line : record.value("advice").toArray()) advice << line.toString();
    QStringList rewrite;
    // The advice is that for a stop while programming, the case that needs rewrite mode, since the
    // step reached is unknown. A command with the marker's port 4 follows as the last line, and
    // the order is compared too.
    for (const std::string& line : zel::InterruptAdvice(zel::UpdateStep::Program))
        rewrite << QString::fromStdString(line);
    rewrite << "ZELFWUpdate boot --auto --port 4";
    EXPECT_EQ(advice, rewrite);
    EXPECT_FALSE(record.value("cause").toString().isEmpty());
    // The last sign closes the run here: 21:04:05.123 plus 12 s is 21:04:17.123, which also gives
    // the 12.0 seconds below.
    EXPECT_EQ(record.value("end").toString(), "2026-12-15T21:04:17.123Z");
    EXPECT_DOUBLE_EQ(record.value("seconds").toDouble(), 12.0);

    // A last sign before the start (a clock set back) never gives an end before the start.
    RunRemains backwards = Remains(std::nullopt);
    // One minute before the start: the end is held at the start and the duration at 0, where plain
    // subtraction would give -60.
    backwards.lastSign = kStart.addSecs(-60);
    const QJsonObject early = Recover(backwards).kept.record;
    EXPECT_EQ(early.value("end").toString(), early.value("start").toString());
    EXPECT_DOUBLE_EQ(early.value("seconds").toDouble(), 0.0);
}

TEST(LinePending, ARecordIsFoundInTheFileByStationHostPortAndTimes)
{
    const QJsonObject record = LineRecord(zel::test::UpdatedReader(4), zel::test::StationContext());
    // The recovered copy differs from the line in the file by its extra member, so the search must
    // go by the identifying fields and not by whole-record equality.
    QJsonObject recovered = record;
    recovered["recovered"] = true;
    LineRecordContext later = zel::test::StationContext();
    later.end = "2026-12-15T21:05:00.000Z";
    // Two near misses: the same port and start with a later end, and the same times on port 5.
    // Neither may count as the record looked for.
    const QByteArray other = LineRecordLine(LineRecord(zel::test::UpdatedReader(4), later)) +
                             LineRecordLine(LineRecord(zel::test::UpdatedReader(5), zel::test::StationContext()));
    const QJsonObject marker = ShiftMarker("line1", "2026-12-15T06:00:00.000Z", "bench-07");
    struct Case {
        const char* what;
        QByteArray file;
        QJsonObject record;
        bool found;
    };
    // A line cut after 60 bytes does not count as written, so a record torn by the kill is still
    // reported as absent. A shift marker is found among readers' records, and one that differs
    // only in its time is not taken for it.
    const Case cases[] = {
        {"written before the line was killed", other + LineRecordLine(record), recovered, true},
        {"another run of that port, another port", other, recovered, false},
        {"an empty file", QByteArray(), recovered, false},
        {"a torn line", LineRecordLine(record).left(60), recovered, false},
        {"its shift marker", LineRecordLine(marker) + other, marker, true},
        {"a shift marker of another time", LineRecordLine(ShiftMarker("line1", "2026-12-15T07:00:00.000Z", "bench-07")),
         marker, false},
    };
    for (const Case& c : cases) EXPECT_EQ(RecordAlreadyIn(c.file, c.record), c.found) << c.what;
}

}  // namespace
