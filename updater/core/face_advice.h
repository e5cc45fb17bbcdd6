#pragma once
// The advice each face shows for the same actions. The described texts stand in the main
// window, the log, the report, the records and the terminal; the main window adds where its
// rewrite setting is. The station's and the line's windows point first at the row's own action
// and never tell a person to end the program, which would stop the other rows or the line.
// The command line that takes the update up again may follow on every face.
#include <string>
#include <vector>

#include "updater/core/advice.h"
#include "updater/core/run_report.h"

namespace zel {

enum class AdviceFace {
    Described,  // the log, the report, the records, the journal and the terminal
    MainWindow,
    StationWindow,
    LineWindow,
};

// The actions a report's result and failure stand for (the same rule the run advised by); none
// for a result that needs no advice.
std::vector<AdviceAction> ReportedActions(const std::string& result, int failStage, const std::string& failStep);

// The lines face shows for actions (RunCommand aside), then commandLine when it is not empty.
std::vector<std::string> FaceAdviceLines(AdviceFace face, const std::vector<AdviceAction>& actions,
                                         const std::string& commandLine);

// The advice a window's row shows for a reader's report: its actions on face, then the
// report's command line; the report's own lines where its result and failure name no actions.
std::vector<std::string> RowAdviceOf(AdviceFace face, const RunReport& report);

// The main window's line naming where rewrite mode is set, as its forms word it.
std::string RewriteSettingLine();

}  // namespace zel
