// The chip updater's main window and port dialog, offscreen, against the reader stand-in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "chipupdater/LOM6C1.h"
#include "chipupdater/SetPort2.h"
#include "chipupdater/core/chip_command_line.h"
#include "chipupdater/flashwritemain_unit.h"
#include "platform/window/message_service.h"
#include "platform/app/unattended.h"
#include "platform/app/version.h"
#include "tests/support/message_script.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_value.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/sim_state.h"

namespace {

using zel::platform::MsgButton;
using zel::platform::TBaudRate;

const QString kCaption = QStringLiteral("ZEL CHIP ファームウェア書き込みアプリケーション");
// Stands after the version in the title of a window started in rewrite mode; kCaption stands
// before the version.
const QString kRewrite = QStringLiteral("(再書き込みモード)");

// A file that cannot be opened reads as empty text, so a check that something is absent also
// passes when the file is missing.
QString ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces the whole file, which lets the table tests below reuse one path. A failed open ends
// only this helper: the test is marked failed, but its body runs on.
void WriteFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A program folder of its own (the settings file lands there) and the stand-in.
class ChipWindow : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use paths in the
    // folder without checking it again.
    void SetUp() override { ASSERT_TRUE(FFolder.isValid()); }

    void StartSim()
    {
        FSim = std::make_unique<zel::test::SimFixture>();
        const std::string error = FSim->Start();
        ASSERT_TRUE(error.empty()) << error;
    }

    // No program has to exist at this path; the tests expect the settings file beside it, under
    // the same base name.
    QString ProgramPath() const { return FFolder.filePath(QStringLiteral("ZELCHIPFWUpdate")); }
    QString IniPath() const { return FFolder.filePath(QStringLiteral("ZELCHIPFWUpdate.ini")); }
    // The bare number that follows -com on the command line. The settings file holds the full name
    // from ComName() instead.
    std::string Port() const { return std::to_string(FSim->ComNumber()); }

    std::unique_ptr<TSDIAppForm> Make(const std::vector<std::string>& args)
    {
        return std::make_unique<TSDIAppForm>(zel::ParseChipCommandLine(args), ProgramPath());
    }

    // Each window starts as a fresh program would.
    zel::test::ScopedValue<int32_t> FNormalMode{NormalMode, 1};
    // A global, so a value left by one test would reach the next. It is 0 while a write runs, when
    // closing is refused, and 1 otherwise.
    zel::test::ScopedValue<uint8_t> FCanClose{CanCloseFlag, 1};
    zel::test::ScopedMessageScript FBoxes;
    QTemporaryDir FFolder;
    std::unique_ptr<zel::test::SimFixture> FSim;
};

TEST_F(ChipWindow, ManualStartOpensThePortShowsTheVersionAndKeepsUnknownSettings)
{
    StartSim();
    // The file mixes known keys with a foreign section and a foreign key, Later. It has no
    // TCPPort, so finding 9004 afterwards shows that an absent key is written as well.
    WriteFile(IniPath(), "[Other]\nKeep=1\n[Option]\nComPort=" + FSim->ComName().toUtf8() +
                             "\nInterFaceType=2\nComSpeed=3\nLater=x\n");
    auto w = Make({});
    ASSERT_FALSE(w->Ended());

    EXPECT_EQ(w->windowTitle(), kCaption + QStringLiteral(" Ver.") + zel::platform::FileVersion());
    // Without arguments the start is manual: the timer does not run, and the write waits for the
    // execute button.
    EXPECT_EQ(w->FAutoRun, 0);
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_FALSE(w->InformationLabel->isHidden());
    EXPECT_EQ(w->InformationLabel->text(), QStringLiteral("実行ボタンを押すとファームの書き換えが始まります"));
    // The casts give the braced list a single element type. isHidden() asks for the widget's own
    // state and so works here, where the window was never shown; isVisible() would be false for
    // all of its children.
    for (QWidget* hidden : {static_cast<QWidget*>(w->FlashLabel), static_cast<QWidget*>(w->FinishLabel),
                            static_cast<QWidget*>(w->ErrorLabel), static_cast<QWidget*>(w->APPLETLabel),
                            static_cast<QWidget*>(w->FirmFileName)})
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    EXPECT_EQ(w->ExecuteButton->text(), QStringLiteral("実行(&E)"));
    EXPECT_EQ(w->CloseButton->text(), QStringLiteral("閉じる(&C)"));
    EXPECT_TRUE(w->ExecuteButton->isEnabled());
    EXPECT_TRUE(w->Memo1->isReadOnly());
    EXPECT_EQ(w->FlashProg->value(), 0);

    // Has to stop the test on null, since the next checks go through this global pointer.
    ASSERT_NE(LOM6ContDlg, nullptr);
    EXPECT_TRUE(LOM6ContDlg->CommX1->Connected());
    EXPECT_EQ(LOM6ContDlg->CommX1->Port(), FSim->ComName());
    const QString memo = w->Memo1->toPlainText();
    EXPECT_TRUE(memo.contains(QStringLiteral("Open : ") + FSim->ComName())) << memo.toStdString();
    // 2.05 is the version before a write; the next test finds 2.10 in the log after one.
    EXPECT_TRUE(memo.contains(QStringLiteral("チップファームウェアバージョン : 2.05CHIP "))) << memo.toStdString();

    // Written once the port was open: whole, InterFaceType as 0, unknown keys kept.
    const QString ini = ReadFile(IniPath());
    EXPECT_TRUE(ini.contains(QStringLiteral("[Other]\nKeep=1"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("Later=x"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("InterFaceType=0"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("ComSpeed=3"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("ComPort=") + FSim->ComName())) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("TCPPort=9004"))) << ini.toStdString();
}

TEST_F(ChipWindow, ExecuteWritesTheChipAndRefusesToCloseMeanwhile)
{
    StartSim();
    auto w = Make({});
    ASSERT_FALSE(w->Ended());
    w->show();

    // Somebody tries to close the window while the image goes out.
    bool triedToClose = false, closed = true;
    // -1 is neither value of the flag, so a timer that never got its chance cannot pass for the
    // expected 0.
    int flagWhileWriting = -1;
    QTimer poke;
    poke.setInterval(20);
    // The lambda refers to locals declared before the timer, so they outlive it.
    QObject::connect(&poke, &QTimer::timeout, [&] {
        // A visible FlashLabel marks the write as under way. triedToClose is set before close(),
        // so a tick during that call cannot try again; the single refusal line expected in the log
        // depends on this.
        if (!w->FlashLabel->isHidden() && !triedToClose) {
            triedToClose = true;
            flagWhileWriting = CanCloseFlag;
            closed = w->close();
        }
    });
    poke.start();
    // Returns only when the whole write is over. The timer must therefore be running beforehand,
    // and it can fire in between only because the write keeps processing events.
    QTest::mouseClick(w->ExecuteButton, Qt::LeftButton);
    poke.stop();

    EXPECT_TRUE(triedToClose);
    EXPECT_FALSE(closed);
    EXPECT_EQ(flagWhileWriting, 0);
    EXPECT_FALSE(w->Ended());
    EXPECT_TRUE(w->isVisible());

    EXPECT_FALSE(w->FinishLabel->isHidden());
    EXPECT_TRUE(w->FlashLabel->isHidden());
    EXPECT_TRUE(w->ErrorLabel->isHidden());
    EXPECT_TRUE(w->InformationLabel->isHidden());
    EXPECT_TRUE(w->ExecuteButton->isEnabled());
    EXPECT_EQ(CanCloseFlag, 1);
    EXPECT_EQ(w->FlashProg->maximum(), 176795);
    EXPECT_EQ(w->FlashProg->value(), 176795);
    const QString memo = w->Memo1->toPlainText();
    EXPECT_TRUE(memo.contains(QStringLiteral("書き込み開始"))) << memo.toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral("チップファームウェアバージョン : 2.10CHIP "))) << memo.toStdString();
    EXPECT_EQ(memo.count(QStringLiteral("書き込み中は終了できません")), 1) << memo.toStdString();
    // A manual run keeps its port for the next run; the close button ends the program.
    EXPECT_TRUE(LOM6ContDlg->CommX1->Connected());
    QTest::mouseClick(w->CloseButton, Qt::LeftButton);
    EXPECT_TRUE(w->Ended());
}

TEST_F(ChipWindow, FailedWriteShowsTheErrorLabelAndKeepsTheWindow)
{
    // The line goes dead after the unlock, so no burst is ever answered.
    FSim = std::make_unique<zel::test::SimFixture>(std::vector<std::string>{"--fault-hangup-after", "5"});
    const std::string error = FSim->Start();
    ASSERT_TRUE(error.empty()) << error;
    auto w = Make({});
    // The fault comes late enough for the window to open its port and start as usual.
    ASSERT_FALSE(w->Ended());

    QTest::mouseClick(w->ExecuteButton, Qt::LeftButton);

    EXPECT_FALSE(w->ErrorLabel->isHidden());
    EXPECT_EQ(w->ErrorLabel->text(), QStringLiteral("ファームの書き換えに失敗しました"));
    EXPECT_TRUE(w->FlashLabel->isHidden());
    EXPECT_TRUE(w->FinishLabel->isHidden());
    // After a failure the window is usable again: the button is enabled and the close flag is back
    // at 1, so the user can either retry or leave.
    EXPECT_TRUE(w->ExecuteButton->isEnabled());
    EXPECT_EQ(CanCloseFlag, 1);
    EXPECT_FALSE(w->Ended());
    EXPECT_TRUE(w->Memo1->toPlainText().contains(QStringLiteral("書き換えに失敗")));
    // The bar must stop short of its end, so that a failed write does not look complete.
    EXPECT_LT(w->FlashProg->value(), w->FlashProg->maximum());
}

TEST_F(ChipWindow, AutomaticRewriteStartWaitsForItsTimer)
{
    StartSim();
    // Capitals here, small letters in the tests below: the keywords are taken in either case.
    auto w = Make({"-BOOT", "-COM", Port()});
    ASSERT_FALSE(w->Ended());
    EXPECT_EQ(NormalMode, 0);
    EXPECT_EQ(w->FAutoRun, 1);
    // No event loop runs between Make and the end of this test, so the timer cannot fire, and the
    // checks see the state before any write.
    EXPECT_TRUE(w->Timer1->isActive());
    EXPECT_EQ(w->Timer1->interval(), 100);
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral("Ver.") + zel::platform::FileVersion() + kRewrite))
        << w->windowTitle().toStdString();
    EXPECT_TRUE(LOM6ContDlg->CommX1->Connected());
    EXPECT_EQ(LOM6ContDlg->CommX1->EffectiveBaudRate(), 115200);
    // Rewrite mode does not ask the chip for its version at start.
    EXPECT_FALSE(w->Memo1->toPlainText().contains(QStringLiteral("チップファームウェアバージョン")));
}

TEST_F(ChipWindow, PortThatCannotOpenEndsTheProgramAfterSavingTheSettings)
{
    const QString installationPath = FFolder.filePath(QStringLiteral("installation.ini"));
    // With the installation values in place, it is the port that ends the program and not a
    // missing value, as the last check confirms by the log text.
    WriteFile(installationPath, QByteArray::fromStdString(zel::test::InstallationText({})));
    const zel::test::ScopedEnv installation("ZEL_INSTALLATION", installationPath.toStdString());
    // The ip keyword alone: automatic, no port number, so COM0 is tried.
    auto w = Make({"-ip", "1", "9100", "9200", "10.1.2.3"});
    EXPECT_TRUE(w->Ended());
    // Neither the automatic run nor its timer may survive the failed open, or a write would start
    // without a port.
    EXPECT_EQ(w->FAutoRun, 0);
    EXPECT_FALSE(w->Timer1->isActive());
    const QString ini = ReadFile(IniPath());
    // The values after -ip land in this order: 1 in fTCPServer, 9100 in TCPPort, 9200 in
    // TCPServPort and the last one in TCPServAddr. COM0 is the result of giving no port number.
    for (const char* line :
         {"ComPort=COM0", "fTCPServer=1", "TCPPort=9100", "TCPServPort=9200", "TCPServAddr=10.1.2.3"})
        EXPECT_TRUE(ini.contains(QLatin1String(line))) << line << "\n" << ini.toStdString();
    EXPECT_TRUE(w->Memo1->toPlainText().contains(QStringLiteral("COM0がオープン出来ません!!")));
}

// The unlock cannot work without its installation values: the port is not even opened, in
// either mode, and the settings are still saved as after a port that did not open.
TEST_F(ChipWindow, MissingUnlockValuesKeepThePortClosed)
{
    StartSim();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        QByteArray installation;
        QString missingKey;
    };
    const std::string port = Port();
    // In the second row 0xZZ is reported with the same text as an absent key. The third row has a
    // good code and seed 0, so seed 1 alone stops the rewrite mode.
    const Case cases[] = {
        {"no access code",
         {"-com", port},
         "[Installation]\nHandshakeSeed0=0x1D0F\nHandshakeSeed1=0xA5C3\n",
         QStringLiteral("ProgramModeCode")},
        {"malformed seed 0",
         {"-com", port},
         "[Installation]\nProgramModeCode=314159265\nHandshakeSeed0=0xZZ\n",
         QStringLiteral("HandshakeSeed0")},
        {"rewrite mode needs seed 1",
         {"-boot", "-com", port},
         "[Installation]\nProgramModeCode=314159265\nHandshakeSeed0=0x1D0F\n",
         QStringLiteral("HandshakeSeed1")},
    };
    const QString installationPath = FFolder.filePath(QStringLiteral("installation.ini"));
    // Set once for all rows, while the file behind it changes each round. This works because each
    // new window reads the file afresh.
    const zel::test::ScopedEnv installation("ZEL_INSTALLATION", installationPath.toStdString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A start with -boot sets this global to 0; the reset keeps a row independent of the one
        // before it, whatever their order.
        NormalMode = 1;
        WriteFile(installationPath, c.installation);
        auto w = Make(c.args);
        EXPECT_TRUE(w->Ended());
        EXPECT_EQ(w->ExitCode(), 0) << "no write was started";
        const QString memo = w->Memo1->toPlainText();
        EXPECT_TRUE(memo.contains(QStringLiteral("installation value %1 is missing").arg(c.missingKey)))
            << memo.toStdString();
        // The window's log has the Japanese line right before the English one.
        const QStringList lines = memo.split(QLatin1Char('\n'));
        // indexOf matches the expression against a whole line, so the trailing .* is needed to
        // cover the rest of the message.
        const qsizetype english = lines.indexOf(
            QRegularExpression(QStringLiteral("NG: installation value %1 is missing.*").arg(c.missingKey)));
        // Being found is not enough: -1 means no such line, and 0 would leave no line before it
        // for the lookup of english - 1 below.
        ASSERT_GT(english, 0) << memo.toStdString();
        EXPECT_EQ(lines[english - 1], QStringLiteral("NG: 設置ファイルの %1 がありません").arg(c.missingKey));
        EXPECT_FALSE(memo.contains(QStringLiteral("Open : "))) << memo.toStdString();
        EXPECT_TRUE(ReadFile(IniPath()).contains(QStringLiteral("ComPort=") + FSim->ComName()));
    }
    const QJsonObject state = FSim->Stop();
    ASSERT_FALSE(state.isEmpty()) << FSim->LastError();
    EXPECT_EQ(zel::test::BytesIn(state), 0) << "nothing reached the reader";
}

TEST_F(ChipWindow, ReadOnlySettingsFileIsNeverChanged)
{
    const QByteArray before = "[Option]\nComPort=COM77\nTCPPort=1\n";
    WriteFile(IniPath(), before);
    // The order matters: the helper could not write the file once it is read-only.
    ASSERT_TRUE(QFile::setPermissions(IniPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    auto w = Make({"-com", "250"});
    EXPECT_TRUE(w->Ended());
    // The window holds COM250 from the argument while the file still says COM77, so there were new
    // settings and they did not reach the file.
    EXPECT_EQ(w->RS232CPara.ComPort, QStringLiteral("COM250"));
    EXPECT_EQ(ReadFile(IniPath()).toUtf8(), before);
}

TEST_F(ChipWindow, ServerAddressDefaultComesFromTheInstallationAndStaysThere)
{
    struct Case {
        QByteArray installation;
        QString address;   // what the window holds
        bool missingLine;  // the log names the missing key
    };
    const Case cases[] = {
        {"[Installation]\nTCPServAddr=192.0.2.44\n", QStringLiteral("192.0.2.44"), false},
        {"[Installation]\nProgramModeCode=314159265\n", QString(), true},
    };
    const QString installationPath = FFolder.filePath(QStringLiteral("installation.ini"));
    const zel::test::ScopedEnv installation("ZEL_INSTALLATION", installationPath.toStdString());
    for (const Case& c : cases) {
        WriteFile(installationPath, c.installation);
        // The key is there without a value, which makes the window turn to the installation file.
        // It is written again each round because the window before has saved its own settings
        // here.
        WriteFile(IniPath(), "[Option]\nTCPServAddr=\n");
        auto w = Make({"-com", "250"});  // no such port: the settings are saved and the program ends
        EXPECT_EQ(w->TCPIPPara.TCPServAddr, c.address);
        EXPECT_EQ(w->Memo1->toPlainText().contains(QStringLiteral("TCPServAddr is missing")), c.missingLine)
            << w->Memo1->toPlainText().toStdString();
        // The installation's value is not copied into the settings file.
        const QString ini = ReadFile(IniPath());
        // The line break is part of the match: an address saved after the equals sign would stand
        // between the two and fail the check.
        EXPECT_TRUE(ini.contains(QStringLiteral("TCPServAddr=\n"))) << ini.toStdString();
        EXPECT_FALSE(ini.contains(QStringLiteral("192.0.2.44"))) << ini.toStdString();
    }
}

TEST_F(ChipWindow, CancelledPortDialogEndsTheProgramWithoutSaving)
{
    // Somebody is there this time, and presses "キャンセル".
    std::unique_ptr<TSDIAppForm> w;
    {
        // Lifted for the start alone; w is declared outside the block, so the checks run after the
        // variable is back.
        const zel::test::ScopedEnv attended("ZEL_UNATTENDED", std::nullopt);
        // Make blocks in the dialog's own event loop, so the click has to be queued first. The
        // zero timer fires once that loop runs; if another kind of widget is modal then, nothing
        // is pressed.
        QTimer::singleShot(0, [] {
            if (auto* dlg = qobject_cast<TPortSetDlg2*>(QApplication::activeModalWidget()))
                QTest::mouseClick(dlg->CancelBtn, Qt::LeftButton);
        });
        w = Make({});
    }
    EXPECT_TRUE(w->Ended());
    // Cancelling differs from a port that fails to open: there the settings are saved before the
    // program ends, here no file appears.
    EXPECT_FALSE(QFile::exists(IniPath()));
}

TEST(PortSetDlg2, SpeedIsAlways115200OnceShown)
{
    struct Case {
        TBaudRate given;
        int itemBeforeShow;
    };
    // 57600 starts at item 3, while 56000 falls to item 1. Either way the dialog ends at item 4
    // and returns 115200.
    const Case cases[] = {{TBaudRate::br9600, 0}, {TBaudRate::br57600, 3}, {TBaudRate::br56000, 1}};
    for (const Case& c : cases) {
        TPortSetDlg2 dlg(nullptr, c.given);
        // Has to be read before show(), which replaces the item chosen by the constructor.
        EXPECT_EQ(dlg.RGComSpeedItemIndex(), c.itemBeforeShow);
        EXPECT_TRUE(dlg.RGComSpeed->isHidden());
        dlg.show();
        EXPECT_EQ(dlg.RGComSpeedItemIndex(), 4);
        EXPECT_FALSE(dlg.RGComSpeed->isEnabled());
        // The dialog is shown without exec(), so the click is handled at once and result() keeps
        // the outcome.
        QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.SpeedCode(), TBaudRate::br115200);
    }
    // -1 means that no item is chosen, and it still maps to a usable speed.
    EXPECT_EQ(SpeedCodeOfItem(-1), TBaudRate::br19200);
}

TEST(PortSetDlg2, RewriteAnsweredYesThenNoKeepsRewriteMode)
{
    // This test runs without the fixture, so it has to guard the global mode itself.
    const zel::test::ScopedValue<int32_t> normalMode(NormalMode, 1);
    TPortSetDlg2 dlg(nullptr, TBaudRate::br115200);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("COMポートの設定"));
    MsgButton answer = MsgButton::Yes;
    // The script refers to the variable, so assigning answer changes the next reply without
    // installing a new script.
    const zel::test::ScopedMessageScript boxes([&](const zel::platform::MessageRequest&) { return answer; });

    QTest::mouseClick(dlg.RewriteButton, Qt::LeftButton);
    EXPECT_EQ(NormalMode, 0);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("COMポートの設定(再書き込みモード)"));
    answer = MsgButton::No;
    QTest::mouseClick(dlg.RewriteButton, Qt::LeftButton);
    // Answering No puts the plain title back but leaves the mode at 0, so the title alone does not
    // tell the mode.
    EXPECT_EQ(NormalMode, 0);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("COMポートの設定"));

    const auto asked = zel::platform::MessageService::History();
    // One question per click. The check must be fatal, as the entry read below would not exist in
    // an empty history.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].caption, QStringLiteral("再書き込み設定確認"));
    EXPECT_EQ(asked[0].text, QStringLiteral("ファーム書き込み中にエラー等で正常起動しなくなりましたか?"));
    EXPECT_EQ(asked[0].buttons, (QList<MsgButton>{MsgButton::Yes, MsgButton::No}));
}

TEST(PortSetDlg2, PortCheckButtonShowsTheSerialDevicesBesideIt)
{
    TPortSetDlg2 dlg(nullptr, TBaudRate::br115200);
    dlg.show();
    QTest::mouseClick(dlg.BTCheckPort, Qt::LeftButton);
    // The list window is a direct child of the dialog; the option keeps dialogs nested deeper out
    // of the count.
    const QList<QDialog*> windows = dlg.findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(windows.size(), 1);
    EXPECT_TRUE(windows.first()->isVisible());
    EXPECT_FALSE(windows.first()->isModal());
    EXPECT_TRUE(dlg.isVisible());
}

}  // namespace
