/*
 * Turns the place where a run ended into a short list of typed actions, and those into lines to
 * read. Failures are looked up by stage and interruptions by step, both giving actions in telling
 * order; AdviceTexts then maps them one by one. The lookups keep no state, and a stage or step
 * they do not list gives an empty list rather than an error.
 */
#include "updater/core/advice.h"

namespace zel {

std::vector<AdviceAction> FailureActions(int failStage)
{
    using A = AdviceAction;
    switch (failStage) {
        case kFailProgram:
            // A half-programmed controller no longer runs its firmware: only rewrite mode reaches it.
            return {A::QuitAndPowerCycle, A::StartAgainInRewriteMode};
        // These stages share the ordinary retry, without rewrite mode.
        case kFailIdCheck:
        case kFailErase:
        case kFailVerify:
            return {A::QuitAndPowerCycle, A::StartAgainAndWrite};
        // With no stage recorded, the connection itself is in question, so checking it comes
        // before the restart.
        case kFailNone:
            return {A::CheckConnection, A::QuitAndPowerCycle, A::StartAgainAndWrite};
        default:
            return {};
    }
}

std::vector<AdviceAction> InterruptActions(UpdateStep step)
{
    using A = AdviceAction;
    // The steps that may leave the boot program running are named once, there.
    if (InterruptNeedsRewriteMode(step)) return {A::LeftInBootMode, A::PowerCycleThenRewriteMode};
    // Reached just by steps for which InterruptNeedsRewriteMode is false. If that rule starts to
    // cover a step listed here, its case below no longer has any effect.
    switch (step) {
        case UpdateStep::Idle:
        case UpdateStep::Detecting:
            return {A::NothingWritten};
        case UpdateStep::Restart:
            return {A::ChipNotWrittenYet, A::PowerCycleThenUpdate};
        case UpdateStep::ChipWrite:
        case UpdateStep::ChipVersion:
            return {A::ChipWrittenInPart, A::PowerCycleThenUpdateChip};
        default:
            return {};
    }
}

std::string AdviceText(AdviceAction action, const RetryCommand& retry)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new action without text. The return after the switch covers a value outside the
    // enumeration.
    switch (action) {
        case AdviceAction::CheckConnection:
            return "R/Wの接続、設定を確認してください。";
        case AdviceAction::QuitAndPowerCycle:
            return "ソフトを終了し、R/Wの電源を入れ直してください。";
        case AdviceAction::StartAgainAndWrite:
            return "再度ソフトを起動し、もう一度書き込みを行ってください。";
        case AdviceAction::StartAgainInRewriteMode:
            return "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。";
        case AdviceAction::NothingWritten:
            return "Nothing was written to the reader; start the update again when ready.";
        case AdviceAction::LeftInBootMode:
            return "The reader's control microcontroller may be left in boot mode without firmware.";
        case AdviceAction::PowerCycleThenRewriteMode:
            return "Switch the reader off and on, then run 'ZELFWUpdate boot' (rewrite mode) to write it again.";
        case AdviceAction::ChipNotWrittenYet:
            return "The control microcontroller was written and verified; the RF chip was not written yet.";
        case AdviceAction::PowerCycleThenUpdate:
            return "Switch the reader off and on, then run the update again.";
        case AdviceAction::ChipWrittenInPart:
            return "The RF chip may be written only in part.";
        case AdviceAction::PowerCycleThenUpdateChip:
            return "Switch the reader off and on, then run the update again; a chip that no longer reports "
                   "its version is then unlocked in the chip updater's rewrite mode.";
        // The one action that reads retry; for the others its content makes no difference.
        case AdviceAction::RunCommand:
            return RetryCommandLine(retry);
    }
    return {};
}

std::vector<std::string> AdviceTexts(const std::vector<AdviceAction>& actions, const RetryCommand& retry)
{
    std::vector<std::string> lines;
    lines.reserve(actions.size());
    for (const AdviceAction action : actions) lines.push_back(AdviceText(action, retry));
    return lines;
}

std::vector<std::string> FailureAdvice(int failStage)
{
    // The default retry command is enough, because FailureActions does not return RunCommand.
    return AdviceTexts(FailureActions(failStage));
}

std::vector<std::string> InterruptAdvice(UpdateStep step)
{
    // As in FailureAdvice, no action from InterruptActions needs a filled retry command.
    return AdviceTexts(InterruptActions(step));
}

}  // namespace zel
