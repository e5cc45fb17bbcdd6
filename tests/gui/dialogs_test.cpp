/*
 * Exercises the port dialog and the smaller boxes around it with simulated clicks and keys. Where
 * a dialog runs modally, the call that opens it returns only once it is answered, so the tests
 * queue the answer on a timer beforehand and it is given from inside that dialog's event loop. The
 * rewrite mode is an int owned by the test; the port dialog changes it through a reference, so it
 * must outlive the dialog. Several tables run their rows on one dialog, where a row starts from
 * the state the previous one left.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "platform/serial/port_map.h"
#include "updater/window/ConfErr1.h"
#include "updater/window/ConfirmDlg.h"
#include "updater/window/Guage1.h"
#include "updater/window/OpenCom1.h"
#include "tests/support/qt_application.h"

namespace {

const QString kOpenCaption = QStringLiteral("シリアルポートのオープン");
const QString kRewriteCaption = QStringLiteral("シリアルポートのオープン［再書込みモード］");

// Answers the rewrite settings box once it is up: sets the check box (when asked) and
// presses "設定" or "キャンセル". Records the check state the box opened with.
struct ConfErrAnswer {
    std::optional<bool> check;  // empty: leave the box as it opened
    bool accept = true;
    // Taken before check is applied, so it shows what the dialog passed to the box.
    bool openedChecked = false;
    // Stays false when no box came up; openedChecked means nothing then.
    bool seen = false;
};

// Returns at once and must be called before the box opens. The timer keeps a reference to answer,
// so the caller has to keep it alive until the box is answered.
void AnswerConfErrWhenShown(ConfErrAnswer& answer)
{
    // On the heap because it outlives this function. It has no parent and removes itself after the
    // one answer.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, &answer] {
        auto* box = qobject_cast<TConfErrDlg*>(QApplication::activeModalWidget());
        if (!box) return;
        // Stopped before the click, so that no further tick can answer a second time.
        // deleteLater() is needed because the timer is still emitting its own signal here.
        poll->stop();
        poll->deleteLater();
        answer.seen = true;
        answer.openedChecked = box->CBReWrite->isChecked();
        if (answer.check) box->CBReWrite->setChecked(*answer.check);
        QTest::mouseClick(answer.accept ? box->OKBtn : box->CancelBtn, Qt::LeftButton);
    });
    poll->start();
}

TEST(OpenCom1Dlg, RewriteSettingsSwitchModeAndCaption)
{
    int rewriteMode = 0;
    TOpenCom1Dlg dlg(nullptr, rewriteMode);
    dlg.setWindowTitle(kOpenCaption);

    struct Step {
        const char* what;
        std::optional<bool> check;
        bool accept;
        bool openedChecked;
        int mode;
        QString caption;
        bool autoCheckEnabled;
    };
    // The rows build on each other and cannot be reordered. The second clears the box but cancels,
    // so the mode stays 1 and the third row finds the box checked; after its "設定" the mode is 0
    // and the last row finds it unchecked.
    const Step steps[] = {
        {"switch on", true, true, false, 1, kRewriteCaption, false},
        {"cancel keeps it on", false, false, true, 1, kRewriteCaption, false},
        {"switch off restores the caption", false, true, true, 0, kOpenCaption, true},
        {"set without change", std::nullopt, true, false, 0, kOpenCaption, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ConfErrAnswer answer{s.check, s.accept};
        AnswerConfErrWhenShown(answer);
        // Blocks until the box is answered, so mode and caption are settled when it returns.
        dlg.MnBtErrClick();
        ASSERT_TRUE(answer.seen);
        EXPECT_EQ(answer.openedChecked, s.openedChecked);
        EXPECT_EQ(rewriteMode, s.mode);
        EXPECT_EQ(dlg.windowTitle(), s.caption);
        // The automatic check is available just in normal mode, and switching back to that mode
        // does not tick it.
        EXPECT_EQ(dlg.CBAutoCheck->isEnabled(), s.autoCheckEnabled);
        EXPECT_FALSE(dlg.CBAutoCheck->isChecked());
    }
}

TEST(OpenCom1Dlg, RewriteSettingsButtonOpensTheBox)
{
    int rewriteMode = 0;
    TOpenCom1Dlg dlg(nullptr, rewriteMode);
    dlg.show();
    ConfErrAnswer answer{true, true};
    AnswerConfErrWhenShown(answer);
    QTest::mouseClick(dlg.MnBtErr, Qt::LeftButton);
    EXPECT_TRUE(answer.seen);
    EXPECT_EQ(rewriteMode, 1);
}

TEST(OpenCom1Dlg, PortCheckButtonShowsTheSerialDevices)
{
    int rewriteMode = 0;
    TOpenCom1Dlg dlg(nullptr, rewriteMode);
    dlg.show();
    QTest::mouseClick(dlg.Button1, Qt::LeftButton);
    const QList<QDialog*> windows = dlg.findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(windows.size(), 1);
    QDialog* list = windows.first();
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(list->isModal());  // the port dialog stays usable beside it
}

TEST(OpenCom1Dlg, CtrlDoubleClickTogglesTheWriteSpeed)
{
    int rewriteMode = 0;
    TOpenCom1Dlg dlg(nullptr, rewriteMode);
    dlg.AddPorts({QStringLiteral("COM1")});
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Both start hidden, so the expected values in the table follow from a known state.
    dlg.StaticText1->hide();
    dlg.CB_WrSpeed->hide();

    struct Click {
        const char* what;
        // Clicks on the list go to its viewport, the child widget that receives the mouse in a
        // scrolling view.
        QWidget* target;
        Qt::KeyboardModifiers modifiers;
        bool shownAfter;
    };
    // The rows share one dialog, so each expectation depends on the row before: hidden, shown,
    // still shown, hidden, shown. Shift alone changes nothing, while Ctrl together with Shift
    // counts as Ctrl.
    const Click clicks[] = {
        {"plain on the list does nothing", dlg.LBComPort->viewport(), Qt::NoModifier, false},
        {"Ctrl on the list shows", dlg.LBComPort->viewport(), Qt::ControlModifier, true},
        {"Shift on the dialog does nothing", &dlg, Qt::ShiftModifier, true},
        {"Ctrl on the dialog hides", &dlg, Qt::ControlModifier, false},
        {"Ctrl+Shift on the list shows", dlg.LBComPort->viewport(), Qt::ControlModifier | Qt::ShiftModifier, true},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.what);
        QTest::mouseDClick(c.target, Qt::LeftButton, c.modifiers, QPoint(5, 5));
        EXPECT_EQ(!dlg.StaticText1->isHidden(), c.shownAfter);
        EXPECT_EQ(!dlg.CB_WrSpeed->isHidden(), c.shownAfter);
    }
}

TEST(OpenCom1Dlg, PortListKeepsBareNamesSortedAsText)
{
    int rewriteMode = 0;
    TOpenCom1Dlg dlg(nullptr, rewriteMode);
    dlg.AddPorts({QStringLiteral("COM2"), QStringLiteral("COM10"), QStringLiteral("COM1")});
    ASSERT_EQ(dlg.LBComPort->count(), 3);
    // Text order compares character by character, so COM10 comes before COM2 because 1 is less
    // than 2.
    const QStringList expected{"COM1", "COM10", "COM2"};
    for (int i = 0; i < 3; ++i) {
        const QListWidgetItem* item = dlg.LBComPort->item(i);
        EXPECT_EQ(item->text(), expected[i]);
        // The device description travels as item data, which leaves the visible text a bare port
        // name.
        EXPECT_EQ(item->data(TOpenCom1Dlg::kDeviceRole).toString(), zel::platform::DescribePort(expected[i]));
        EXPECT_TRUE(item->toolTip().startsWith(expected[i]));
    }
    // Filling the list selects nothing; the index is -1 and the text empty until a port is chosen.
    EXPECT_EQ(dlg.SelectedPortIndex(), -1);
    EXPECT_EQ(dlg.SelectedPortText(), QString());
}

TEST(OpenCom1Dlg, ClickOnAPortShowsItsName)
{
    int rewriteMode = 0;
    TOpenCom1Dlg dlg(nullptr, rewriteMode);
    dlg.AddPorts({QStringLiteral("COM3"), QStringLiteral("COM4")});
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // The rectangle is in viewport coordinates, which is why the click below goes to the viewport.
    // It is taken after the window is exposed, when the list has its layout.
    const QRect second = dlg.LBComPort->visualItemRect(dlg.LBComPort->item(1));
    QTest::mouseClick(dlg.LBComPort->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    EXPECT_EQ(dlg.SelectedPortIndex(), 1);
    EXPECT_EQ(dlg.STComPort->text(), QStringLiteral("COM4"));
}

TEST(OpenCom1Dlg, SpeedGroupIsHiddenButKeepsItsItem)
{
    int rewriteMode = 0;
    TOpenCom1Dlg dlg(nullptr, rewriteMode);
    EXPECT_TRUE(dlg.RGComSpeed->isHidden());
    // -1 means no item is set yet. The group is hidden from the user, so the value changes through
    // the setter.
    EXPECT_EQ(dlg.RGComSpeedItemIndex(), -1);
    for (int item : {3, 0, 4}) {
        dlg.SetRGComSpeedItemIndex(item);
        EXPECT_EQ(dlg.RGComSpeedItemIndex(), item);
    }
}

TEST(OpenCom1Dlg, OpenAndCancelEndTheDialog)
{
    int rewriteMode = 0;
    struct Case {
        bool open;
        int result;
    };
    for (const Case& c : {Case{true, QDialog::Accepted}, Case{false, QDialog::Rejected}}) {
        TOpenCom1Dlg dlg(nullptr, rewriteMode);
        // A port is listed: Open on an empty list keeps the dialog open (port_choice_test).
        dlg.AddPorts({QStringLiteral("COM1")}, {});
        dlg.SelectPort(0);
        // Queued before exec(), which blocks until the dialog ends. With the dialog as context
        // object, the call is dropped if the dialog goes away first.
        QTimer::singleShot(0, &dlg,
                           [&dlg, &c] { QTest::mouseClick(c.open ? dlg.OKBtn : dlg.CancelBtn, Qt::LeftButton); });
        EXPECT_EQ(dlg.exec(), c.result);
    }
}

TEST(Confirm1Dlg, AnswerEndsTheWait)
{
    struct Case {
        const char* what;
        std::function<void(TConfirm1Dlg&)> answer;
    };
    // Each way out has to clear FWaiting, or a wait on it would go on after the dialog was
    // dismissed.
    const Case cases[] = {
        {"確認", [](TConfirm1Dlg& d) { QTest::mouseClick(d.OKBtn, Qt::LeftButton); }},
        {"close box", [](TConfirm1Dlg& d) { d.close(); }},
        {"Escape", [](TConfirm1Dlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TConfirm1Dlg dlg(nullptr);
        // Set from construction on, so a wait that begins before the dialog is shown does not end
        // at once.
        EXPECT_EQ(dlg.FWaiting, 1);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        c.answer(dlg);
        EXPECT_EQ(dlg.FWaiting, 0);
        dlg.hide();  // shown again, the dialog waits again
        dlg.show();
        EXPECT_EQ(dlg.FWaiting, 1);
    }
}

TEST(Confirm1Dlg, StaysOnTopAndShowsOkInBlue)
{
    TConfirm1Dlg dlg(nullptr);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dlg.Label1->text(), QStringLiteral("OK"));
    EXPECT_EQ(dlg.Label1->palette().color(QPalette::WindowText), QColor(Qt::blue));
    dlg.SetLabel1Color(Qt::red);
    EXPECT_EQ(dlg.Label1->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST(Guage1Dlg, WaitBoxHasNoCloseBoxAndCanStayOnTop)
{
    TGuage1Dlg box(nullptr);
    EXPECT_TRUE(box.isVisible());  // visible as soon as it is created
    EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
    box.SetStayOnTop(true);
    EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt hides a window when its flags are changed, so SetStayOnTop has to show the box again.
    EXPECT_TRUE(box.isVisible());
}

TEST(ConfErrDlg, AdviceLines)
{
    TConfErrDlg box(nullptr);
    // The indented lines begin with a full-width space, which an ordinary space does not match.
    const QStringList expected{
        "制御マイコンへの書き込みに失敗した場合",
        "　・上のチェックボックスにチェックをいれる",
        "　・R/Wの電源を入れ直す",
        "　・再度書き込みを行う",
        "",
        "内蔵CHIPへの書き込みまたは",
        "制御マイコンでのデータ照合に失敗した場合",
        "　・上のチェックボックスにチェックをいれない",
        "　・R/Wの電源を入れ直す",
        "　・再度書き込みを行う",
    };
    // split() keeps empty parts, so the blank line between the two pieces of advice is compared as
    // well.
    EXPECT_EQ(box.Memo1->toPlainText().split(QLatin1Char('\n')), expected);
    EXPECT_TRUE(box.Memo1->isReadOnly());
}

TEST(Dialogs, OpenInTheMiddleOfTheScreenWhereverTheOwnerStands)
{
    // An owner in the top left corner: a dialog placed over its owner would stand there too.
    QWidget owner;
    owner.setGeometry(0, 0, 200, 100);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
    int rewriteMode = 0;
    struct Case {
        const char* what;
        // Builds the dialog when its row runs; the wait box is visible from construction, so
        // building all of them up front would put it on the screen early.
        std::function<std::unique_ptr<QDialog>()> make;
    };
    const Case cases[] = {
        {"port dialog", [&] { return std::make_unique<TOpenCom1Dlg>(&owner, rewriteMode); }},
        {"rewrite settings", [&] { return std::make_unique<TConfErrDlg>(&owner); }},
        {"confirmation", [&] { return std::make_unique<TConfirm1Dlg>(&owner); }},
        {"wait box", [&] { return std::make_unique<TGuage1Dlg>(&owner); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Destroyed at the end of its row while the owner still lives, so it leaves the owner's
        // list of children and is not deleted twice.
        const std::unique_ptr<QDialog> dlg = c.make();
        dlg->show();
        // The position is read after the window is up, when the placement has been applied.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        // The window frame may shift the client area by a few pixels.
        const QPoint off = dlg->geometry().center() - middle;
        // Adds the distances in both directions: 3 across and 5 down make 8 and pass, 5 and 4 make
        // 9 and fail.
        EXPECT_LE(off.manhattanLength(), 8) << off.x() << "," << off.y();
    }
}

}  // namespace
