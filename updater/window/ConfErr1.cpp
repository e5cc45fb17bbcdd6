#include "updater/window/ConfErr1.h"

#include "updater/window/screen_centre.h"

TConfErrDlg::TConfErrDlg(QWidget* owner) : QDialog(owner)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    CentreOnScreen(*this);

    QPalette checkPalette = CBReWrite->palette();
    checkPalette.setColor(QPalette::WindowText, Qt::blue);
    checkPalette.setColor(QPalette::ButtonText, Qt::blue);
    CBReWrite->setPalette(checkPalette);

    // The advice reads like a note on the form, not like an input field.
    QPalette memoPalette = Memo1->palette();
    memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Button));
    Memo1->setPalette(memoPalette);
    Memo1->setFocusPolicy(Qt::NoFocus);
}
