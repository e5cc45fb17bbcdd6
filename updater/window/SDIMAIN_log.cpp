// The main window's log and gauges as a person reads them: the log in a Japanese monospaced
// font with wrapped lines, Copy and 「ログフォルダを開く」 in its menu, and text that stays
// readable while the window is disabled during an update; the main action labelled.
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QProgressBar>
#include <QToolBar>

#include "platform/log/log_mirror.h"
#include "platform/window/log_view.h"
#include "updater/window/SDIMAIN.h"

void TRXProgAppForm::SetUpLogControls()
{
    zel::platform::MakeLogReadable(SPTMemo);
    zel::platform::MakeGaugeReadable(CGauge1);
    zel::platform::MakeGaugeReadable(WholeGauge);
    zel::platform::KeepContrastWhenDisabled(TimeLeftLabel);
    zel::platform::KeepContrastWhenDisabled(STTitle);

    // The log's menu: copying and the log folder first, then the window's own commands.
    const QList<QAction*> own = PopupMenu1->actions();
    PopupMenu1->clear();
    zel::platform::AddLogActions(PopupMenu1, SPTMemo, [] { return zel::platform::LogMirror::FilePath(); });
    PopupMenu1->addSeparator();
    PopupMenu1->addActions(own);

    // The main action says what it does beside its icon.
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void TRXProgAppForm::ScrollLogToEnd()
{
    SPTMemo->moveCursor(QTextCursor::End);
    SPTMemo->ensureCursorVisible();
}
