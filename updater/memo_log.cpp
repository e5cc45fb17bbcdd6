/*
 * Bounds the memo by its document's block count, checked before each append; the mirror gets the
 * line even without a memo.
 */
#include "updater/memo_log.h"

#include <QPlainTextEdit>
#include <QTextDocument>

#include "platform/log_mirror.h"

int MemoLineCount(const QPlainTextEdit* memo)
{
    const QTextDocument* doc = memo->document();
    // An empty document still has one block.
    return doc->isEmpty() ? 0 : doc->blockCount();
}

void AppendMemoLine(QPlainTextEdit* memo, const QString& text)
{
    if (memo) {
        if (MemoLineCount(memo) >= kMemoLineLimit) memo->clear();
        memo->appendPlainText(text);
    }
    zel::platform::LogMirror::Write(text);
}
