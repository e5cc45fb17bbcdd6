/*
 * Runs the box by one flag rather than by a dialog result. FWaiting is 1 from construction and
 * again at each show, and the OK button, the close event and reject each set it to 0. The OK
 * handler only clears the flag and does not hide the box itself. ShowCause lays out the lower part
 * by hand, from Label1 downwards.
 */
#include "updater/window/ConfirmDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStringList>

#include "updater/window/screen_centre.h"

TConfirm1Dlg::TConfirm1Dlg(QWidget* owner) : QDialog(owner)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    CentreOnScreen(*this);

    QPalette formPalette = palette();
    formPalette.setColor(QPalette::WindowText, Qt::blue);
    formPalette.setColor(QPalette::ButtonText, Qt::blue);
    // Set before the two labels are coloured: each then takes its palette from the blue form and
    // replaces only its own text colour.
    setPalette(formPalette);
    QPalette maroon = Label2->palette();
    maroon.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    Label2->setPalette(maroon);
    SetLabel1Color(Qt::blue);

    connect(OKBtn, &QPushButton::clicked, this, &TConfirm1Dlg::OKBtnClick);
    FWaiting = 1;

    LBCause = new QLabel(this);
    LBCause->setObjectName(QStringLiteral("LBCause"));
    LBCause->setWordWrap(true);
    LBCause->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LBCause->hide();
}

void TConfirm1Dlg::ShowCause(const QString& cause, const QStringList& advice)
{
    QStringList lines;
    if (!cause.isEmpty()) lines << cause << QString();
    lines << advice;
    LBCause->setText(lines.join(QLatin1Char('\n')));
    const QRect below = Label1->geometry();
    // The wrapped height depends on the text, so it is asked for after setText and for Label1's
    // width.
    const int height = LBCause->heightForWidth(below.width());
    LBCause->setGeometry(below.left(), below.bottom() + 6, below.width(), height);
    LBCause->show();
    // QRect::bottom() is top + height - 1. With Label1 ending at 59 and a height of 40, the cause
    // spans 65 to 104 and the button moves to y = 114.
    OKBtn->move(OKBtn->x(), LBCause->geometry().bottom() + 10);
    setFixedSize(width(), OKBtn->geometry().bottom() + 14);
}

void TConfirm1Dlg::SetLabel1Color(const QColor& color)
{
    QPalette labelPalette = Label1->palette();
    labelPalette.setColor(QPalette::WindowText, color);
    Label1->setPalette(labelPalette);
}

void TConfirm1Dlg::OKBtnClick()
{
    FWaiting = 0;
}

void TConfirm1Dlg::showEvent(QShowEvent* event)
{
    FWaiting = 1;
    QDialog::showEvent(event);
}

void TConfirm1Dlg::closeEvent(QCloseEvent* event)
{
    FWaiting = 0;
    QDialog::closeEvent(event);
}

void TConfirm1Dlg::reject()
{
    // Escape hides the box like its close box does; the waiting sequence must learn of it.
    FWaiting = 0;
    QDialog::reject();
}
