#pragma once
// The message boxes of both programs, behind one seam: tests script the answers,
// unattended runs never wait for a person.
#include <QList>
#include <QMap>
#include <QString>
#include <functional>

class QWidget;

namespace zel::platform {

enum class MsgKind { Information, Warning, Error, Confirmation };
enum class MsgButton { None, Ok, Cancel, Yes, No, Abort, Retry, Ignore };

struct MessageRequest {
    MsgKind kind = MsgKind::Information;
    QString caption;
    QString text;
    QList<MsgButton> buttons;
    MsgButton defaultButton = MsgButton::None;
    QMap<MsgButton, QString> buttonTexts;  // replaces the standard text of a button
};

class MessageService {
public:
    using Script = std::function<MsgButton(const MessageRequest&)>;

    // Modal box; returns the button chosen (None when the box was closed otherwise).
    // Unattended: writes the request to standard error and returns its default button.
    static MsgButton Show(const MessageRequest& request);
    // A plain information box with an OK button.
    static void ShowMessage(const QString& text);
    // A box with one button, which is its default; buttonText replaces the button's standard
    // text when given.
    static MsgButton ShowOneButton(MsgKind kind, const QString& caption, const QString& text, MsgButton button,
                                   const QString& buttonText = {});

    // The window a box belongs to: a stay-on-top window that is up (a wait box), so that the
    // box appears above it; else the active window.
    static QWidget* OwnerWindow();

    // Tests: the script answers instead of a box.
    static void SetScript(Script script);
    static void ClearScript();

    // Every request shown, scripted or answered unattended, in order.
    static QList<MessageRequest> History();
    static void ClearHistory();
};

// Readable names, used in the unattended log and by tests.
QString MsgButtonName(MsgButton button);
QString MsgKindName(MsgKind kind);

}  // namespace zel::platform
