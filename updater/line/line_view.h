#pragma once
// What the line window shows for one presence (a reader, or a device that stays silent, on a
// slot), which row the label field gives its text to, and the window's title, worked out from
// the runner's presences without a widget so that the rules can be read and tested apart from
// the window.
#include <QList>
#include <QString>
#include <vector>

#include "updater/core/run_report.h"
#include "updater/line/line_runner.h"
#include "updater/station/station_view.h"

struct LineRowView {
    QString port;             // "COM3"
    QString slot;             // the adapter's serial number; else the last part of its by-path name; else "－"
    QString slotTip;          // the by-id and by-path names, one a line
    QString label;            // "" while there is none
    bool takesLabel = false;  // the record is not written yet: a label still reaches it
    QString rom, chip;        // before → after
    QString step;     // what the row does or where it stopped, with 「［再書込みモード］」 for a rewrite run
    int percent = 0;  // of the step; -1: running, no figure yet
    int whole = -1;   // of the whole update while it runs
    QString timeLeft;      // 「残り約N秒」 while an update runs and its worker told it
    bool running = false;  // a worker runs on it (probe and queue excluded)
    QString result;
    ResultTone tone = ResultTone::None;
    QString detail;  // the cause and the advice, one a line: tooltip and detail pane
    bool gone = false;
    bool rewriteOffered = false;  // 「再書き込みモードで書込」 may be taken now
};

// rewriteRun: the row's last run was started in rewrite mode.
LineRowView LineViewOf(const LinePresence& presence, bool rewriteRun);

// The word of a finished reader's result: "最新" for current, 「対応外」 for a reader of another
// model, the station's words otherwise (OK, NG, R/Wなし, 中断, ...).
QString LineResultWord(const zel::RunReport& report);
// OK and current in the system's large blue, NG in its red, anything else plain.
ResultTone LineResultTone(const zel::RunReport& report);

// A label still reaches the presence's record: it is before or in its run.
bool TakesLabel(const LinePresence& presence);

// The id of the presence the label field applies to: the selected one (-1: none selected) while
// it still takes a label, else the newest one still without a label that takes one; -1 when
// there is none.
// presences: the rows shown, in start order.
int LabelTarget(const std::vector<const LinePresence*>& presences, int selectedId);

// 「ZELFWUpdate - ライン」 and the ports watched: "COM1–COM4, COM7" (runs of three or more as a
// range), 「全ポート」 for every port.
QString LineWindowTitle(const QList<int>& ports);
