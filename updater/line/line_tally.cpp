/*
 * Counts one station's finished readers from the text of a records file and words the counts for
 * the operator. TallyOfRecords reads the lines from first to last and hands those that convert to
 * a report to AddToTally; TallyText formats the result. No state is kept between calls.
 */
#include "updater/line/line_tally.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include "updater/run/report_json.h"

namespace {

constexpr const char* kCurrent = "current";

}  // namespace

// An interrupted run counts as NG. A no-reader result counts as another model when the report
// names a model; a result that fits no branch leaves the tally unchanged.
void AddToTally(LineTally& tally, const zel::RunReport& reader)
{
    if (reader.result == zel::kResultOk)
        ++tally.ok;
    else if (reader.result == zel::kResultNg || reader.result == zel::kResultInterrupted)
        ++tally.ng;
    else if (reader.result == kCurrent)
        ++tally.current;
    else if (reader.result == zel::kResultNoReader && !reader.model.empty())
        ++tally.otherModel;
}

LineTally TallyOfRecords(const QByteArray& fileContents, const std::string& station)
{
    LineTally tally;
    const QString name = QString::fromStdString(station);
    const QList<QByteArray> lines = fileContents.split('\n');
    // The last piece has no newline after it: empty, or a line whose write did not finish.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(lines[i], &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) continue;
        const QJsonObject o = doc.object();
        // A missing field also reads as an empty string, so isString keeps a record without a
        // station from matching an empty name.
        if (o[QStringLiteral("station")].toString() != name || !o[QStringLiteral("station")].isString()) continue;
        if (o[QStringLiteral("shift")].toString() == QLatin1String("reset")) {
            // Starts again from zero: OK, OK, reset, NG gives OK 0 / NG 1.
            tally = LineTally{};
            continue;
        }
        if (const std::optional<zel::RunReport> reader = ReportFromJson(o)) AddToTally(tally, *reader);
    }
    return tally;
}

std::string TallyText(const LineTally& tally)
{
    std::string text = "OK " + std::to_string(tally.ok) + " / NG " + std::to_string(tally.ng) + " / 最新 " +
                       std::to_string(tally.current) + " / 対応外 " + std::to_string(tally.otherModel);
    if (tally.running > 0) text += " / 実行中 " + std::to_string(tally.running);
    if (tally.notWritten > 0) text += " / 記録できず " + std::to_string(tally.notWritten);
    if (tally.waiting > 0) text += " / 記録待ち " + std::to_string(tally.waiting);
    return text;
}
