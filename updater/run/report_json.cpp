/*
 * Converts run reports to JSON and back, and writes the finished document to disk. Writing goes
 * from WriteReportDocument through ReportDocumentJson to ReportToJson for each reader;
 * ParseReportDocument reverses this through ReportFromJson. The key strings are the contract
 * between the two directions, so a key changed on one side must change on the other, or its value
 * silently reads back as a default.
 */
#include "updater/run/report_json.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include "platform/files/files.h"
#include "platform/app/version.h"

namespace {

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

// causeJapanese is not written, so a report read back has it empty.
QJsonObject ReportToJson(const zel::RunReport& r)
{
    QJsonArray advice;
    for (const std::string& line : r.advice) advice.append(Text(line));
    QJsonObject o;
    o[QStringLiteral("port")] = QStringLiteral("COM%1").arg(r.port);
    o[QStringLiteral("device")] = Text(r.device);
    o[QStringLiteral("result")] = Text(r.result);
    o[QStringLiteral("exitCode")] = r.exitCode;
    // A negative stage means there was none and is written as null, which ReportFromJson turns
    // back into -1.
    o[QStringLiteral("failStage")] = r.failStage >= 0 ? QJsonValue(r.failStage) : QJsonValue();
    o[QStringLiteral("failStep")] = Text(r.failStep);
    o[QStringLiteral("cause")] = Text(r.cause);
    o[QStringLiteral("advice")] = advice;
    o[QStringLiteral("model")] = Text(r.model);
    o[QStringLiteral("romVersionBefore")] = Text(r.romBefore);
    o[QStringLiteral("chipVersionBefore")] = Text(r.chipBefore);
    o[QStringLiteral("romVersionAfter")] = Text(r.romAfter);
    o[QStringLiteral("chipVersionAfter")] = Text(r.chipAfter);
    // Rounded to tenths: 12.34 becomes 123.4, then 123, and is written as 12.3.
    o[QStringLiteral("seconds")] = qRound(r.seconds * 10.0) / 10.0;
    return o;
}

std::optional<zel::RunReport> ReportFromJson(const QJsonObject& o)
{
    const QString port = o[QStringLiteral("port")].toString();
    // Only port and result are required. A missing port reads as an empty string and fails the
    // prefix test; the other fields fall back to defaults.
    if (!port.startsWith(QLatin1String("COM")) || !o[QStringLiteral("result")].isString()) return std::nullopt;
    zel::RunReport r;
    // "COM7" gives 7; a tail that is not a number gives 0 and does not reject the report.
    r.port = port.mid(3).toInt();
    r.device = o[QStringLiteral("device")].toString().toStdString();
    r.result = o[QStringLiteral("result")].toString().toStdString();
    // A missing exit code reads as 2, so that it cannot pass for success.
    r.exitCode = o[QStringLiteral("exitCode")].toInt(2);
    r.failStage = o[QStringLiteral("failStage")].isDouble() ? o[QStringLiteral("failStage")].toInt() : -1;
    r.failStep = o[QStringLiteral("failStep")].toString().toStdString();
    r.cause = o[QStringLiteral("cause")].toString().toStdString();
    for (const QJsonValue& line : o[QStringLiteral("advice")].toArray())
        r.advice.push_back(line.toString().toStdString());
    r.model = o[QStringLiteral("model")].toString().toStdString();
    r.romBefore = o[QStringLiteral("romVersionBefore")].toString().toStdString();
    r.chipBefore = o[QStringLiteral("chipVersionBefore")].toString().toStdString();
    r.romAfter = o[QStringLiteral("romVersionAfter")].toString().toStdString();
    r.chipAfter = o[QStringLiteral("chipVersionAfter")].toString().toStdString();
    r.seconds = o[QStringLiteral("seconds")].toDouble();
    return r;
}

// QJsonObject keeps its keys sorted, so the order of these assignments does not set the order in
// the file.
QByteArray ReportDocumentJson(const ReportDocument& document)
{
    QJsonArray readers;
    for (const zel::RunReport& r : document.readers) readers.append(ReportToJson(r));
    QJsonObject o;
    o[QStringLiteral("program")] = QStringLiteral("ZELFWUpdate");
    o[QStringLiteral("version")] = zel::platform::FileVersion();
    o[QStringLiteral("written")] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    o[QStringLiteral("image")] = document.image;
    o[QStringLiteral("imageCrc")] = document.imageCrc;
    o[QStringLiteral("exitCode")] = document.exitCode;
    o[QStringLiteral("readers")] = readers;
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// The program, version and written keys are not read back or checked. A document without readers
// gives an empty list, not a failure.
std::optional<ReportDocument> ParseReportDocument(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    ReportDocument document;
    document.image = o[QStringLiteral("image")].toString();
    document.imageCrc = o[QStringLiteral("imageCrc")].toString();
    document.exitCode = o[QStringLiteral("exitCode")].toInt();
    for (const QJsonValue& value : o[QStringLiteral("readers")].toArray()) {
        const std::optional<zel::RunReport> r = ReportFromJson(value.toObject());
        // One malformed entry rejects the whole document, so a caller never gets a list with a
        // reader silently dropped.
        if (!r) return std::nullopt;
        document.readers.push_back(*r);
    }
    return document;
}

bool WriteReportDocument(const QString& path, const ReportDocument& document, QStringList* lines)
{
    // Looked at again: the name may have become a link, a FIFO or a read-only file since
    // the start.
    QString error;
    // The write is tried only if the check passes, so error holds the reason from whichever of the
    // two failed.
    if (zel::platform::CanWriteFileAt(path, &error) &&
        zel::platform::WriteFileAtomically(path, ReportDocumentJson(document), &error))
        return true;
    // The two-argument arg() fills both places in one pass, so a path that itself contains "%2"
    // stays intact. The exit code is only named in the text here; document.exitCode is unchanged,
    // and the caller learns of the loss from the false return.
    if (lines) {
        *lines << QStringLiteral("レポートを書き込めません: %1 (読取機の結果はそのままです)").arg(path)
               << QStringLiteral("NG: the report %1 cannot be written: %2").arg(path, error)
               << QStringLiteral("The readers' results stand, the report was lost (exit code %1)")
                      .arg(zel::ExitCodeWithLostReport(document.exitCode));
    }
    return false;
}
