/*
 * Builds the Japanese and English texts about records that are held back, lost, waiting or caught
 * up. The notices for one held or lost record pass its raw JSON line through RecordWho to name the
 * reader, then set that name and the cause into a sentence for each language. The lock and
 * caught-up notices speak of the queue as a whole and take no record. RecordWarningText works from
 * two counts and puts both languages into one string.
 */
#include "updater/line/record_notices.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "updater/line/record_queue.h"

using zel::platform::TwoLanguageLine;

// A line that does not parse as a JSON object gives an empty one, so the lookups below yield empty
// strings and the answer is "COM?" in both languages instead of a failure.
TwoLanguageLine RecordWho(const QByteArray& line)
{
    const QJsonObject record = QJsonDocument::fromJson(line).object();
    // Tested before the port is looked up: a shift marker without a port would otherwise be named
    // "COM?".
    if (record.value(QStringLiteral("shift")).isString())
        return {QStringLiteral("集計リセットの区切り（%1）").arg(record.value(QStringLiteral("at")).toString()),
                QStringLiteral("the shift marker (%1)").arg(record.value(QStringLiteral("at")).toString())};
    QString port = record.value(QStringLiteral("port")).toString();
    if (port.isEmpty()) port = QStringLiteral("COM?");
    const QString label = record.value(QStringLiteral("label")).toString();
    const QString serial = record.value(QStringLiteral("slot")).toObject().value(QStringLiteral("serial")).toString();
    const QString device = record.value(QStringLiteral("device")).toString();
    // The two lists grow in step, so both languages name the same parts, and a part that is
    // unknown leaves no stray separator behind.
    QStringList japanese, english;
    if (!label.isEmpty()) {
        japanese << QStringLiteral("ラベル ") + label;
        english << QStringLiteral("label ") + label;
    }
    if (!serial.isEmpty()) {
        japanese << QStringLiteral("S/N ") + serial;
        english << QStringLiteral("S/N ") + serial;
    }
    if (!device.isEmpty()) {
        japanese << device;
        english << device;
    }
    // With only the port known there is nothing to put in brackets.
    if (japanese.isEmpty()) return {port, port};
    return {port + QStringLiteral("（") + japanese.join(QStringLiteral("、")) + QStringLiteral("）"),
            port + QStringLiteral(" (") + english.join(QStringLiteral(", ")) + QLatin1Char(')')};
}

// The name and the error go in through one arg call, which fills the places in a single pass: a
// "%2" inside a label stays text. Only the English line carries the error.
TwoLanguageLine HeldRecordNotice(const QByteArray& line, const QString& error)
{
    const TwoLanguageLine who = RecordWho(line);
    return {QStringLiteral("NG: %1 の記録を記録ファイルに書き込めません。記録は保持して書き込みを再試行します")
                .arg(who.japanese),
            QStringLiteral("NG: the record of %1 cannot be written to the records file; it is kept and tried again: %2")
                .arg(who.english, error)};
}

TwoLanguageLine LostRecordNotice(const QByteArray& line, RecordLoss loss, const QString& error, const QString& keptIn)
{
    const TwoLanguageLine who = RecordWho(line);
    // A full queue is explained by its capacity and leaves error unused; error appears only for a
    // record left over at the line's end, and its brackets go when it is empty.
    const QString why = loss == RecordLoss::QueueFull
                            ? QStringLiteral("%1 records are already waiting for it").arg(RecordQueue::kCapacity)
                            : QStringLiteral("it was still not written when the line ended") +
                                  (error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error));
    const QString japaneseWhy = loss == RecordLoss::QueueFull
                                    ? QStringLiteral("書き込み待ちが%1件を超えました").arg(RecordQueue::kCapacity)
                                    : QStringLiteral("書き込めないまま終了します");
    // The Japanese line only promises the write at the next start, while the English one also
    // names the folder; an empty keptIn drops the promise from both.
    return {QStringLiteral("NG: %1 の記録を記録ファイルに書き込めませんでした（%2）%3")
                .arg(who.japanese, japaneseWhy,
                     keptIn.isEmpty() ? QString() : QStringLiteral("。次回の起動時に書き込みます")),
            QStringLiteral("NG: record lost: %1 is not in the records file: %2%3")
                .arg(who.english, why,
                     keptIn.isEmpty()
                         ? QString()
                         : QStringLiteral("; its copy stays in %1 and is written at the next start").arg(keptIn))};
}

TwoLanguageLine LockedNotice(const QString& error)
{
    return {QStringLiteral(
                "記録ファイルが他のプロセスにロックされています。記録は順に待たせ、ロックが解除されたら書き込みます"),
            QStringLiteral("Records wait: %1; they are written in order once it is let go").arg(error)};
}

TwoLanguageLine CaughtUpNotice(std::size_t written)
{
    return {QStringLiteral("待っていた記録 %1件 を記録ファイルに書き込みました").arg(written),
            QStringLiteral("Records: the %1 waiting record(s) are written").arg(written)};
}

QString RecordWarningText(int lost, int waiting)
{
    if (lost <= 0 && waiting <= 0) return {};
    QStringList japanese, english;
    if (lost > 0) {
        japanese << QStringLiteral("記録ファイルに書き込めなかった記録: %1件").arg(lost);
        english << QStringLiteral("records not written: %1").arg(lost);
    }
    if (waiting > 0) {
        japanese << QStringLiteral("記録ファイルへの書き込み待ち: %1件").arg(waiting);
        english << QStringLiteral("records waiting: %1").arg(waiting);
    }
    QString text = english.join(QStringLiteral(", "));
    // The early return above guarantees at least one entry, so text[0] exists. With lost 2 and
    // waiting 3 this gives "Records not written: 2, records waiting: 3".
    text[0] = text[0].toUpper();
    return japanese.join(QStringLiteral("、")) + QStringLiteral(" / ") + text;
}
