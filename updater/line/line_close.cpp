/*
 * Builds the Japanese texts the line window shows when closing meets running updates. The question
 * and the final notice both name a reader by port and label and ask one helper, from its step key,
 * whether it needs rewrite mode. The functions keep no state, so the same rows give the same text.
 */
#include "updater/line/line_close.h"

#include <QStringList>

#include "updater/core/update_rules.h"

namespace zel::line {

namespace {

bool NeedsRewriteMode(const QString& stepKey)
{
    const std::optional<UpdateStep> at = StepOfKey(stepKey.toStdString());
    // A key that names no known step gives false, so that reader is only told to be written again.
    return at && InterruptNeedsRewriteMode(*at);
}

}  // namespace

QString InterruptQuestion(const std::vector<RunningRow>& rows)
{
    QStringList lines;
    lines << QStringLiteral("書き込みを中止しますか？") << QString() << QStringLiteral("書き込み中のR/W:");
    for (const RunningRow& row : rows) {
        const std::string key = row.stepKey.toStdString();
        QString step = QString::fromStdString(StepLabelOfKey(key));
        // A step without a label, such as before the worker's first report, is shown as starting.
        if (step.isEmpty()) step = QStringLiteral("開始中");
        QString name = QStringLiteral("COM%1").arg(row.port);
        if (!row.label.isEmpty()) name += QStringLiteral("「%1」").arg(row.label);
        // Both values are filled in at once, so a label that itself contains "%2" is not replaced
        // by the step.
        lines << QStringLiteral("・%1　%2").arg(name, step);
        lines << (NeedsRewriteMode(row.stepKey)
                      ? QStringLiteral("　　中止すると、このR/Wは再書き込みモードで書き込む必要があります")
                      : QStringLiteral("　　中止すると、このR/Wはもう一度書き込む必要があります"));
    }
    lines << QString() << QStringLiteral("「いいえ」: 書き込みが終わるのを待ちます（新しいR/Wは書き込みません）");
    return lines.join(QLatin1Char('\n'));
}

QString WaitingNotice(int running, bool interrupting)
{
    if (interrupting) return QStringLiteral("書き込みを中止しています（%1台）。終わるまでお待ちください").arg(running);
    return QStringLiteral(
               "書き込み中のR/W（%1台）が終わるのを待っています。新しいR/Wは書き込みません。"
               "終わるとウィンドウを閉じます")
        .arg(running);
}

QString InterruptedNotice(const std::vector<RunningRow>& rows)
{
    QStringList needs;
    for (const RunningRow& row : rows) {
        QString name = QStringLiteral("COM%1").arg(row.port);
        if (!row.label.isEmpty()) name += QStringLiteral("「%1」").arg(row.label);
        needs << name + (NeedsRewriteMode(row.stepKey) ? QStringLiteral(" は再書き込みモードで書き込んでください")
                                                       : QStringLiteral(" はもう一度書き込んでください"));
    }
    QString text = QStringLiteral("書き込みを中止しました。");
    // The join puts 。 between readers and the last one is added here, so two readers give two
    // closed sentences.
    if (!needs.isEmpty()) text += needs.join(QStringLiteral("。")) + QStringLiteral("。");
    return text + QStringLiteral("確認したら、もう一度閉じてください");
}

}  // namespace zel::line
