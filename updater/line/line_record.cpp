/*
 * Builds the JSON record of a finished reader from its report and its context, and gives it two
 * outlets: LineRecordLine for the records file, and JournalFields followed by JournalDatagram for
 * the system journal. AddField flattens the JSON by calling itself for nested objects, with
 * UpperSnake making the names and NumberText the numbers. File names and times are both taken in
 * UTC, whatever zone the QDateTime passed in has.
 */
#include "updater/line/line_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <cstdint>

#include "updater/run/report_json.h"

namespace {

// The result a reader gets when its versions already equal the declared ones.
constexpr const char* kCurrent = "current";

QJsonValue Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// romVersionBefore → ROM_VERSION_BEFORE; anything but letters and digits becomes '_'.
std::string UpperSnake(const QString& name)
{
    std::string out;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z') {
            // A capital opens a new word unless one was just opened: byId gives BY_ID. Two
            // capitals in a row are split, so aBC would give A_B_C.
            if (!out.empty() && out.back() != '_') out += '_';
            out += static_cast<char>(u);
        } else if (u >= 'a' && u <= 'z') {
            out += static_cast<char>(u - 'a' + 'A');
        } else if (u >= '0' && u <= '9') {
            out += static_cast<char>(u);
        } else if (!out.empty() && out.back() != '_') {
            // A run of other characters leaves one '_', and none at the front: a--b gives A_B.
            out += '_';
        }
    }
    return out;
}

std::string NumberText(double number)
{
    // Whole numbers lose the decimal point, 3.0 becoming 3, while 12.3 goes to the second form.
    // The bound keeps the cast well inside int64_t, where an overflow would be undefined.
    if (std::fabs(number) < 1e15 && number == std::floor(number)) return std::to_string(static_cast<int64_t>(number));
    return QString::number(number, 'g', 15).toStdString();
}

// One record field as journal fields: nested objects flattened, arrays joined by lines.
void AddField(std::vector<std::pair<std::string, std::string>>& fields, const std::string& name,
              const QJsonValue& value)
{
    switch (value.type()) {
        case QJsonValue::String:
            fields.emplace_back(name, value.toString().toStdString());
            break;
        case QJsonValue::Double:
            fields.emplace_back(name, NumberText(value.toDouble()));
            break;
        case QJsonValue::Bool:
            fields.emplace_back(name, value.toBool() ? "true" : "false");
            break;
        case QJsonValue::Array: {
            QStringList lines;
            for (const QJsonValue& item : value.toArray())
                lines << (item.isString()
                              ? item.toString()
                              : QString::fromUtf8(QJsonDocument(QJsonArray{item}).toJson(QJsonDocument::Compact)));
            // Joining with a newline makes an array of two or more items a value for which
            // JournalDatagram uses the length form.
            fields.emplace_back(name, lines.join(QLatin1Char('\n')).toStdString());
            break;
        }
        case QJsonValue::Object: {
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it)
                AddField(fields, name + "_" + UpperSnake(it.key()), *it);
            break;
        }
        default:  // null and undefined: left out
            break;
    }
}

// A value that the plain KEY=value form cannot carry: a newline or another control byte.
bool NeedsLength(const std::string& value)
{
    for (const char c : value) {
        // Where char is signed, the bytes of Japanese text in UTF-8 are negative and would pass
        // for control bytes without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return true;
    }
    return false;
}

}  // namespace

QJsonObject LineRecord(const zel::RunReport& reader, const LineRecordContext& context)
{
    // The report's fields go in first, so a context field of the same name would win.
    QJsonObject record = ReportToJson(reader);
    record[QStringLiteral("program")] = Text(context.program);
    record[QStringLiteral("version")] = Text(context.version);
    record[QStringLiteral("image")] = Text(context.image);
    record[QStringLiteral("imageCrc")] = Text(context.imageCrc);
    record[QStringLiteral("host")] = Text(context.host);
    record[QStringLiteral("station")] = Text(context.station);
    QJsonObject slot;
    slot[QStringLiteral("serial")] = Text(context.slot.serial);
    slot[QStringLiteral("byId")] = Text(context.slot.byId);
    slot[QStringLiteral("byPath")] = Text(context.slot.byPath);
    record[QStringLiteral("slot")] = slot;
    record[QStringLiteral("label")] = context.label ? Text(*context.label) : QJsonValue(QJsonValue::Null);
    record[QStringLiteral("start")] = Text(context.start);
    record[QStringLiteral("end")] = Text(context.end);
    record[QStringLiteral("recovered")] = context.recovered;
    return record;
}

QByteArray LineRecordLine(const QJsonObject& record)
{
    // Compact JSON escapes a newline inside a string, so the one added here is the only one in the
    // line, and RecordAlreadyIn can split the file on it.
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject ShiftMarker(const std::string& station, const std::string& at, const std::string& host)
{
    QJsonObject marker;
    marker[QStringLiteral("shift")] = QStringLiteral("reset");
    marker[QStringLiteral("station")] = Text(station);
    marker[QStringLiteral("at")] = Text(at);
    marker[QStringLiteral("host")] = Text(host);
    return marker;
}

std::string RecordFileName(const QDateTime& utc)
{
    // In a UTC+9 zone, 06:30 on 16 December is 21:30 on the 15th in UTC, so that time gives the
    // file of the 15th.
    return "ZELFWUpdate-" + utc.toUTC().date().toString(Qt::ISODate).toStdString() + ".jsonl";
}

std::string RecordTime(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

int JournalPriority(const zel::RunReport& reader)
{
    if (reader.result == zel::kResultOk || reader.result == kCurrent) return 6;
    if (reader.result == zel::kResultNg || reader.result == zel::kResultInterrupted) return 3;
    return 4;
}

std::vector<std::pair<std::string, std::string>> JournalFields(const QJsonObject& record, const zel::RunReport& reader)
{
    std::vector<std::pair<std::string, std::string>> fields = {
        {"MESSAGE", zel::Verdict(reader)},
        {"MESSAGE_ID", kLineMessageId},
        {"PRIORITY", std::to_string(JournalPriority(reader))},
        {"SYSLOG_IDENTIFIER", "ZELFWUpdate"},
    };
    // The prefix keeps a record's own fields apart from the four set above.
    for (auto it = record.begin(); it != record.end(); ++it) AddField(fields, "ZEL_" + UpperSnake(it.key()), *it);
    return fields;
}

QByteArray JournalDatagram(const std::vector<std::pair<std::string, std::string>>& fields)
{
    QByteArray datagram;
    for (const auto& [key, value] : fields) {
        datagram += QByteArray::fromStdString(key);
        if (!NeedsLength(value)) {
            datagram += '=' + QByteArray::fromStdString(value) + '\n';
            continue;
        }
        datagram += '\n';
        // The length counts bytes, not characters, and goes out lowest byte first: 300 is 0x12c
        // and becomes 2c 01 followed by six zero bytes.
        uint64_t size = value.size();
        for (int i = 0; i < 8; ++i) {
            datagram += static_cast<char>(size & 0xff);
            size >>= 8;
        }
        datagram += QByteArray::fromStdString(value) + '\n';
    }
    return datagram;
}
