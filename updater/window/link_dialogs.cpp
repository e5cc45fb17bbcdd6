/*
 * Puts the link's port question and its waiting message on screen. ChoosePort fills a modal dialog
 * from the link's settings, runs it and returns the choice, or nothing when it is cancelled. The
 * wait box exists from WaitShown to WaitClosed; changing its text or closing it outside that span
 * does nothing.
 */
#include "updater/window/link_dialogs.h"

#include <QTimer>

#include "platform/app/unattended.h"
#include "updater/core/reader_frames.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/window/Guage1.h"
#include "updater/window/OpenCom1.h"

namespace {

const QString kOpenCaption = QStringLiteral("シリアルポートのオープン");

void FillPortDialog(TFlashWrRXCont& link, TOpenCom1Dlg& dlg, int speedIndex)
{
    dlg.setWindowTitle(link.FRewriteMode != 0 ? kOpenCaption + QStringLiteral("［再書込みモード］") : kOpenCaption);
    dlg.CB_WrSpeed->addItems({QStringLiteral("9600bps"), QStringLiteral("19.2kbps"), QStringLiteral("38.4kbps"),
                              QStringLiteral("57.6kbps"), QStringLiteral("115.2kbps")});
    // The index counts from 0 in the list above, so 4 selects 115.2kbps.
    dlg.CB_WrSpeed->setCurrentIndex(speedIndex);
    dlg.StaticText1->hide();
    dlg.CB_WrSpeed->hide();

    dlg.SetStartPort(link.FSettings.Port);
    dlg.RefreshPorts();
    // The probe holds the link by reference, so the link must outlive the dialog.
    dlg.SetPortProbe([&link](const QString& comName) { return link.AskPortOnce(comName); });
    dlg.SetRGComSpeedItemIndex(zel::reader::SpeedItemOfBaudRate(link.FSettings.BaudRate));
}

}  // namespace

TLinkDialogs::TLinkDialogs(QWidget* owner) : FOwner(owner) {}

TLinkDialogs::~TLinkDialogs() = default;

std::optional<TPortChoice> TLinkDialogs::ChoosePort(TFlashWrRXCont& link, int speedIndex)
{
    TOpenCom1Dlg dlg(FOwner, link.FRewriteMode);
    FillPortDialog(link, dlg, speedIndex);
    // Nobody is there to choose: take the preselected port as if "Open" was pressed.
    if (zel::platform::IsUnattended()) QTimer::singleShot(0, &dlg, &QDialog::accept);
    // A zero timer set above fires only once exec runs its event loop, so the dialog is already
    // filled when it is accepted.
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    TPortChoice choice{dlg.SelectedPortText(), dlg.RGComSpeedItemIndex()};
    // In rewrite mode an empty selection becomes the first listed port; with no port listed the
    // text stays empty.
    if (link.FRewriteMode != 0 && choice.portText.isEmpty() && dlg.LBComPort->count() > 0)
        choice.portText = dlg.LBComPort->item(0)->text();
    return choice;
}

void TLinkDialogs::WaitShown(const QString& text)
{
    // A second call replaces the box still open.
    FWaitBox = std::make_unique<TGuage1Dlg>(FOwner);
    TGuage1Dlg& box = *FWaitBox;
    box.SetStayOnTop(true);
    box.show();
    box.Button1->hide();
    box.Panel2->hide();
    box.ProgressBar1->hide();
    box.setWindowTitle(QStringLiteral("しばらくお待ちください"));
    box.Label1->setText(text);
    box.raise();
    box.activateWindow();
}

void TLinkDialogs::WaitText(const QString& text)
{
    if (FWaitBox) FWaitBox->Label1->setText(text);
}

void TLinkDialogs::WaitClosed()
{
    if (!FWaitBox) return;
    FWaitBox->close();
    FWaitBox.reset();
}
