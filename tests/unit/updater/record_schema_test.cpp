// docs/record.schema.json against the records the line mode writes: every way a reader's run
// ends fits it as written, a shift marker fits it, a record with a field too many or too few
// does not; and where it describes the report's reader object it says what
// docs/report.schema.json says.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "tests/support/json_schema_subset.h"
#include "tests/support/paths.h"
#include "tests/unit/updater/line_samples.h"
#include "updater/line/line_record.h"

namespace {

using zel::test::StationContext;

// Gives an empty object when the file can't be opened, when its text is not JSON and when the top
// value is not an object. Callers must assert that the result is not empty before using it: a
// comparison looping over the fields of an empty schema would run zero times and pass.
QJsonObject LoadSchema(const char* relative)
{
    QFile file(zel::test::SourceFile(QString::fromLatin1(relative)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

class RecordSchema : public ::testing::Test {
protected:
    // Runs before each test of the fixture. The ASSERT is a fatal failure here, so GoogleTest
    // skips the test body and a missing schema shows as one clear message instead of a row of
    // misleading ones.
    void SetUp() override
    {
        schema = LoadSchema("docs/record.schema.json");
        ASSERT_FALSE(schema.isEmpty()) << "docs/record.schema.json not found or not JSON";
    }
    // The line as the records file holds it, read back.
    static QJsonValue Written(const QJsonObject& object)
    {
        // Goes through the line's bytes and the parser, so the schema judges what someone reading
        // the file gets and not the object in memory. A line that did not parse would come back as
        // an empty object.
        return QJsonDocument::fromJson(LineRecordLine(object)).object();
    }
    QJsonObject schema;
};

TEST_F(RecordSchema, ProducedRecordsFit)
{
    // The label is optional in the context but not in the record: this case must fit, while the
    // test below refuses a record whose label field is removed. A run without a label therefore
    // still writes the field.
    LineRecordContext noLabel = StationContext();
    noLabel.label.reset();
    LineRecordContext unknownSlot = StationContext("");
    unknownSlot.slot = {};
    unknownSlot.imageCrc = "";
    unknownSlot.image = "/srv/images/R231 2.10.mot";
    // Built from the failed reader, so the advice and failure fields stay filled in; the result
    // and the exit code are what changes.
    zel::RunReport interrupted = zel::test::FailedReader();
    interrupted.result = zel::kResultInterrupted;
    interrupted.exitCode = 143;
    struct Case {
        const char* what;
        zel::RunReport reader;
        LineRecordContext context;
    };
    const Case cases[] = {
        {"OK", zel::test::UpdatedReader(), StationContext()},
        {"NG with advice", zel::test::FailedReader(), StationContext()},
        {"current", zel::test::CurrentReader(), StationContext()},
        {"other model", zel::test::OtherModelReader(), StationContext()},
        {"no label", zel::test::UpdatedReader(), noLabel},
        {"unknown slot, image file", zel::test::UpdatedReader(255), unknownSlot},
        {"interrupted", interrupted, StationContext()},
    };
    // EXPECT and not ASSERT, so one case that does not fit doesn't hide those after it. The
    // message lists what the schema check found.
    for (const Case& c : cases) {
        const QStringList problems = zel::test::SchemaProblems(schema, Written(LineRecord(c.reader, c.context)));
        EXPECT_TRUE(problems.isEmpty()) << c.what << ": " << problems.join("; ").toStdString();
    }
    // The time comes from RecordTime on the current clock, so the form that function writes is
    // held to the schema too; the marker in the next test has its time typed in.
    const QStringList problems = zel::test::SchemaProblems(
        schema, Written(ShiftMarker("line1", RecordTime(QDateTime::currentDateTimeUtc()), "bench-07")));
    EXPECT_TRUE(problems.isEmpty()) << "shift marker: " << problems.join("; ").toStdString();
}

TEST_F(RecordSchema, RefusesWhatTheRecordNeverHolds)
{
    // The same reader and context as "NG with advice" above, which must fit. A refusal below can
    // therefore be put down to the one change made to this record. If that case fails, read its
    // result first.
    const QJsonObject record = LineRecord(zel::test::FailedReader(), StationContext());
    const QJsonObject marker = ShiftMarker("line1", "2026-12-15T06:00:00.000Z", "bench-07");
    // Takes the object by value, so the change stays in the copy and the base record serves for
    // the next case. Assigning to a key adds it when absent ("operator") and replaces it when
    // present ("label").
    auto with = [](QJsonObject o, const QString& key, const QJsonValue& value) {
        o[key] = value;
        return o;
    };
    auto without = [](QJsonObject o, const QString& key) {
        o.remove(key);
        return o;
    };
    // toObject() gives a copy, so adding a field here leaves the record as it was. The "slot field
    // too many" case puts the changed copy back in place of the original slot.
    QJsonObject slotExtra = record["slot"].toObject();
    slotExtra["vendor"] = "FTDI";
    struct Case {
        const char* what;
        // A plain value and not an object, because the last case passes an array. That array holds
        // the good record, so its outer type is what must be refused.
        QJsonValue value;
    };
    // The two bad times fail for different reasons: the first is in UTC but stops at whole
    // seconds, the second has its milliseconds but an offset of +09:00 in place of Z.
    const Case cases[] = {
        {"a field too many", with(record, "operator", "A")},
        {"no label field", without(record, "label")},
        {"no slot", without(record, "slot")},
        {"no end", without(record, "end")},
        {"no advice (a field of the reader object)", without(record, "advice")},
        {"a time without milliseconds", with(record, "start", "2026-12-15T21:04:05Z")},
        {"a time not in UTC", with(record, "end", "2026-12-15T21:04:05.123+09:00")},
        {"a label that is a number", with(record, "label", 42)},
        {"a result the program never writes", with(record, "result", "maybe")},
        {"a slot field too many", with(record, "slot", slotExtra)},
        {"another program", with(record, "program", "ZELCHIPFWUpdate")},
        {"a marker of another kind", with(marker, "shift", "start")},
        {"a marker with a reader's field", with(marker, "result", "OK")},
        {"a marker without its station", without(marker, "station")},
        {"not an object", QJsonArray{record}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(zel::test::SchemaProblems(schema, c.value).isEmpty()) << c.what << " passed";
}

// The record repeats the reader object of the report; both schemas must keep saying the same
// of it (the record's results add "current").
TEST_F(RecordSchema, ReaderFieldsAgreeWithTheReportSchema)
{
    const QJsonObject report = LoadSchema("docs/report.schema.json");
    ASSERT_FALSE(report.isEmpty()) << "docs/report.schema.json not found or not JSON";
    // Looking up a missing key in a QJsonObject yields an empty object and no error. Should
    // "$defs" or "reader" be renamed, the assertion on readerProperties below stops the test
    // before its loop could pass over nothing.
    const QJsonObject reader = report["$defs"].toObject()["reader"].toObject();
    const QJsonObject record = schema["$defs"].toObject()["record"].toObject();
    const QJsonObject readerProperties = reader["properties"].toObject();
    const QJsonObject recordProperties = record["properties"].toObject();
    ASSERT_FALSE(readerProperties.isEmpty());
    QSet<QString> recordRequired;
    for (const QJsonValue& name : record["required"].toArray()) recordRequired << name.toString();
    // Checked in one direction: what the report requires of a reader the record must require too.
    // The record has required fields of its own, such as its slot and label, so the two lists are
    // not equal.
    for (const QJsonValue& name : reader["required"].toArray())
        EXPECT_TRUE(recordRequired.contains(name.toString())) << name.toString().toStdString() << " not required";
    for (auto it = readerProperties.begin(); it != readerProperties.end(); ++it) {
        const std::string name = it.key().toStdString();
        // Fatal, because a missing property would read as an empty object below and be reported as
        // a difference in content.
        ASSERT_TRUE(recordProperties.contains(it.key())) << name;
        QJsonObject inReport = it.value().toObject();
        QJsonObject inRecord = recordProperties[it.key()].toObject();
        if (it.key() == "result") {
            // The line's results: the report's ("found" is for --probe, never a record) and "current".
            QSet<QString> recordResults;
            for (const QJsonValue& v : inRecord["enum"].toArray()) recordResults << v.toString();
            for (const QJsonValue& v : inReport["enum"].toArray()) {
                if (v.toString() == "found") continue;
                EXPECT_TRUE(recordResults.contains(v.toString())) << v.toString().toStdString();
            }
            EXPECT_TRUE(recordResults.contains("current"));
            continue;
        }
        // The wording of a description may differ between the two documents. What is left, such as
        // types and patterns, must be equal.
        inReport.remove("description");
        inRecord.remove("description");
        EXPECT_EQ(inRecord, inReport) << name << " differs";
    }
    // Every field a record holds is required and described.
    const QJsonObject produced = LineRecord(zel::test::UpdatedReader(), StationContext());
    // Equal counts here and the containment check in the loop together show that the two sets of
    // names are the same. A name required but not produced would break the count; one produced but
    // not required would fail in the loop.
    EXPECT_EQ(recordRequired.size(), produced.size());
    for (auto it = produced.begin(); it != produced.end(); ++it) {
        EXPECT_TRUE(recordRequired.contains(it.key())) << it.key().toStdString();
        EXPECT_FALSE(recordProperties[it.key()].toObject()["description"].toString().isEmpty())
            << it.key().toStdString();
    }
    // The default of true matters: JSON Schema allows extra fields when the keyword is absent, so
    // a deleted "additionalProperties" fails here just as an explicit true does.
    EXPECT_FALSE(record["additionalProperties"].toBool(true));
}

}  // namespace
