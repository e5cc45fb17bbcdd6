/*
 * Words the advice after a failed or interrupted update for the place that shows it. RowAdviceOf
 * gets the list of actions from ReportedActions and hands it to FaceAdviceLines. That function
 * lets RowLines write the text for the station and line windows, where the next step belongs to
 * one row, and uses the general text of each action for the other faces. A command line to run, if
 * there is one, goes last on every face.
 */
#include "updater/core/face_advice.h"

#include <algorithm>
#include <optional>

#include "updater/core/run_report.h"

namespace zel {

namespace {

using A = AdviceAction;

bool Has(const std::vector<AdviceAction>& actions, AdviceAction action)
{
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

// A row's own actions, as the station's and the line's windows name them.
const char* const kStationRetry = "この行の「この行を書込」でもう一度書き込んでください。";
const char* const kRowRewrite = "この行の「再書き込みモードで書込」で書き込んでください。";
// The line window has no retry button to point to: a reader connected again gets a new row.
const char* const kLineRetry = "もう一度接続してください。新しい行で書き込みます。";

// What a row's reader needs next, first; then what explains it.
std::vector<std::string> RowLines(AdviceFace face, const std::vector<AdviceAction>& actions)
{
    const bool station = face == AdviceFace::StationWindow;
    // Looked up before the loop because QuitAndPowerCycle adds no line of its own; it changes the
    // wording of retry and rewrite wherever it stands in the list.
    const bool powerCycle = Has(actions, A::QuitAndPowerCycle);
    const std::string retryAfterPowerCycle = station ? std::string("R/Wの電源を入れ直し、") + kStationRetry
                                                     : std::string("R/Wを外して電源を入れ直し、") + kLineRetry;
    const std::string retry = powerCycle ? retryAfterPowerCycle
                              : station  ? std::string(kStationRetry)
                                         : std::string("R/Wを外して、") + kLineRetry;
    const std::string rewrite = std::string(powerCycle ? "R/Wの電源を入れ直し、" : "") + kRowRewrite;
    // Each list keeps the order of the actions. In the station window, CheckConnection,
    // QuitAndPowerCycle and StartAgainAndWrite give two lines: the retry with the power cycle in
    // front, then the connection check.
    std::vector<std::string> first, then;
    for (const AdviceAction action : actions) {
        switch (action) {
            case A::CheckConnection:
                then.push_back(AdviceText(action));
                break;
            case A::QuitAndPowerCycle:
                break;  // said with the row's action
            case A::StartAgainAndWrite:
                first.push_back(retry);
                break;
            case A::StartAgainInRewriteMode:
                first.push_back(rewrite);
                break;
            case A::NothingWritten:
                first.push_back(
                    station ? "R/Wには何も書き込んでいません。準備ができたら「この行を書込」で書き込んでください。"
                            : "R/Wには何も書き込んでいません。R/Wを外して、もう一度接続すると書き込みます。");
                break;
            case A::LeftInBootMode:
                then.push_back("R/Wの制御マイコンは、ファームのないブートモードのままの可能性があります。");
                break;
            case A::PowerCycleThenRewriteMode:
                // This action and the two PowerCycle actions further down ask for the power cycle
                // themselves, so their text names it whether or not QuitAndPowerCycle is in the
                // list.
                first.push_back(std::string("R/Wの電源を入れ直し、") + kRowRewrite);
                break;
            case A::ChipNotWrittenYet:
                then.push_back("制御マイコンは書き込みと照合を終えています。内蔵CHIPはまだ書き込んでいません。");
                break;
            case A::PowerCycleThenUpdate:
                first.push_back(retryAfterPowerCycle);
                break;
            case A::ChipWrittenInPart:
                then.push_back("内蔵CHIPは一部だけ書き込まれている可能性があります。");
                break;
            case A::PowerCycleThenUpdateChip:
                // One action fills both lists: the step to take, and the note on how that write
                // deals with a chip that no longer returns its version.
                first.push_back(retryAfterPowerCycle);
                then.push_back(
                    "バージョンを返さなくなった内蔵CHIPは、その書き込みで再書き込みモードの認証を行います。");
                break;
            case A::RunCommand:
                break;  // the command line follows every face's lines
        }
    }
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

}  // namespace

// NG is looked up by failStage, an interrupted run by the step named in failStep. A step key that
// StepOfKey does not know gives an empty list, as does any other result, and RowAdviceOf then
// keeps the report's own advice.
std::vector<AdviceAction> ReportedActions(const std::string& result, int failStage, const std::string& failStep)
{
    if (result == kResultNg) return FailureActions(failStage);
    if (result == kResultInterrupted) {
        const std::optional<UpdateStep> step = StepOfKey(failStep);
        return step ? InterruptActions(*step) : std::vector<AdviceAction>{};
    }
    return {};
}

std::vector<std::string> RowAdviceOf(AdviceFace face, const RunReport& report)
{
    const std::vector<AdviceAction> actions = ReportedActions(report.result, report.failStage, report.failStep);
    // Advice the run gave by another rule stands as it was given.
    if (actions.empty()) return report.advice;
    // The report's advice ends with the command that takes the update up again, when it has one.
    std::string command;
    // The new lines replace report.advice as a whole, so the command has to be picked out and
    // handed on or it would be lost. Only the last line is tested, and only at its start; without
    // a match command stays empty and no line is added.
    if (!report.advice.empty() && report.advice.back().rfind("ZELFWUpdate", 0) == 0) command = report.advice.back();
    return FaceAdviceLines(face, actions, command);
}

std::string RewriteSettingLine()
{
    return "再書込みモードの設定: ポートを選ぶダイアログ（起動時、または「ファイル」メニューの「ポートの選択...」）で"
           "「再書込み設定...」を押し、「再書き込みを行う」にチェックを入れます。";
}

std::vector<std::string> FaceAdviceLines(AdviceFace face, const std::vector<AdviceAction>& actions,
                                         const std::string& commandLine)
{
    std::vector<std::string> lines;
    if (face == AdviceFace::StationWindow || face == AdviceFace::LineWindow) {
        lines = RowLines(face, actions);
    } else {
        for (const AdviceAction action : actions) {
            // The command is added once after the loop, so this action must not produce a line
            // here as well.
            if (action == A::RunCommand) continue;
            lines.push_back(AdviceText(action));
            // Where the main window's rewrite setting is, right after the line that asks for it.
            if (face == AdviceFace::MainWindow &&
                (action == A::StartAgainInRewriteMode || action == A::PowerCycleThenRewriteMode))
                lines.push_back(RewriteSettingLine());
        }
    }
    if (!commandLine.empty()) lines.push_back(commandLine);
    return lines;
}

}  // namespace zel
