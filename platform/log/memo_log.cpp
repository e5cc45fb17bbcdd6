#include "platform/log/memo_log.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/log/log_mirror.h"
#include "platform/log/progress.h"

namespace zel::platform {

MemoLog::MemoLog(QPlainTextEdit* memo, Options options) : FMemo(memo), FOptions(options) {}

int MemoLog::LineCount() const
{
    if (!FMemo) return 0;
    const QTextDocument* doc = FMemo->document();
    return doc->isEmpty() ? 0 : doc->blockCount();
}

void MemoLog::Add(const QString& text, bool force)
{
    if (!force && fDispDebugInfo == 0) return;
    if (FMemo && LineCount() >= FOptions.lineLimit) FMemo->clear();
    QStringList pieces{text};
    if (FOptions.splitAtLineFeeds) {
        pieces = text.split(QLatin1Char('\n'));
        // A carriage return before the line feed belongs to the old line end, not the text.
        for (QString& piece : pieces)
            if (piece.endsWith(QLatin1Char('\r'))) piece.chop(1);
    }
    for (const QString& piece : pieces) {
        if (piece.startsWith(QLatin1String("NG"))) {
            FLastNg = piece;
            // A line of the system's own has no Japanese twin: a watcher forgets the last one.
            Progress::Fact(QStringLiteral("causeJa"), QString());
        }
        if (FMemo) FMemo->appendPlainText(piece);
        LogMirror::Write(piece);
    }
    if (FMemo && FOptions.caretToLastLine) {
        QTextCursor caret = FMemo->textCursor();
        caret.movePosition(QTextCursor::End);
        caret.movePosition(QTextCursor::StartOfBlock);
        FMemo->setTextCursor(caret);
        FMemo->ensureCursorVisible();
    }
}

void MemoLog::Add(const TwoLanguageLine& line, bool force)
{
    for (const QString& text : line.Lines()) Add(text, force);
    // A station shows a failed reader's cause in Japanese too: its worker tells it here,
    // after the English line, which is the cause.
    if ((force || fDispDebugInfo != 0) && line.english.startsWith(QLatin1String("NG")))
        Progress::Fact(QStringLiteral("causeJa"), line.japanese);
}

}  // namespace zel::platform
