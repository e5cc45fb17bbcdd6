#pragma once
// The link's dialogs on the main window: the port dialog and the wait box while a port is
// asked for the reader.
#include <memory>

#include "updater/link/link_face.h"

class QWidget;
class TGuage1Dlg;

class TLinkDialogs : public TLinkFace {
public:
    // owner parents the dialogs.
    explicit TLinkDialogs(QWidget* owner);
    ~TLinkDialogs() override;

    std::optional<TPortChoice> ChoosePort(TFlashWrRXCont& link, int speedIndex) override;
    void WaitShown(const QString& text) override;
    void WaitText(const QString& text) override;
    void WaitClosed() override;

private:
    QWidget* FOwner;
    std::unique_ptr<TGuage1Dlg> FWaitBox;
};
