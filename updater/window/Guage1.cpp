#include "updater/window/Guage1.h"

#include "updater/window/screen_centre.h"

TGuage1Dlg::TGuage1Dlg(QWidget* owner) : QDialog(owner)
{
    setupUi(this);
    // A wait box: a title bar without a close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    CentreOnScreen(*this);
    show();
}

void TGuage1Dlg::SetStayOnTop(bool onTop)
{
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);  // hides the window on a flag change
    if (wasVisible) show();
}
