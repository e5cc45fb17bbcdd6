// The main window's way into the station: the menu item, and the menu kept reachable.
#include <QEvent>

#include "updater/link/FlashWrRx1.h"
#include "updater/window/SDIMAIN.h"
#include "updater/station/StationWin.h"

// An update that cannot run switches off the whole ファーム menu; the station item in it stays
// reachable, so the menu comes back with only the update item off. A menu that is off only
// because the window is (during an update) comes back with the window.
void TRXProgAppForm::KeepStationItemReachable()
{
    const bool switchedOff =
        MnFarm->testAttribute(Qt::WA_ForceDisabled) || (MnFarm->isEnabled() && !MnFarm->menuAction()->isEnabled());
    if (!switchedOff) return;
    N2->setEnabled(false);
    MnFarm->setEnabled(true);
    MnFarm->menuAction()->setEnabled(true);
}

// An update switches the menu off while the window itself is off (a reader brought back in
// rewrite mode): no signal tells of that, so the menu is looked at when the window comes back.
void TRXProgAppForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && isEnabled()) KeepStationItemReachable();
}

void TRXProgAppForm::MnStationClick()
{
    if (FUpdateRunning) return;
    if (FlashWrRXCont && FlashWrRXCont->PortOpen()) {
        FlashWrRXCont->ClosePort();
        // ... and so is the device's lock, or the station's own probe would find it busy.
        FlashWrRXCont->CommX1->ReleaseLock();
        // The reader found on it is the station's now.
        FlashWrRXCont->FReaderReady = 0;
        FlashWrRXCont->FLastMessage =
            QStringLiteral("ポートは複数台書き込みで使用しました。\nもう一度書き込むにはソフトを再起動してください。");
        TB_Write->setEnabled(false);
        N2->setEnabled(false);
        AddLog(QStringLiteral(
                   "The port was closed for the station window; start the program again to update from this window."),
               1);
    }
    auto* station = new TStationWin(TStationWin::OptionsFrom(FCommandLine, FPaths.programPath), this);
    station->setAttribute(Qt::WA_DeleteOnClose);
    station->setWindowModality(Qt::WindowModal);
    station->CentreOn(*this);
    station->show();
}
