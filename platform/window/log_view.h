#pragma once
// A log a person can read and copy: a Japanese monospaced font (the lines are laid out in
// columns), wrapped lines, text that keeps its contrast while the window is disabled, and a
// context menu with Copy and 「ログフォルダを開く」.
#include <QColor>
#include <QFont>
#include <QString>
#include <functional>

class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QWidget;

namespace zel::platform {

// The font of the logs: IPAGothic, whose Japanese and Latin characters are fixed-width.
QFont LogFont(int pointSize = 10);

// Font, wrapping and disabled colours of a log control.
void MakeLogReadable(QPlainTextEdit* log);

// The disabled colours of a control's text and its backgrounds become the enabled ones, so a
// control shown while its window is disabled stays readable.
void KeepContrastWhenDisabled(QWidget* widget);

// A progress bar in the system's blue whose figure reads white on the fill and black beside
// it, enabled or not.
void MakeGaugeReadable(QProgressBar* gauge);

// The contrast ratio of two colours as the accessibility guidelines define it (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);

// Adds "コピー" (the selection, or the whole log) and 「ログフォルダを開く」 (the folder of the
// file logFile names when asked) to menu.
void AddLogActions(QMenu* menu, QPlainTextEdit* log, std::function<QString()> logFile);

// The log's own context menu: the editor's standard actions, then AddLogActions.
void GiveLogMenu(QPlainTextEdit* log, std::function<QString()> logFile);

// Opens the folder that holds file in the desktop's file manager; false when it could not.
bool OpenFolderOf(const QString& file);

}  // namespace zel::platform
