#pragma once
// The log memo shared by the main window and the link: one line appended at a time,
// emptied first once it holds 1000 lines, every line mirrored to the log file.
class QPlainTextEdit;
class QString;

inline constexpr int kMemoLineLimit = 1000;

int MemoLineCount(const QPlainTextEdit* memo);
// memo may be null: the line then only goes to the mirror.
void AppendMemoLine(QPlainTextEdit* memo, const QString& text);
