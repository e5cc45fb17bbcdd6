#pragma once
// What to do next after a run that did not end OK, as typed actions in the order they are
// told, and the line a person reads for each. A face chooses how to say an action; the
// actions themselves follow from where the run ended.
#include <string>
#include <vector>

#include "updater/core/update_rules.h"

namespace zel {

// Some actions say where the reader was left, so that the one after them makes sense.
enum class AdviceAction {
    CheckConnection,            // the cable or a setting may be wrong
    QuitAndPowerCycle,          // end the program, switch the reader off and on
    StartAgainAndWrite,         // start the program again and write once more
    StartAgainInRewriteMode,    // the same with rewrite mode chosen: the firmware no longer runs
    NothingWritten,             // stopped before anything was written: start again when ready
    LeftInBootMode,             // the control microcontroller may be in boot mode without firmware
    PowerCycleThenRewriteMode,  // switch off and on, then write in rewrite mode
    ChipNotWrittenYet,          // the control microcontroller is written; the RF chip is not
    PowerCycleThenUpdate,       // switch off and on, then the update again
    ChipWrittenInPart,          // the RF chip may be written only in part
    PowerCycleThenUpdateChip,   // the update again; the chip updater unlocks a chip gone silent
    RunCommand,                 // the command that takes the update up where the reader was left
};

// After an update that failed at failStage (a FailStage), before the command.
std::vector<AdviceAction> FailureActions(int failStage);
// After a run interrupted at step, before the command.
std::vector<AdviceAction> InterruptActions(UpdateStep step);

// The line a person reads for one action; RunCommand's is the command line of retry.
std::string AdviceText(AdviceAction action, const RetryCommand& retry = {});
std::vector<std::string> AdviceTexts(const std::vector<AdviceAction>& actions, const RetryCommand& retry = {});

// The lines of FailureActions and InterruptActions, without the command.
std::vector<std::string> FailureAdvice(int failStage);
std::vector<std::string> InterruptAdvice(UpdateStep step);

}  // namespace zel
