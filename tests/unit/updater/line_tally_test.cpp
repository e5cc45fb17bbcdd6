// The line's tally: what each finished reader counts as, its text, and the tally read back
// from a day's records file: one station's records after its last shift marker, whatever
// else the file holds.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <vector>

#include "tests/unit/updater/line_samples.h"
#include "updater/line/line_record.h"
#include "updater/line/line_tally.h"

// How a failed check shows a tally.
void PrintTo(const LineTally& t, std::ostream* out)
{
    *out << TallyText(t) << " (running " << t.running << ")";
}

namespace {

using zel::test::StationContext;

QByteArray RecordOf(const zel::RunReport& reader, const std::string& station)
{
    return LineRecordLine(LineRecord(reader, StationContext(station)));
}

QByteArray Marker(const std::string& station)
{
    return LineRecordLine(ShiftMarker(station, "2026-12-15T06:00:00.000Z", "bench-07"));
}

TEST(LineTally, EachResultCountsWhereTheOperatorLooksForIt)
{
    zel::RunReport interrupted = zel::test::FailedReader();
    interrupted.result = zel::kResultInterrupted;
    zel::RunReport silent;
    silent.result = zel::kResultNoReader;
    zel::RunReport busy;
    busy.result = zel::kResultBusy;
    zel::RunReport notOpened;
    notOpened.result = zel::kResultNotOpened;
    struct Case {
        zel::RunReport reader;
        LineTally expected;
    };
    const Case cases[] = {
        {zel::test::UpdatedReader(), {1, 0, 0, 0, 0}},
        {zel::test::FailedReader(), {0, 1, 0, 0, 0}},
        {interrupted, {0, 1, 0, 0, 0}},
        {zel::test::CurrentReader(), {0, 0, 1, 0, 0}},
        {zel::test::OtherModelReader(), {0, 0, 0, 1, 0}},
        {silent, {0, 0, 0, 0, 0}},
        {busy, {0, 0, 0, 0, 0}},
        {notOpened, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        LineTally tally;
        AddToTally(tally, c.reader);
        EXPECT_EQ(tally, c.expected) << c.reader.result << " model '" << c.reader.model << "'";
    }
}

TEST(LineTally, Text)
{
    struct Case {
        LineTally tally;
        std::string text;
    };
    const Case cases[] = {
        {{}, "OK 0 / NG 0 / 最新 0 / 対応外 0"},
        {{2, 2, 1, 1, 0}, "OK 2 / NG 2 / 最新 1 / 対応外 1"},
        {{12, 0, 3, 0, 1}, "OK 12 / NG 0 / 最新 3 / 対応外 0 / 実行中 1"},
        {{0, 1, 0, 0, 16}, "OK 0 / NG 1 / 最新 0 / 対応外 0 / 実行中 16"},
    };
    for (const Case& c : cases) EXPECT_EQ(TallyText(c.tally), c.text);
}

// Records the file does not hold are named after the counts, and only while there are any:
// a line whose records are all written shows the text it always did.
TEST(LineTally, TextNamesRecordsNotWritten)
{
    struct Case {
        LineTally tally;
        std::string text;
    };
    LineTally lost{2, 1, 0, 0, 0};
    lost.notWritten = 1;
    LineTally waiting{2, 1, 0, 0, 1};
    waiting.waiting = 3;
    LineTally both = lost;
    both.waiting = 2;
    const Case cases[] = {
        {{2, 1, 0, 0, 0}, "OK 2 / NG 1 / 最新 0 / 対応外 0"},
        {lost, "OK 2 / NG 1 / 最新 0 / 対応外 0 / 記録できず 1"},
        {waiting, "OK 2 / NG 1 / 最新 0 / 対応外 0 / 実行中 1 / 記録待ち 3"},
        {both, "OK 2 / NG 1 / 最新 0 / 対応外 0 / 記録できず 1 / 記録待ち 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(TallyText(c.tally), c.text);
}

// A restart reads the tally back from the file, with the records still waiting for it after
// the file's: once they are written the file alone gives the same counts, and both give what
// the running line counted as its readers finished.
TEST(LineTally, WaitingRecordsCountAsTheFileWillHoldThem)
{
    const std::vector<zel::RunReport> readers = {zel::test::UpdatedReader(), zel::test::FailedReader(),
                                                 zel::test::CurrentReader(), zel::test::UpdatedReader()};
    LineTally counted;
    QByteArray written, waiting;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        AddToTally(counted, readers[i]);
        (i < 2 ? written : waiting) += RecordOf(readers[i], "line1");
    }
    EXPECT_EQ(TallyOfRecords(written + waiting, "line1"), counted);
    // A shift marker that waits resets what comes before it, as it will in the file.
    EXPECT_EQ(TallyOfRecords(written + Marker("line1") + waiting, "line1"), (LineTally{1, 0, 1, 0, 0}));
}

TEST(LineTally, FromRecordsCountsOneStationSinceItsLastShiftMarker)
{
    const QByteArray before =
        RecordOf(zel::test::UpdatedReader(), "line1") + RecordOf(zel::test::FailedReader(), "line1");
    const QByteArray after =
        RecordOf(zel::test::UpdatedReader(), "line1") + RecordOf(zel::test::UpdatedReader(), "line1") +
        RecordOf(zel::test::FailedReader(), "line1") + RecordOf(zel::test::FailedReader(), "line1") +
        RecordOf(zel::test::CurrentReader(), "line1") + RecordOf(zel::test::OtherModelReader(), "line1");
    const QByteArray otherStation = RecordOf(zel::test::UpdatedReader(), "line2");
    struct Case {
        const char* what;
        QByteArray file;
        LineTally expected;
    };
    const Case cases[] = {
        {"empty file", QByteArray(), {}},
        {"no marker", before + after, {3, 3, 1, 1, 0}},
        {"after the marker", before + Marker("line1") + after, {2, 2, 1, 1, 0}},
        {"the last of two markers", before + Marker("line1") + before + Marker("line1") + after, {2, 2, 1, 1, 0}},
        {"marker at the end", before + after + Marker("line1"), {}},
        {"another station's marker resets nothing here", before + Marker("line2") + after, {3, 3, 1, 1, 0}},
        {"another station's records", otherStation + after + otherStation, {2, 2, 1, 1, 0}},
        {"garbage lines", "not json\n" + before + "{\"port\":\n\n[1,2]\n\"text\"\n" + after, {3, 3, 1, 1, 0}},
        {"a record without a station", QByteArray("{\"port\":\"COM3\",\"result\":\"OK\"}\n") + after, {2, 2, 1, 1, 0}},
        {"a station that is not text",
         QByteArray("{\"port\":\"COM3\",\"result\":\"OK\",\"station\":1}\n") + after,
         {2, 2, 1, 1, 0}},
        {"a record that is not a reader",
         QByteArray("{\"station\":\"line1\",\"result\":\"OK\"}\n") + after,
         {2, 2, 1, 1, 0}},
        {"a torn last line", after + RecordOf(zel::test::UpdatedReader(), "line1").chopped(1), {2, 2, 1, 1, 0}},
        {"a torn line in the middle", before + before.left(40) + "\n" + before + after, {4, 4, 1, 1, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(TallyOfRecords(c.file, "line1"), c.expected) << c.what;
}

TEST(LineTally, FromRecordsOfAnUnnamedStation)
{
    // A line run without an instance name writes an empty station; it is a station of its own.
    const QByteArray file = RecordOf(zel::test::UpdatedReader(), "") + RecordOf(zel::test::FailedReader(), "line1") +
                            Marker("line1") + RecordOf(zel::test::CurrentReader(), "");
    EXPECT_EQ(TallyOfRecords(file, ""), (LineTally{1, 0, 1, 0, 0}));
    EXPECT_EQ(TallyOfRecords(file, "line1"), LineTally{});
}

}  // namespace
