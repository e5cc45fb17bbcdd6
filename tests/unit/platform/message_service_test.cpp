#include "platform/window/message_service.h"
#include "platform/app/unattended.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/support/message_script.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"

using namespace zel::platform;

namespace {

MessageRequest Confirm(const QString& text, MsgButton defaultButton)
{
    MessageRequest request;
    request.kind = MsgKind::Confirmation;
    request.caption = "確認";
    request.text = text;
    request.buttons = {MsgButton::Yes, MsgButton::No, MsgButton::Cancel};
    request.defaultButton = defaultButton;
    return request;
}

// Each test starts without a script and with an empty history, and leaves neither behind.
class MessageServiceTest : public ::testing::Test {
protected:
    zel::test::ScopedMessageScript boxes;
};

TEST_F(MessageServiceTest, ScriptAnswersInOrderAndHistoryKeepsEveryRequest)
{
    QList<MsgButton> answers{MsgButton::No, MsgButton::Retry};
    MessageService::SetScript(
        [&](const MessageRequest&) { return answers.isEmpty() ? MsgButton::Ok : answers.takeFirst(); });

    EXPECT_EQ(MessageService::Show(Confirm("first", MsgButton::Yes)), MsgButton::No);
    EXPECT_EQ(MessageService::Show(Confirm("second", MsgButton::Yes)), MsgButton::Retry);
    MessageService::ShowMessage("COM3がオープン出来ません!!");

    const QList<MessageRequest> history = MessageService::History();
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history[0].text, "first");
    EXPECT_EQ(history[1].text, "second");
    EXPECT_EQ(history[2].text, QString::fromUtf8("COM3がオープン出来ません!!"));
    EXPECT_EQ(history[2].kind, MsgKind::Information);
    EXPECT_EQ(history[2].buttons, QList<MsgButton>{MsgButton::Ok});

    MessageService::ClearHistory();
    EXPECT_TRUE(MessageService::History().isEmpty());
}

TEST_F(MessageServiceTest, UnattendedAnswersTheDefaultAtOnceOnStandardError)
{
    const zel::test::ScopedEnv attended("ZEL_UNATTENDED", std::nullopt);
    SetUnattended();
    struct Case {
        MessageRequest request;
        MsgButton expected;
    };
    MessageRequest noButtons;
    noButtons.kind = MsgKind::Error;
    noButtons.caption = "Error";
    noButtons.text = "line one\nline two";
    MessageRequest defaultNotOffered = Confirm("x", MsgButton::Ok);
    const Case cases[] = {
        {Confirm("上書きしますか?", MsgButton::No), MsgButton::No},
        {Confirm("no default", MsgButton::None), MsgButton::Yes},  // first button
        {defaultNotOffered, MsgButton::Yes},                       // a default that is not a button
        {noButtons, MsgButton::Ok},                                // a plain box
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        QElapsedTimer clock;
        clock.start();
        const MsgButton answer = MessageService::Show(c.request);
        const qint64 elapsed = clock.elapsed();
        const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_EQ(answer, c.expected) << c.request.text.toStdString();
        // A box that waited would wait for a person, for ever; the bound is generous for a
        // loaded machine and only keeps such a fault from hanging the test.
        EXPECT_LT(elapsed, 30000) << "an unattended box must not wait";
        EXPECT_TRUE(err.contains(c.request.caption)) << err.toStdString();
        EXPECT_TRUE(err.contains("-> " + MsgButtonName(c.expected))) << err.toStdString();
        EXPECT_EQ(err.count('\n'), 1) << "one line per box: " << err.toStdString();
    }
    EXPECT_EQ(MessageService::History().size(), 4);
}

// The real box: a person (here a timer) presses a button whose text was replaced.
TEST_F(MessageServiceTest, AttendedBoxReturnsTheButtonPressed)
{
    const zel::test::ScopedEnv attended("ZEL_UNATTENDED", "0");
    MessageRequest request = Confirm("続けますか?", MsgButton::Yes);
    request.buttonTexts.insert(MsgButton::No, "いいえ(&N)");

    QString seenText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seenText = box->text();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QString::fromUtf8("いいえ(&N)")) button->click();
        }
    });
    // Should the button not be found, the box is closed instead of hanging the test.
    QTimer::singleShot(5000, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    EXPECT_EQ(MessageService::Show(request), MsgButton::No);
    EXPECT_EQ(seenText, QString::fromUtf8("続けますか?"));
}

}  // namespace
