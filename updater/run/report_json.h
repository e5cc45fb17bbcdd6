#pragma once
// The run reports as JSON, as production lines keep them: one object per reader, in a
// document that names the program, its version and the image written (and its CRC).
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "updater/core/run_report.h"

QJsonObject ReportToJson(const zel::RunReport& report);
// Nothing when the object is not a reader's report.
std::optional<zel::RunReport> ReportFromJson(const QJsonObject& object);

struct ReportDocument {
    QString image;     // "carried image", or the file given with --image
    QString imageCrc;  // "0x400C"
    int exitCode = 0;
    std::vector<zel::RunReport> readers;
};
QByteArray ReportDocumentJson(const ReportDocument& document);
// The readers of a document written by ReportDocumentJson; nothing for anything else.
std::optional<ReportDocument> ParseReportDocument(const QByteArray& json);

// Writes the document to path, as --report asks: only a missing name or a regular file with
// write bits is replaced, and only whole. False when it was not written; lines then holds
// what to log (a short Japanese line, the NG line naming the file and the error, and that
// the readers' results stand).
bool WriteReportDocument(const QString& path, const ReportDocument& document, QStringList* lines);
