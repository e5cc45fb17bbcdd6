// Finding the reader: at start, and again from "ポートの選択..." after none was found.
#include "updater/link/FlashWrRx1.h"
#include "updater/window/SDIMAIN.h"

void TRXProgAppForm::DetectReader(bool unattended)
{
    EnterStep(zel::UpdateStep::Detecting);
    FPortChoiceCancelled = false;
    const int found =
        unattended ? FlashWrRXCont->OpenPortDirect(FRunOutcome.port) : FlashWrRXCont->OpenPortDialog(FSettings.BpsMode);
    FStep = zel::UpdateStep::Idle;
    // A dialog cancelled at start has closed this window, which took the link with it; one
    // cancelled from the menu leaves the verdict that stands.
    if (!FlashWrRXCont || FPortChoiceCancelled) return;
    FlashWrRXCont->CheckReader(found);
    ReportReaderFound();
    // The port dialog may have switched rewrite mode on.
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
