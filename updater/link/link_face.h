#pragma once
// What the link asks of the face it serves while it looks for the reader: a person's choice
// of port in the port dialog, and the wait box while the chosen port is asked. The main window
// answers with its dialogs; a link without a face (a console run) takes the port it is given
// and shows nothing.
#include <QString>
#include <optional>

class TFlashWrRXCont;

// The port the person chose and the speed group's item (rewrite mode opens at its rate).
struct TPortChoice {
    QString portText;  // empty: nothing was listed to choose
    int speedItem = -1;
};

class TLinkFace {
public:
    virtual ~TLinkFace() = default;

    // The port dialog for link at the speed item speedIndex; nullopt when it was cancelled.
    virtual std::optional<TPortChoice> ChoosePort(TFlashWrRXCont& link, int speedIndex) = 0;

    // The wait box "しばらくお待ちください" while a port is asked: shown with its first
    // text, its text as it changes, closed.
    virtual void WaitShown(const QString& text) = 0;
    virtual void WaitText(const QString& text) = 0;
    virtual void WaitClosed() = 0;
};
