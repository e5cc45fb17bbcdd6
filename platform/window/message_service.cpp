/*
 * Gets an answer to a message request from a script, from the request's own default when nobody
 * can be asked, or from a person through a message box. Show records the request and then tries
 * these in that order; ShowMessage and ShowOneButton build a request and pass it to Show. Script
 * and history sit in one state shared by the whole process, without a lock, and the box needs the
 * GUI thread, so calls belong there.
 */
#include "platform/window/message_service.h"

#include "platform/log/console_output.h"
#include "platform/app/unattended.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

namespace zel::platform {

namespace {

// The history grows with each request until ClearHistory is called.
struct ServiceState {
    MessageService::Script script;
    QList<MessageRequest> history;
};

// Built at its first use, so it is ready even for a call made during static initialisation.
ServiceState& State()
{
    static ServiceState state;
    return state;
}

// A box without buttons still needs one way out; a request without a default takes its first button.
QList<MsgButton> ButtonsOf(const MessageRequest& request)
{
    return request.buttons.isEmpty() ? QList<MsgButton>{MsgButton::Ok} : request.buttons;
}

// The result is one of the buttons on offer: with Yes and No offered and Cancel as default, it is
// Yes. first() needs a non-empty list, which ButtonsOf guarantees.
MsgButton DefaultOf(const MessageRequest& request)
{
    const QList<MsgButton> buttons = ButtonsOf(request);
    if (request.defaultButton != MsgButton::None && buttons.contains(request.defaultButton))
        return request.defaultButton;
    return buttons.first();
}

// There is no default label, so a compiler that checks enum switches can point out a button added
// later and forgotten here.
QMessageBox::StandardButton StandardOf(MsgButton button)
{
    switch (button) {
        case MsgButton::Ok:
            return QMessageBox::Ok;
        case MsgButton::Cancel:
            return QMessageBox::Cancel;
        case MsgButton::Yes:
            return QMessageBox::Yes;
        case MsgButton::No:
            return QMessageBox::No;
        case MsgButton::Abort:
            return QMessageBox::Abort;
        case MsgButton::Retry:
            return QMessageBox::Retry;
        case MsgButton::Ignore:
            return QMessageBox::Ignore;
        case MsgButton::None:
            break;
    }
    return QMessageBox::NoButton;
}

QMessageBox::Icon IconOf(MsgKind kind)
{
    switch (kind) {
        case MsgKind::Information:
            return QMessageBox::Information;
        case MsgKind::Warning:
            return QMessageBox::Warning;
        case MsgKind::Error:
            return QMessageBox::Critical;
        case MsgKind::Confirmation:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QString OneLine(QString text)
{
    // Windows line ends go first, or a carriage return would stay in the line: "a\r\nb" becomes "a
    // / b".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.replace(QLatin1Char('\n'), QLatin1String(" / "));
}

// Writes one line per request to the error stream, such as "[message error] Title: a / b -> Ok",
// and answers at once without blocking.
MsgButton AnswerUnattended(const MessageRequest& request)
{
    const MsgButton answer = DefaultOf(request);
    const QString line =
        QStringLiteral("[message %1] %2: %3 -> %4\n")
            .arg(MsgKindName(request.kind), OneLine(request.caption), OneLine(request.text), MsgButtonName(answer));
    WriteConsole(ConsoleStream::Err, line.toUtf8());
    return answer;
}

bool StaysOnTop(const QWidget* window)
{
    return window->isVisible() && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

bool StayOnTopWindowUp()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), StaysOnTop);
}

MsgButton AskPerson(const MessageRequest& request)
{
    // May be null; the box then has no parent window.
    QWidget* owner = MessageService::OwnerWindow();
    QMessageBox box(IconOf(request.kind), request.caption, request.text, QMessageBox::NoButton, owner);
    // Above every stay-on-top window that is up, also where the window manager keeps them in
    // a layer of their own (a disabled one cannot own the box: it would disable it too).
    if (StayOnTopWindowUp()) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Leads from the clicked widget back to the request's button; the label would not do, since
    // buttonTexts can replace it.
    QMap<QAbstractButton*, MsgButton> byWidget;
    for (MsgButton button : ButtonsOf(request)) {
        QAbstractButton* widget = box.addButton(StandardOf(button));
        if (request.buttonTexts.contains(button)) widget->setText(request.buttonTexts.value(button));
        byWidget.insert(widget, button);
    }
    box.setDefaultButton(StandardOf(DefaultOf(request)));
    // Runs a nested event loop until the box closes: timers and other events are still handled
    // meanwhile, and one of them may call Show again.
    box.exec();
    // A box closed without one of these buttons gives None, so a caller must be ready for an
    // answer it did not offer.
    return byWidget.value(box.clickedButton(), MsgButton::None);
}

}  // namespace

MsgButton MessageService::Show(const MessageRequest& request)
{
    // Recorded before the answer is known, so a script or an event handled under an open box
    // already finds the request in History().
    State().history.append(request);
    // A script comes before the unattended check, and its answer is returned as it is, even when
    // the request did not offer that button.
    if (State().script) return State().script(request);
    // Without a widget application there is no one to ask either.
    if (IsUnattended() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return AnswerUnattended(request);
    return AskPerson(request);
}

void MessageService::ShowMessage(const QString& text)
{
    ShowOneButton(MsgKind::Information, QCoreApplication::applicationName(), text, MsgButton::Ok);
}

MsgButton MessageService::ShowOneButton(MsgKind kind, const QString& caption, const QString& text, MsgButton button,
                                        const QString& buttonText)
{
    MessageRequest request;
    request.kind = kind;
    request.caption = caption;
    request.text = text;
    request.buttons = {button};
    // As the only button and the default, it is also the answer in an unattended run.
    request.defaultButton = button;
    if (!buttonText.isEmpty()) request.buttonTexts.insert(button, buttonText);
    return Show(request);
}

// Prefers the active window if it is enabled and stays on top, then another such window, then the
// active window if enabled, else null.
QWidget* MessageService::OwnerWindow()
{
    QWidget* active = QApplication::activeWindow();
    QWidget* onTop = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!StaysOnTop(window) || !window->isEnabled()) continue;
        if (window == active) return window;
        // The search goes on, since the active window may come later in the list; without it the
        // last match wins.
        onTop = window;
    }
    if (onTop) return onTop;
    return active && active->isEnabled() ? active : nullptr;
}

void MessageService::SetScript(Script script)
{
    // Replaces an earlier script; an empty function has the same effect as ClearScript.
    State().script = std::move(script);
}

void MessageService::ClearScript()
{
    State().script = nullptr;
}

QList<MessageRequest> MessageService::History()
{
    // Returned by value, so the caller's list does not change with later requests.
    return State().history;
}

void MessageService::ClearHistory()
{
    State().history.clear();
}

QString MsgButtonName(MsgButton button)
{
    switch (button) {
        case MsgButton::None:
            return QStringLiteral("None");
        case MsgButton::Ok:
            return QStringLiteral("Ok");
        case MsgButton::Cancel:
            return QStringLiteral("Cancel");
        case MsgButton::Yes:
            return QStringLiteral("Yes");
        case MsgButton::No:
            return QStringLiteral("No");
        case MsgButton::Abort:
            return QStringLiteral("Abort");
        case MsgButton::Retry:
            return QStringLiteral("Retry");
        case MsgButton::Ignore:
            return QStringLiteral("Ignore");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QString MsgKindName(MsgKind kind)
{
    switch (kind) {
        case MsgKind::Information:
            return QStringLiteral("information");
        case MsgKind::Warning:
            return QStringLiteral("warning");
        case MsgKind::Error:
            return QStringLiteral("error");
        case MsgKind::Confirmation:
            return QStringLiteral("confirmation");
    }
    return {};
}

}  // namespace zel::platform
