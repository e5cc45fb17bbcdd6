// A line-mode record: the report's reader object with the station's context, one compact
// line, the file of its UTC date; and the same record as a journal entry in the journal's
// native protocol, with its priority and fixed message id.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <map>
#include <string>

#include "tests/support/journal_entry.h"
#include "tests/unit/updater/line_samples.h"
#include "updater/line/line_record.h"
#include "updater/run/report_json.h"

namespace {

using zel::test::StationContext;

// The fields come as a list in which a key may repeat; the map is for looking them up. A repeated
// key is reported before the assignment overwrites the first value, because afterwards it could no
// longer be seen.
std::map<std::string, std::string> FieldMap(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::map<std::string, std::string> map;
    for (const auto& [key, value] : fields) {
        EXPECT_EQ(map.count(key), 0u) << key << " appears twice";
        map[key] = value;
    }
    return map;
}

// ---- The record ---------------------------------------------------------------------------

TEST(LineRecord, IsTheReportReaderObjectWithTheStationContext)
{
    const zel::RunReport reader = zel::test::FailedReader();
    const QJsonObject reported = ReportToJson(reader);
    const QJsonObject record = LineRecord(reader, StationContext());
    // Takes the keys from the report itself, so a field added to ReportToJson is checked here
    // without a change: LineRecord may add to the report's object but not alter it.
    for (auto it = reported.begin(); it != reported.end(); ++it)
        EXPECT_EQ(record[it.key()], it.value()) << it.key().toStdString();
    EXPECT_EQ(record["program"].toString(), "ZELFWUpdate");
    EXPECT_EQ(record["version"].toString(), "1.4.0.0");
    EXPECT_EQ(record["image"].toString(), "carried image");
    EXPECT_EQ(record["imageCrc"].toString(), "0x400C");
    EXPECT_EQ(record["host"].toString(), "bench-07");
    EXPECT_EQ(record["station"].toString(), "line1");
    const QJsonObject slot = record["slot"].toObject();
    EXPECT_EQ(slot["serial"].toString(), "A10K3XQ2");
    EXPECT_EQ(slot["byId"].toString(), "usb-FTDI_FT232R_USB_UART_A10K3XQ2-if00-port0");
    EXPECT_EQ(slot["byPath"].toString(), "pci-0000:00:14.0-usb-0:3.2:1.0-port0");
    EXPECT_EQ(slot.size(), 3);
    EXPECT_EQ(record["label"].toString(), "SN-0042");
    EXPECT_EQ(record["start"].toString(), "2026-12-15T21:04:05.123Z");
    EXPECT_EQ(record["end"].toString(), "2026-12-15T21:04:36.907Z");
    // Written by the line that ran the reader; a later start's recovery says true.
    ASSERT_TRUE(record["recovered"].isBool());
    EXPECT_FALSE(record["recovered"].toBool());
    // The eleven are program, version, image, imageCrc, host, station, slot, label, start, end and
    // recovered, with slot counted once. The sum also fails if one of them has the name of a
    // report key, as the two would share one entry.
    EXPECT_EQ(record.size(), reported.size() + 11);
}

// The label key is there with or without a label: null says none was given, an empty string says
// one was given and was empty.
TEST(LineRecord, SaysWhenNoLabelWasGiven)
{
    LineRecordContext context = StationContext();
    context.label.reset();
    const QJsonObject without = LineRecord(zel::test::UpdatedReader(), context);
    // A key that is not there reads as undefined, not as null, so a missing label is told apart
    // here before isNull is asked.
    ASSERT_TRUE(without.contains("label"));
    EXPECT_TRUE(without["label"].isNull());
    // An empty label typed into the row is a label, not none.
    context.label = "";
    const QJsonObject empty = LineRecord(zel::test::UpdatedReader(), context);
    EXPECT_TRUE(empty["label"].isString());
}

TEST(LineRecord, LineIsOneCompactLineThatReadsBackAsTheRecord)
{
    zel::RunReport reader = zel::test::FailedReader();
    reader.advice.push_back("two\nlines and \"quotes\" and 日本語");
    const QJsonObject record = LineRecord(reader, StationContext());
    const QByteArray line = LineRecordLine(record);
    ASSERT_TRUE(line.endsWith('\n'));
    // Counts the closing line break alone; a raw one from the advice would split the record in two
    // for whoever reads the file by lines.
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_FALSE(line.contains("\n ")) << "not indented";
    // Holds only while no sample text has a colon followed by a blank; the slot's byPath has
    // colons, but no blank after them.
    EXPECT_FALSE(line.contains(": ")) << "compact";
    QJsonParseError error{};
    const QJsonDocument back = QJsonDocument::fromJson(line, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(back.object(), record);
}

// The marker has a shift key and the station, and nothing of a reader. TallyOfRecords starts its
// counts again at it, for that station alone.
TEST(LineRecord, ShiftMarkerNamesStationTimeAndHost)
{
    const QJsonObject marker = ShiftMarker("line2", "2026-12-15T06:00:00.000Z", "bench-07");
    EXPECT_EQ(marker["shift"].toString(), "reset");
    EXPECT_EQ(marker["station"].toString(), "line2");
    EXPECT_EQ(marker["at"].toString(), "2026-12-15T06:00:00.000Z");
    EXPECT_EQ(marker["host"].toString(), "bench-07");
    EXPECT_EQ(marker.size(), 4);
}

TEST(LineRecord, FileNameAndTimesAreUtc)
{
    const QTimeZone tokyo(9 * 3600);
    struct Case {
        QDateTime time;
        std::string file;
        std::string written;
    };
    const Case cases[] = {
        {QDateTime(QDate(2026, 12, 15), QTime(21, 4, 5, 123), QTimeZone::utc()), "ZELFWUpdate-2026-12-15.jsonl",
         "2026-12-15T21:04:05.123Z"},
        // Morning in Tokyo is still the day before in UTC.
        {QDateTime(QDate(2026, 12, 16), QTime(6, 4, 5, 7), tokyo), "ZELFWUpdate-2026-12-15.jsonl",
         "2026-12-15T21:04:05.007Z"},
        {QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 0), QTimeZone::utc()), "ZELFWUpdate-2027-01-01.jsonl",
         "2027-01-01T00:00:00.000Z"},
        {QDateTime(QDate(2028, 2, 29), QTime(23, 59, 59, 999), QTimeZone::utc()), "ZELFWUpdate-2028-02-29.jsonl",
         "2028-02-29T23:59:59.999Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecordFileName(c.time), c.file) << c.written;
        EXPECT_EQ(RecordTime(c.time), c.written);
    }
}

// ---- The journal entry --------------------------------------------------------------------

TEST(LineJournal, EveryRecordFieldGoesAsUpperSnake)
{
    const zel::RunReport reader = zel::test::FailedReader();
    const QJsonObject record = LineRecord(reader, StationContext());
    const std::map<std::string, std::string> f = FieldMap(JournalFields(record, reader));
    EXPECT_EQ(f.at("MESSAGE"), zel::Verdict(reader));
    EXPECT_EQ(f.at("MESSAGE_ID"), "d6886315156d4bc9ac9e9d581e7ceb3a");
    EXPECT_EQ(f.at("PRIORITY"), "3");
    EXPECT_EQ(f.at("SYSLOG_IDENTIFIER"), "ZELFWUpdate");
    // Names go from camel case to upper snake under ZEL_, and slot is flattened: byId becomes
    // ZEL_SLOT_BY_ID. The two advice lines are joined by a line break, 31.64 s is written as 31.6,
    // and an empty version stays as an empty field instead of being left out.
    const std::map<std::string, std::string> expected = {
        {"ZEL_PORT", "COM4"},
        {"ZEL_DEVICE", "/dev/ttyUSB2"},
        {"ZEL_RESULT", "NG"},
        {"ZEL_EXIT_CODE", "1"},
        {"ZEL_FAIL_STAGE", "3"},
        {"ZEL_FAIL_STEP", "program"},
        {"ZEL_CAUSE", "the reader stopped answering while programming"},
        {"ZEL_ADVICE", "Connect the reader again and run the update in rewrite mode.\nZELFWUpdate --rewrite --port 4"},
        {"ZEL_MODEL", "ZR-1000  "},
        {"ZEL_ROM_VERSION_BEFORE", "2.05R231 "},
        {"ZEL_CHIP_VERSION_BEFORE", "2.05CHIP "},
        {"ZEL_ROM_VERSION_AFTER", ""},
        {"ZEL_CHIP_VERSION_AFTER", ""},
        {"ZEL_SECONDS", "31.6"},
        {"ZEL_PROGRAM", "ZELFWUpdate"},
        {"ZEL_VERSION", "1.4.0.0"},
        {"ZEL_IMAGE", "carried image"},
        {"ZEL_IMAGE_CRC", "0x400C"},
        {"ZEL_HOST", "bench-07"},
        {"ZEL_STATION", "line1"},
        {"ZEL_SLOT_SERIAL", "A10K3XQ2"},
        {"ZEL_SLOT_BY_ID", "usb-FTDI_FT232R_USB_UART_A10K3XQ2-if00-port0"},
        {"ZEL_SLOT_BY_PATH", "pci-0000:00:14.0-usb-0:3.2:1.0-port0"},
        {"ZEL_LABEL", "SN-0042"},
        {"ZEL_START", "2026-12-15T21:04:05.123Z"},
        {"ZEL_END", "2026-12-15T21:04:36.907Z"},
        {"ZEL_RECOVERED", "false"},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_EQ(f.count(key), 1u) << key;
        EXPECT_EQ(f.at(key), value) << key;
    }
    EXPECT_EQ(f.size(), expected.size() + 4) << "no field beyond the record's and the four journal ones";
}

// Null leaves no field, while an empty list of advice gives an empty one. The loop then holds each
// name to the journal's rules: capitals, digits and underscores, no underscore in front, 64
// characters at most.
TEST(LineJournal, NullFieldsAreLeftOut)
{
    LineRecordContext context = StationContext();
    context.label.reset();
    const zel::RunReport reader = zel::test::UpdatedReader();
    const std::map<std::string, std::string> f = FieldMap(JournalFields(LineRecord(reader, context), reader));
    EXPECT_EQ(f.count("ZEL_LABEL"), 0u);
    EXPECT_EQ(f.count("ZEL_FAIL_STAGE"), 0u);
    EXPECT_EQ(f.at("ZEL_ADVICE"), "");
    for (const auto& [key, value] : f) {
        EXPECT_NE(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"), 0u) << key;
        EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"), std::string::npos) << key;
        EXPECT_NE(key.front(), '_') << key << ": a leading underscore is the journal's own";
        EXPECT_LE(key.size(), 64u) << key;
    }
}

// 3, 4 and 6 are syslog's error, warning and informational. A run that failed or was interrupted
// is an error; a port where nothing could be updated, another model included, is a warning.
TEST(LineJournal, PriorityFollowsTheResult)
{
    struct Case {
        zel::RunReport reader;
        int priority;
    };
    zel::RunReport interrupted = zel::test::FailedReader();
    interrupted.result = zel::kResultInterrupted;
    zel::RunReport silent;
    silent.result = zel::kResultNoReader;
    zel::RunReport busy;
    busy.result = zel::kResultBusy;
    zel::RunReport notOpened;
    notOpened.result = zel::kResultNotOpened;
    const Case cases[] = {
        {zel::test::UpdatedReader(), 6},
        {zel::test::CurrentReader(), 6},
        {zel::test::FailedReader(), 3},
        {interrupted, 3},
        {zel::test::OtherModelReader(), 4},
        {silent, 4},
        {busy, 4},
        {notOpened, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JournalPriority(c.reader), c.priority) << c.reader.result << " model '" << c.reader.model << "'";
        const auto f = FieldMap(JournalFields(LineRecord(c.reader, StationContext()), c.reader));
        EXPECT_EQ(f.at("PRIORITY"), std::to_string(c.priority)) << c.reader.result;
    }
}

// A value goes as KEY=value when it has no line break, carriage return or NUL. Otherwise the key
// stands alone on a line, followed by the size in eight bytes, the value and a line break. An
// equals sign needs no such care, as the first one ends the key.
TEST(LineJournal, DatagramUsesTheLengthFormOnlyWhereNeeded)
{
    struct Case {
        std::string value;
        bool lengthForm;
    };
    const Case cases[] = {
        {"plain", false},
        {"", false},
        {"with = sign and 日本語", false},
        {"tab\there", false},
        {"two\nlines", true},
        {"ends with newline\n", true},
        {std::string("nul\0inside", 10), true},
        {"carriage\rreturn", true},
    };
    for (const Case& c : cases) {
        const QByteArray datagram = JournalDatagram({{"ZEL_X", c.value}});
        const QByteArray plain = "ZEL_X=" + QByteArray::fromStdString(c.value) + "\n";
        if (!c.lengthForm) {
            EXPECT_EQ(datagram, plain);
        } else {
            QByteArray expected = "ZEL_X\n";
            uint64_t size = c.value.size();
            // Lowest byte first: "two\nlines" has nine bytes, so 09 and seven zeros.
            for (int i = 0; i < 8; ++i, size >>= 8) expected += static_cast<char>(size & 0xff);
            expected += QByteArray::fromStdString(c.value) + "\n";
            EXPECT_EQ(datagram, expected);
        }
    }
    // The length is little-endian, all eight bytes of it.
    const QByteArray two = JournalDatagram({{"A", std::string(258, '\n')}});
    // 258 is 0x0102, so the bytes start 02 01; a size below 256 would leave the second byte zero.
    // mid skips the key and its line break.
    EXPECT_EQ(two.mid(2, 8), QByteArray("\x02\x01\0\0\0\0\0\0", 8));
}

TEST(LineJournal, DatagramOfARecordReadsBackFieldForField)
{
    zel::RunReport reader = zel::test::FailedReader();
    // The line break forces the length form for this field, while others stay plain, so the parser
    // meets both in one datagram. Order counts in the comparison.
    reader.cause = "binary \x01 and\nnewline";
    const auto fields = JournalFields(LineRecord(reader, StationContext()), reader);
    const auto back = zel::test::ParseJournalEntry(JournalDatagram(fields));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, fields);
}

}  // namespace
