// Finding the reader at start-up against zel-reader-sim on a pseudo-terminal: the port
// dialog's preselection, the probe, the model check and what the main window shows after.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <unistd.h>

#include "platform/window/message_service.h"
#include "tests/support/linked_pty.h"
#include "tests/support/message_script.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/sim_state.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/window/OpenCom1.h"
#include "updater/window/link_dialogs.h"
#include "updater/window/SDIMAIN.h"

namespace {

// A COM number that stands for nothing here, whatever serial ports the machine has.
bool HidePort(const QString& comDir, int number)
{
    // The link target does not exist, so the number is taken but leads to no device. symlink()
    // fails if the name is already there, so a number in use by the simulator or a LinkedPty must
    // not be passed here.
    const QString link = comDir + QStringLiteral("/com%1").arg(number);
    return symlink("/nonexistent/device", link.toLocal8Bit().constData()) == 0;
}

// Empty lines are kept, so an index into the result is the real line position and a test can check
// the line that directly follows another.
QStringList Lines(const QPlainTextEdit& memo)
{
    return memo.toPlainText().split(QLatin1Char('\n'));
}

// Each test gets its own memo, dialogs and simulator. A link holds plain pointers to FMemo and
// FDialogs, so it must not outlive the fixture; the tests keep it in a local variable.
class Detection : public testing::Test {
protected:
    // Starts the simulator with the given flags and puts it in FSim, replacing an earlier one.
    // Tests that loop over cases stop the old simulator at the end of each pass, before calling
    // this again.
    void StartSim(std::vector<std::string> flags)
    {
        FSim = std::make_unique<zel::test::SimFixture>(std::move(flags));
        const std::string error = FSim->Start();
        ASSERT_TRUE(error.empty()) << error;
    }

    // Builds a link that writes to FMemo and asks through FDialogs. The three display switches are
    // cleared before the link is used, because the tests look for exact lines in the memo, some of
    // them at fixed offsets.
    std::unique_ptr<TFlashWrRXCont> MakeLink(TLinkSettings settings = {})
    {
        auto link = std::make_unique<TFlashWrRXCont>(nullptr, &FMemo, settings);
        link->FFace = &FDialogs;
        link->fDispDebugInfo = 0;
        link->fDispTxInfo = 0;
        link->fDispRecInfo = 0;
        return link;
    }

    // The port dialog takes its preselection at once.
    zel::test::ScopedEnv FUnattended{"ZEL_UNATTENDED", "1"};
    zel::test::ScopedMessageScript FBoxes;
    QPlainTextEdit FMemo;
    // The window's port dialog and wait box, as the main window gives them to its link.
    TLinkDialogs FDialogs{nullptr};
    std::unique_ptr<zel::test::SimFixture> FSim;
};

TEST_F(Detection, PortPreselectionAmongSimilarNames)
{
    struct Case {
        const char* what;
        int simPort;              // where the reader answers
        std::vector<int> quiet;   // listed ports that never answer
        std::vector<int> hidden;  // numbers that must not be listed
        int foundOn;
    };
    // Both passes start from port setting 1. In the first, COM1 must win although COM10 and COM11
    // begin with the same text. In the second, COM1 is hidden, so the preselection has to fall to
    // COM10, where the simulator answers, and not to the quiet COM11.
    const Case cases[] = {
        {"COM1 among COM1, COM10, COM11", 1, {10, 11}, {}, 1},
        {"COM10 when only COM10 and COM11 exist", 10, {11}, {1}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartSim({"--com", std::to_string(c.simPort)});
        ASSERT_EQ(FSim->ComNumber(), c.simPort);
        // Listed ports that never answer.
        std::vector<std::unique_ptr<zel::test::LinkedPty>> quiet;
        // These pseudo-terminals go into the simulator's own port folder, so the simulator must be
        // running first. The vector keeps them open until the end of the pass.
        for (int n : c.quiet) {
            quiet.push_back(std::make_unique<zel::test::LinkedPty>(FSim->ComDir(), n));
            ASSERT_TRUE(quiet.back()->Ready());
        }
        for (int n : c.hidden) ASSERT_TRUE(HidePort(FSim->ComDir(), n));

        // The memo is shared by the passes and indexOf() below takes the first match, so text left
        // from the COM1 pass would be read as the result of the COM10 pass.
        FMemo.clear();
        auto link = MakeLink();  // Port setting 1
        EXPECT_EQ(link->OpenPortDialog(4), 1);
        EXPECT_TRUE(link->CheckReader(1));
        EXPECT_EQ(link->FReaderReady, 1);
        const QStringList lines = Lines(FMemo);
        const int find = lines.indexOf(QStringLiteral("Find ZEL R/W "));
        ASSERT_GE(find, 0);
        // value() gives an empty string past the end of the list, so a missing line fails the
        // comparison instead of reading out of range.
        EXPECT_EQ(lines.value(find + 1), QStringLiteral("PORT   : %1").arg(c.foundOn));
        EXPECT_EQ(lines.value(find + 2), QStringLiteral("SPEED  : 115200"));
        EXPECT_TRUE(lines.contains(QStringLiteral("ROM Version : 2.05R231 ")));
        EXPECT_TRUE(lines.contains(QStringLiteral("CHIP Version : 2.05CHIP ")));
        // The port that was found is written back to the settings: in the second case the value
        // goes from 1 to 10.
        EXPECT_EQ(link->FSettings.Port, c.foundOn);
        // The link goes before the simulator stops, so it never outlives the device it has opened.
        link.reset();
        FSim->Stop();
    }
}

TEST_F(Detection, ModelVerdict)
{
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        int ready;
    };
    // The last two cases guard the comparison itself: a shorter name must not pass because of its
    // padding, and a name that agrees in its first five characters must not pass when the rest
    // differs.
    const Case cases[] = {
        {"supported model", {}, 1},
        {"other model", {"--fault-other-model"}, 0},
        {"shorter name padded with blanks", {"--model", "KDX"}, 0},
        {"same five characters, other padding", {"--model", "KDX48ABCD"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The message history is static and outlasts a pass, so without this the box of one
        // refused model would be counted again in the next.
        zel::platform::MessageService::ClearHistory();
        StartSim(c.flags);
        auto link = MakeLink(TLinkSettings{.Port = FSim->ComNumber()});
        ASSERT_EQ(link->OpenPortDialog(4), 1);
        // The check returns true for a refused model as well, since a reader did answer. Only
        // FReaderReady tells whether it may be used.
        EXPECT_TRUE(link->CheckReader(1));
        EXPECT_EQ(link->FReaderReady, c.ready);
        const QList<zel::platform::MessageRequest> boxes = zel::platform::MessageService::History();
        if (c.ready == 1) {
            EXPECT_TRUE(boxes.isEmpty());
            EXPECT_TRUE(link->FLastMessage.isEmpty());
        } else {
            // This has to stop the test on a mismatch, because the lines below index the first
            // box.
            ASSERT_EQ(boxes.size(), 1);
            const QString text = QStringLiteral("対応外のR/Wモジュールです。お使いのRW対応のツールをお使いください。");
            EXPECT_EQ(boxes[0].kind, zel::platform::MsgKind::Error);
            EXPECT_EQ(boxes[0].text, text);
            EXPECT_EQ(boxes[0].buttons, QList<zel::platform::MsgButton>{zel::platform::MsgButton::Yes});
            EXPECT_EQ(boxes[0].buttonTexts.value(zel::platform::MsgButton::Yes), QStringLiteral("はい(&Y)"));
            EXPECT_EQ(link->FLastMessage, text);
        }
        link.reset();
        FSim->Stop();
    }
}

TEST_F(Detection, ReaderThatAnswersOnlyTheModeSetIsNotFound)
{
    // The line goes dead after the mode set's reply, so the ROM version never comes.
    StartSim({"--fault-hangup-after", "1"});
    auto link = MakeLink(TLinkSettings{.Port = FSim->ComNumber()});
    EXPECT_EQ(link->OpenPortDialog(4), 0);
    // The argument is what OpenPortDialog returned, 0 here and 1 in the tests where the reader was
    // found.
    EXPECT_FALSE(link->CheckReader(0));
    EXPECT_EQ(link->FReaderReady, 0);
    EXPECT_EQ(link->FLastMessage, QStringLiteral("R/Wモジュールが見つかりませんでした。"));
    const QStringList lines = Lines(FMemo);
    EXPECT_TRUE(lines.contains(QStringLiteral("R/Wモジュールが見つかりませんでした。")));
    EXPECT_TRUE(lines.contains(QStringLiteral("R/Wの接続を確認してください。")));
    EXPECT_FALSE(lines.contains(QStringLiteral("Find ZEL R/W ")));
    link.reset();
    const QJsonObject state = FSim->Stop();
    ASSERT_FALSE(state.isEmpty()) << FSim->LastError();
    // A count of one shows that the mode set did reach the reader, so the failure came after it
    // and not from a port that could not be opened.
    EXPECT_EQ(zel::test::ReaderCount(state, "DousaModeSet"), 1);
}

TEST_F(Detection, RewriteModeSendsNoFrame)
{
    StartSim({});
    // A 57600 bit/s setting stands for speed item 3, which rewrite mode opens at 115200.
    auto link = MakeLink(TLinkSettings{.Port = FSim->ComNumber(), .BaudRate = 57600});
    // The mode must be set before the dialog opens, because it decides whether the port is probed
    // at all.
    link->FRewriteMode = 1;
    // In rewrite mode 0 does not mean failure: the check below still succeeds with it, unlike in
    // the test of the reader that hangs up.
    EXPECT_EQ(link->OpenPortDialog(4), 0);
    EXPECT_TRUE(link->CheckReader(0));
    EXPECT_EQ(link->FReaderReady, 1);
    EXPECT_EQ(link->FChipInfoOk, 1);
    EXPECT_TRUE(link->FLastMessage.isEmpty());
    EXPECT_TRUE(Lines(FMemo).contains(QStringLiteral("再書き込みモードで、ファームのアップデートを実行します。")));
    EXPECT_TRUE(link->CommX1->Connected());
    EXPECT_EQ(link->FSettings.BaudRate, 115200);
    EXPECT_EQ(link->CommX1->BaudRate(), zel::platform::TBaudRate::br115200);
    link.reset();
    const QJsonObject state = FSim->Stop();
    ASSERT_FALSE(state.isEmpty()) << FSim->LastError();
    // The count is read after the link is gone and the simulator has stopped, so it would also
    // include bytes sent while closing.
    EXPECT_EQ(zel::test::BytesIn(state), 0);
}

TEST_F(Detection, OpenWithNoPortListedMeansNoReader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Every number from 1 to 96 gets a dead link, so serial ports of the test machine cannot show
    // up in the list.
    for (int n = 1; n <= 96; ++n) ASSERT_TRUE(HidePort(dir.path(), n));
    const zel::test::ScopedEnv ports("ZEL_COM_DIR", dir.path().toStdString());
    // Rewrite mode reports ready without probing, but it still needs a port to open, so both modes
    // must end without a reader here.
    for (int rewrite : {0, 1}) {
        SCOPED_TRACE(rewrite);
        FMemo.clear();
        auto link = MakeLink();
        link->FRewriteMode = rewrite;
        EXPECT_EQ(link->OpenPortDialog(4), 0);
        EXPECT_FALSE(link->CheckReader(0));
        EXPECT_EQ(link->FReaderReady, 0);
        EXPECT_TRUE(Lines(FMemo).contains(QStringLiteral("R/Wモジュールが見つかりませんでした。")));
        EXPECT_FALSE(link->CommX1->Connected());
    }
}

// A cancel tells the owner, which closes (and so ends the program); nothing reached the reader.
TEST_F(Detection, CancelClosesTheOwner)
{
    // Overrides the fixture's setting for this test, so that the dialog stays open and waits for
    // the click.
    const zel::test::ScopedEnv attended("ZEL_UNATTENDED", std::nullopt);
    StartSim({});
    QWidget owner;
    owner.show();
    // The link and the dialogs both receive a pointer to the owner, so they are declared after it
    // and destroyed before it.
    TFlashWrRXCont link(&owner, &FMemo, TLinkSettings{.Port = FSim->ComNumber()});
    TLinkDialogs dialogs(&owner);
    link.FFace = &dialogs;
    QObject::connect(&link, &TFlashWrRXCont::PortDialogCancelled, &owner, &QWidget::close);
    // Queued before the dialog opens, because OpenPortDialog blocks until the dialog is closed.
    // The timer fires inside the dialog's own event loop, when it is the active modal widget.
    QTimer::singleShot(0, [] {
        if (auto* dlg = qobject_cast<TOpenCom1Dlg*>(QApplication::activeModalWidget()))
            QTest::mouseClick(dlg->CancelBtn, Qt::LeftButton);
    });
    EXPECT_EQ(link.OpenPortDialog(4), 0);
    EXPECT_FALSE(owner.isVisible());
    EXPECT_FALSE(link.CommX1->Connected());
    const QJsonObject state = FSim->Stop();
    EXPECT_EQ(zel::test::BytesIn(state), 0);
}

// ---- The main window's first show -------------------------------------------------------

class WindowDetection : public Detection {
protected:
    // Shows a fresh main window and waits until its first show has judged the reader.
    std::unique_ptr<TRXProgAppForm> ShowWindow()
    {
        // The ASSERT macros need a function that returns void, so this helper uses EXPECT and
        // returns the form even when the wait below has timed out.
        EXPECT_TRUE(FDir.isValid());
        const TAppPaths paths{FDir.path() + QStringLiteral("/bin/ZELFWUpdate"), FDir.path() + QStringLiteral("/data")};
        QDir().mkpath(FDir.path() + QStringLiteral("/bin"));
        auto form = std::make_unique<TRXProgAppForm>(zel::UpdaterCommandLine{}, paths);
        form->show();
        // The verdict always ends with one of these lines.
        const bool judged = QTest::qWaitFor(
            [&form] {
                // Either text ends the wait: the first appears for a reader that was found, the
                // second when none was. The wait keeps the event loop running, which the first
                // show needs, and gives up after 30 seconds.
                const QString log = form->SPTMemo->toPlainText();
                return log.contains(QStringLiteral("Module : ")) ||
                       log.contains(QStringLiteral("R/Wの接続を確認してください。"));
            },
            30000);
        EXPECT_TRUE(judged);
        return form;
    }

    // Shared by all windows of one test, so a second window finds whatever the first left in these
    // folders.
    QTemporaryDir FDir;
};

// The first show leaves the update enabled only for a reader it found.
TEST_F(WindowDetection, UpdateIsEnabledOnlyForAFoundReader)
{
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        bool found;
    };
    const Case cases[] = {{"reader found", {}, true}, {"silent reader", {"--fault-silent"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartSim(c.flags);
        auto form = ShowWindow();
        // The global link is dereferenced on the next line, so a null pointer has to end the test
        // here.
        ASSERT_NE(FlashWrRXCont, nullptr);
        EXPECT_EQ(FlashWrRXCont->FReaderReady, c.found ? 1 : 0);
        EXPECT_EQ(form->TB_Write->isEnabled(), c.found);
        EXPECT_EQ(form->N2->isEnabled(), c.found);
        // The menu stays open for the station item, also without a reader.
        EXPECT_TRUE(form->MnFarm->menuAction()->isEnabled());
        if (c.found) {
            EXPECT_EQ(form->FSettings.Port, FSim->ComNumber());  // copied back from the link
            EXPECT_TRUE(form->StatusBar->currentMessage().isEmpty());
        } else {
            EXPECT_TRUE(form->SPTMemo->toPlainText().contains(QStringLiteral("R/Wモジュールが見つかりませんでした。")));
        }
        // The window is closed and destroyed before the simulator stops, so the next pass starts
        // with a new window and a new link.
        form->close();
        form.reset();
        FSim->Stop();
    }
}

}  // namespace
