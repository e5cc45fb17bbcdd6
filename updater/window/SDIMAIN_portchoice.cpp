// Finding the reader: at start, and again from "ポートの選択..." after none was found.
#include "updater/link/FlashWrRx1.h"
#include "updater/window/SDIMAIN.h"

// What detection found, on the window: the rewrite marker (the port dialog may have switched
// rewrite mode on) and the commands the verdict allows.
void TRXProgAppForm::DetectionShown()
{
    ShowRewriteMarker();
    ShowDetectionOutcome();
}

void TRXProgAppForm::ShowDetectionOutcome()
{
    // Only "no reader found" offers the choice again: an unsupported model or an update
    // that failed keeps the described flow.
    MnSelectPort->setVisible(FlashWrRXCont->FReaderNotFound);
    if (FlashWrRXCont->FReaderReady != 0) {
        TB_Write->setEnabled(true);
        N2->setEnabled(true);
    }
}

void TRXProgAppForm::MnSelectPortClick()
{
    if (FUpdateRunning || !FlashWrRXCont || FCommandLine.autoRun || FCommandLine.probe) return;
    FChoosingPortAgain = true;
    DetectReader(false);
    FChoosingPortAgain = false;
}
