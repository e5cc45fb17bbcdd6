#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/app/app_init.h"
#include "platform/window/message_service.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"

namespace {

using zel::platform::MessageRequest;
using zel::platform::MessageService;
using zel::platform::MsgButton;

// A button's text as a person reads it: the mnemonic marker ("はい(&Y)") left out.
QString Shown(const QAbstractButton* button)
{
    return button ? button->text().remove(QLatin1Char('&')) : QStringLiteral("(no button)");
}

// The program's own set-up is what loads Qt's texts: a box the message service shows to a
// person afterwards has Japanese standard buttons.
TEST(QtTranslations, MessageBoxButtonsReadJapaneseAfterTheProgramsSetUp)
{
    zel::platform::InitPlatform(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    const zel::test::ScopedEnv attended("ZEL_UNATTENDED", std::nullopt);

    struct Case {
        MsgButton button;
        QMessageBox::StandardButton standard;
        QString japanese;
    };
    const Case cases[] = {
        {MsgButton::Yes, QMessageBox::Yes, QStringLiteral("はい")},
        {MsgButton::No, QMessageBox::No, QStringLiteral("いいえ")},
        {MsgButton::Cancel, QMessageBox::Cancel, QStringLiteral("キャンセル")},
        {MsgButton::Abort, QMessageBox::Abort, QStringLiteral("中止")},
    };
    MessageRequest request;
    request.kind = zel::platform::MsgKind::Confirmation;
    request.caption = QStringLiteral("確認");
    request.text = QStringLiteral("続けますか?");
    for (const Case& c : cases) request.buttons << c.button;
    request.defaultButton = MsgButton::No;

    QMap<QMessageBox::StandardButton, QString> seen;
    // The box is modal: a timer reads it once it is up, then closes it with いいえ.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll.stop();
        for (const Case& c : cases) seen.insert(c.standard, Shown(box->button(c.standard)));
        box->button(QMessageBox::No)->click();
    });
    poll.start();
    EXPECT_EQ(MessageService::Show(request), MsgButton::No);
    for (const Case& c : cases)
        EXPECT_TRUE(seen.value(c.standard).startsWith(c.japanese)) << seen.value(c.standard).toStdString();
    MessageService::ClearHistory();
}

}  // namespace
