// The records waiting for the day's file: written from the front in the order the readers
// finished, never one past another that waits; a lock only holds them back, a failure tells each
// record it holds back once; a full queue takes no more; and what the line says of each record
// the file misses names its reader.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <vector>

#include "tests/unit/updater/line_samples.h"
#include "updater/line/line_record.h"
#include "updater/line/record_notices.h"
#include "updater/line/record_queue.h"

namespace {

// A file that takes lines while it is open, and answers as told otherwise.
struct FakeFile {
    // Tests change this between flushes to lock, break or free the file while the queue keeps its
    // records.
    AppendOutcome answer = AppendOutcome::Written;
    QString error = "ZELFWUpdate-2026-12-15.jsonl is locked by another process";
    QByteArray contents;
    // Counts refused calls too, which shows how many records a flush really tried.
    int attempts = 0;
    // Stands in for the append to the day's file: only a Written answer adds the line to contents,
    // and any other answer fills in the reason and leaves contents as they were.
    AppendOutcome operator()(const QByteArray& line, QString* why)
    {
        ++attempts;
        if (answer == AppendOutcome::Written) {
            contents += line;
            return answer;
        }
        *why = error;
        return answer;
    }
};

QueuedRecord Record(const char* name)
{
    // The line brings its own newline, and neither the queue nor the file adds one, so the joined
    // texts below read "b\nc\n".
    return QueuedRecord{QByteArray(name) + '\n', QStringLiteral("/pending/") + name, false};
}

// Reduces records to their pending paths, so that one comparison checks both which records are
// there and their order.
QStringList Pending(const std::vector<QueuedRecord>& records)
{
    QStringList names;
    for (const QueuedRecord& r : records) names << r.pending;
    return names;
}

TEST(RecordQueue, KeepsTheOrderWhileTheFileIsLockedAndCatchesUp)
{
    RecordQueue queue;
    FakeFile file;
    // Captures the file by reference, so a later change of its answer takes effect and its
    // counters are the ones the test reads, even if the callable itself is copied.
    auto append = [&file](const QByteArray& line, QString* error) { return file(line, error); };

    ASSERT_TRUE(queue.Push(Record("a")));
    RecordQueue::FlushResult result = queue.Flush(append);
    EXPECT_EQ(Pending(result.written), QStringList{"/pending/a"});
    // Written here means that nothing stopped the flush: it ran until the queue was empty.
    EXPECT_EQ(result.stoppedBy, AppendOutcome::Written);
    EXPECT_TRUE(queue.Empty());

    // Locked: b and c wait, in order, and nobody is told they failed: they only wait.
    file.answer = AppendOutcome::Locked;
    for (const char* name : {"b", "c"}) {
        ASSERT_TRUE(queue.Push(Record(name)));
        result = queue.Flush(append);
        EXPECT_TRUE(result.written.empty());
        EXPECT_EQ(result.stoppedBy, AppendOutcome::Locked);
        EXPECT_EQ(result.error, file.error);
        // A lock is expected to pass, so it reports no held records; only the Failed answer of the
        // next test does.
        EXPECT_TRUE(result.newlyHeld.empty());
    }
    EXPECT_EQ(queue.Size(), 2u);
    EXPECT_EQ(queue.Lines(), QByteArray("b\nc\n"));
    // One attempt wrote a, and one was made in each of the two locked flushes. Both of those tried
    // b, and c was not tried behind it; otherwise the count would be 4.
    EXPECT_EQ(file.attempts, 3) << "only the first waiting record is tried: c never passes b";

    // Let go: every waiting record, then the new one, in the order they came.
    file.answer = AppendOutcome::Written;
    ASSERT_TRUE(queue.Push(Record("d")));
    result = queue.Flush(append);
    // One flush drains the whole backlog. The new record joins at the back before the flush, so d
    // cannot overtake b and c.
    EXPECT_EQ(Pending(result.written), (QStringList{"/pending/b", "/pending/c", "/pending/d"}));
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(file.contents, QByteArray("a\nb\nc\nd\n"));
}

// The same queue goes through all steps, because what a step reports depends on which records were
// already told in earlier ones.
TEST(RecordQueue, AFailureTellsEachRecordItHoldsBackOnce)
{
    RecordQueue queue;
    FakeFile file;
    file.answer = AppendOutcome::Failed;
    file.error = "ZELFWUpdate-2026-12-15.jsonl is not a regular file";
    auto append = [&file](const QByteArray& line, QString* error) { return file(line, error); };

    struct Step {
        const char* pushed;  // nullptr: a retry without a new record
        QStringList told;
    };
    // When b is pushed, a is still at the front and fails again, yet only b is told: a had its
    // turn in the first step. The retries add no record and so tell nobody.
    const Step steps[] = {
        {"a", {"/pending/a"}}, {nullptr, {}}, {"b", {"/pending/b"}}, {"c", {"/pending/c"}}, {nullptr, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pushed ? step.pushed : "retry");
        if (step.pushed) {
            ASSERT_TRUE(queue.Push(Record(step.pushed)));
        }
        const RecordQueue::FlushResult result = queue.Flush(append);
        EXPECT_EQ(result.stoppedBy, AppendOutcome::Failed);
        EXPECT_EQ(result.error, file.error);
        EXPECT_EQ(Pending(result.newlyHeld), step.told);
        EXPECT_TRUE(result.written.empty());
    }
    // The folder is put right: all three go, in order.
    file.answer = AppendOutcome::Written;
    // Being told of a failure does not take a record out of the queue; all three are still there
    // to be written once the file accepts lines.
    EXPECT_EQ(Pending(queue.Flush(append).written), (QStringList{"/pending/a", "/pending/b", "/pending/c"}));
}

TEST(RecordQueue, StopsAtTheFirstRecordNotWritten)
{
    RecordQueue queue;
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(queue.Push(Record(name)));
    int calls = 0;
    // The disk fills up after the first line.
    const RecordQueue::FlushResult result = queue.Flush([&calls](const QByteArray&, QString* error) {
        if (++calls == 1) return AppendOutcome::Written;
        *error = "No space left on device";
        return AppendOutcome::Failed;
    });
    // A flush that stops still reports what it wrote before, and that record has left the queue,
    // so a later flush cannot write it twice.
    EXPECT_EQ(Pending(result.written), QStringList{"/pending/a"});
    // Both are held by the one failure: b was refused and c waits behind it.
    EXPECT_EQ(Pending(result.newlyHeld), (QStringList{"/pending/b", "/pending/c"}));
    EXPECT_EQ(queue.Size(), 2u);
    // Hands over what is left in queue order and leaves the queue empty.
    EXPECT_EQ(Pending(queue.TakeAll()), (QStringList{"/pending/b", "/pending/c"}));
    EXPECT_TRUE(queue.Empty());
}

TEST(RecordQueue, AFullQueueTakesNoMore)
{
    RecordQueue queue(3);
    for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(queue.Push(Record(name)));
    EXPECT_FALSE(queue.Push(Record("d")));
    // The refused record changes nothing: no waiting record is pushed out to make room for d.
    EXPECT_EQ(queue.Lines(), QByteArray("a\nb\nc\n"));
    EXPECT_EQ(RecordQueue().Size(), 0u);
    // The line's own bound.
    RecordQueue line;
    for (std::size_t i = 0; i < RecordQueue::kCapacity; ++i) ASSERT_TRUE(line.Push(Record("r")));
    EXPECT_FALSE(line.Push(Record("one too many")));
    // The notice about a full queue, tested below, gives this number in its text, so the two have
    // to change together.
    EXPECT_EQ(RecordQueue::kCapacity, 1000u);
}

// ---- What is said -------------------------------------------------------------------------

QByteArray RecordLine(const LineRecordContext& context, int port = 3)
{
    // Goes through the real record and its written form, because the notices get nothing but the
    // finished line and have to find the reader's name in it.
    return LineRecordLine(LineRecord(zel::test::UpdatedReader(port), context));
}

TEST(RecordNotices, NameTheReaderByPortLabelSerialAndDevice)
{
    // Without its label and slot, the record loses both the label and the serial number from the
    // name, and only the port and device remain.
    LineRecordContext bare = zel::test::StationContext();
    bare.label.reset();
    bare.slot = {};
    zel::RunReport noDevice = zel::test::UpdatedReader(7);
    noDevice.device.clear();
    struct Case {
        const char* what;
        QByteArray line;
        QString japanese, english;
    };
    // Known parts stand in a fixed order inside the brackets and unknown ones drop out with their
    // separators; with none left, the brackets go too, giving plain "COM7". A shift marker belongs
    // to no reader, so its time names it.
    const Case cases[] = {
        {"everything known", RecordLine(zel::test::StationContext()),
         "COM3（ラベル SN-0042、S/N A10K3XQ2、/dev/ttyUSB2）", "COM3 (label SN-0042, S/N A10K3XQ2, /dev/ttyUSB2)"},
        {"no label, no adapter", RecordLine(bare), "COM3（/dev/ttyUSB2）", "COM3 (/dev/ttyUSB2)"},
        {"the port alone", LineRecordLine(LineRecord(noDevice, bare)), "COM7", "COM7"},
        {"a shift marker", LineRecordLine(ShiftMarker("line1", "2026-12-15T06:00:00.000Z", "bench-07")),
         "集計リセットの区切り（2026-12-15T06:00:00.000Z）", "the shift marker (2026-12-15T06:00:00.000Z)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const zel::platform::TwoLanguageLine who = RecordWho(c.line);
        EXPECT_EQ(who.japanese, c.japanese);
        EXPECT_EQ(who.english, c.english);
    }
}

TEST(RecordNotices, EachLineSaysWhoWhyAndWhatBecomesOfTheRecord)
{
    const QByteArray line = RecordLine(zel::test::StationContext());
    // The same English name that the test above expects from RecordWho, here as part of a longer
    // sentence.
    const QString who = "COM3 (label SN-0042, S/N A10K3XQ2, /dev/ttyUSB2)";
    struct Case {
        const char* what;
        zel::platform::TwoLanguageLine notice;
        QStringList english;  // what the English line must hold
        QStringList japanese;
        QString absent;  // what it must not say
    };
    // The promise has to fit the record's fate: one that is held must not be called lost, and the
    // next start is mentioned only where a path to a kept copy is given. The last row passes an
    // empty path, so those words must be absent.
    const Case cases[] = {
        {"held back, kept and retried",
         HeldRecordNotice(line, "x.jsonl is not a regular file"),
         {"NG: ", who, "kept and tried again", "x.jsonl is not a regular file"},
         {"NG: ", "COM3", "再試行"},
         "lost"},
        {"lost to a full queue, its copy kept",
         LostRecordNotice(line, RecordLoss::QueueFull, "", "/data/line-pending/1-a/run-000002"),
         {"NG: record lost: ", who, "1000 records are already waiting", "/data/line-pending/1-a/run-000002",
          "next start"},
         {"NG: ", "1000件", "次回の起動時"},
         ""},
        {"lost at the end, no copy",
         LostRecordNotice(line, RecordLoss::LineEnded, "x.jsonl is locked by another process", ""),
         {"NG: record lost: ", who, "when the line ended", "x.jsonl is locked by another process"},
         {"NG: ", "COM3", "終了"},
         "next start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& part : c.english)
            EXPECT_TRUE(c.notice.english.contains(part)) << c.notice.english.toStdString();
        for (const QString& part : c.japanese)
            EXPECT_TRUE(c.notice.japanese.contains(part)) << c.notice.japanese.toStdString();
        // An empty text is contained in every string, so without this guard the row with nothing
        // to exclude would fail.
        if (!c.absent.isEmpty()) {
            EXPECT_FALSE(c.notice.english.contains(c.absent)) << c.notice.english.toStdString();
        }
        EXPECT_TRUE(c.notice.english.startsWith("NG: "));
        EXPECT_TRUE(c.notice.japanese.startsWith("NG: "));
    }
}

TEST(RecordNotices, WindowWarningOnlyWhileRecordsAreMissing)
{
    struct Case {
        int lost, waiting;
        QString text;
    };
    // A count of zero leaves its part out, and two zeros give an empty text. With both counts
    // present, each language joins its parts with its own comma, and the second English part
    // starts in lower case.
    const Case cases[] = {
        {0, 0, ""},
        {2, 0, "記録ファイルに書き込めなかった記録: 2件 / Records not written: 2"},
        {0, 3, "記録ファイルへの書き込み待ち: 3件 / Records waiting: 3"},
        {1, 4,
         "記録ファイルに書き込めなかった記録: 1件、記録ファイルへの書き込み待ち: 4件 / Records not written: 1, "
         "records waiting: 4"},
    };
    for (const Case& c : cases) EXPECT_EQ(RecordWarningText(c.lost, c.waiting), c.text) << c.lost << "/" << c.waiting;
}

}  // namespace
