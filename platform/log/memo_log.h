#pragma once
// The log of a window's memo, the one sink of both programs' log lines: a line limit after
// which the memo is emptied, lines split at line feeds where the program wants it, the debug
// filter, and every shown line mirrored to standard output and the log file. The display
// switches are held here, once, for the window and its link alike.
#include <QString>
#include <cstdint>

#include "platform/log/two_language_line.h"

class QPlainTextEdit;

namespace zel::platform {

class MemoLog {
public:
    struct Options {
        int lineLimit = 1000;           // the memo is emptied first once it holds this many lines
        bool splitAtLineFeeds = false;  // every piece between line feeds becomes a line of its own
        bool caretToLastLine = false;   // the caret goes to the start of the last line, shown
    };

    // memo may be null: lines then only go to the mirror.
    MemoLog(QPlainTextEdit* memo, Options options);

    // A line that is not forced shows only with fDispDebugInfo.
    void Add(const QString& text, bool force = true);
    // The Japanese line, then the English one, under the same filter.
    void Add(const TwoLanguageLine& line, bool force = true);
    QPlainTextEdit* Memo() const { return FMemo; }
    // The last line shown that says something failed ("NG..."), for a report's cause.
    QString LastNgLine() const { return FLastNg; }
    // For a window whose memo exists only once its controls are made.
    void SetMemo(QPlainTextEdit* memo) { FMemo = memo; }
    int LineCount() const;

    // The display switches, under the names the programs have always given them: debug
    // lines, the bytes sent, the bytes received.
    int32_t fDispDebugInfo = 0;
    int32_t fDispTxInfo = 0;
    int32_t fDispRecInfo = 0;

private:
    QPlainTextEdit* FMemo;
    Options FOptions;
    QString FLastNg;
};

}  // namespace zel::platform
