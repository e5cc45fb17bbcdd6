// Choosing the reader's port without dead ends: the port named on the command line is
// preselected, the list follows devices that come and go, "R/Wを探す" selects the one port
// that answered (busy ones untouched), "Open" on an empty list says so, and after "not
// found" the ファイル menu runs the choice again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/serial/com_port.h"
#include "platform/window/message_service.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/window/OpenCom1.h"
#include "updater/window/SDIMAIN.h"
#include "tests/support/linked_pty.h"
#include "tests/support/message_script.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_state.h"
#include "tests/support/standin_ports.h"
#include "tests/support/wait_for.h"

namespace {

using zel::platform::MessageService;

// Generous: a busy machine may take seconds to start a stand-in or answer a probe; the
// conditions end the waits as soon as they hold.
constexpr int kDeadlineMs = 30000;

const QString kNoPorts = QStringLiteral("シリアルポートが見つかりません。USB変換ケーブルを接続してください");

QStringList Entries(const TOpenCom1Dlg& dlg)
{
    QStringList names;
    for (int i = 0; i < dlg.LBComPort->count(); ++i) names << dlg.LBComPort->item(i)->text();
    return names;
}

TOpenCom1Dlg* ShownPortDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dlg = qobject_cast<TOpenCom1Dlg*>(widget); dlg && dlg->isVisible()) return dlg;
    return nullptr;
}

// Runs act once on the port dialog as soon as it is on screen (inside its own event loop).
void WhenPortDialogShows(std::function<void(TOpenCom1Dlg&)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        TOpenCom1Dlg* dlg = ShownPortDialog();
        if (!dlg) return;
        timer->stop();
        timer->deleteLater();
        act(*dlg);
    });
    timer->start();
}

// A window of its own program folder and data folders; the ports folder is the test's.
class PortChoice : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        ASSERT_TRUE(QDir().mkpath(FRoot.path() + "/bin"));
    }
    void TearDown() override { FWindow.reset(); }

    TRXProgAppForm& Show(const zel::UpdaterCommandLine& options = {})
    {
        const TAppPaths paths{FRoot.path() + "/bin/ZELFWUpdate", FRoot.path() + "/data", false,
                              FRoot.path() + "/config"};
        FWindow = std::make_unique<TRXProgAppForm>(options, paths);
        FWindow->show();
        return *FWindow;
    }
    // Detection is over once the dialog was answered (answered) and the step is back to idle.
    bool DetectionOver(const bool& answered) const
    {
        return zel::test::WaitFor([&] { return answered && FWindow->FStep == zel::UpdateStep::Idle; }, kDeadlineMs);
    }

    // A person answers the port dialog here (the tests' environment answers it unattended);
    // message boxes are scripted.
    zel::test::ScopedEnv FAttended{"ZEL_UNATTENDED", std::nullopt};
    zel::test::ScopedMessageScript FBoxes{zel::test::DefaultButton};
    QTemporaryDir FRoot;
    std::unique_ptr<TRXProgAppForm> FWindow;
};

TEST_F(PortChoice, PortNamedOnTheCommandLineIsPreselectedAlsoWithoutAuto)
{
    const QString ports = FRoot.path() + "/ports";
    ASSERT_TRUE(QDir().mkpath(ports));
    zel::test::ScopedEnv comDir("ZEL_COM_DIR", ports.toStdString());
    zel::test::LinkedPty com1(ports, 1), com2(ports, 2), com3(ports, 3);
    ASSERT_TRUE(com1.Ready() && com2.Ready() && com3.Ready());

    // Without --port the start value (COM1) holds.
    for (const auto& [port, expected] : std::map<int, QString>{{0, "COM1"}, {2, "COM2"}, {3, "COM3"}}) {
        SCOPED_TRACE(port);
        zel::UpdaterCommandLine options;
        if (port != 0) options.port = port;
        QString selected;
        WhenPortDialogShows([&](TOpenCom1Dlg& dlg) {
            selected = dlg.SelectedPortText();
            dlg.reject();  // at start a cancelled dialog closes the window
        });
        TRXProgAppForm& window = Show(options);
        ASSERT_TRUE(zel::test::WaitFor([&] { return !window.isVisible(); }, kDeadlineMs));
        EXPECT_EQ(selected, expected);
    }
}

TEST_F(PortChoice, ListFollowsStandInsThatComeAndGoWhileTheDialogIsOpen)
{
    zel::test::StandInPorts standIns;
    const int first = standIns.Start();
    ASSERT_NE(first, 0) << standIns.LastError().toStdString();
    int rewriteMode = 0;
    TOpenCom1Dlg dlg(nullptr, rewriteMode);
    dlg.RefreshPorts();
    dlg.show();
    EXPECT_EQ(Entries(dlg), QStringList{QStringLiteral("COM%1").arg(first)});
    EXPECT_EQ(dlg.SelectedPortText(), QStringLiteral("COM%1").arg(first));

    const int second = standIns.Start();
    ASSERT_NE(second, 0) << standIns.LastError().toStdString();
    const QString added = QStringLiteral("COM%1").arg(second);
    EXPECT_TRUE(zel::test::WaitFor([&] { return Entries(dlg).contains(added); }, kDeadlineMs))
        << Entries(dlg).join(' ').toStdString();
    // The user's choice stays where it was; the new entry carries its device like the others.
    EXPECT_EQ(dlg.SelectedPortText(), QStringLiteral("COM%1").arg(first));
    const auto item = dlg.LBComPort->findItems(added, Qt::MatchExactly);
    ASSERT_EQ(item.size(), 1);
    EXPECT_FALSE(item.first()->data(TOpenCom1Dlg::kDeviceRole).toString().isEmpty());

    standIns.Stop(second);
    EXPECT_TRUE(zel::test::WaitFor([&] { return !Entries(dlg).contains(added); }, kDeadlineMs))
        << Entries(dlg).join(' ').toStdString();
}

TEST_F(PortChoice, FindRWSelectsTheAnsweringPortSkipsABusyOneAndOpenFindsTheReader)
{
    zel::test::StandInPorts standIns;
    const int silent = standIns.Start({QStringLiteral("--fault-silent")});
    const int reader = standIns.Start();
    const int held = standIns.Start();
    ASSERT_TRUE(silent && reader && held) << standIns.LastError().toStdString();
    // Another program holds this one: it must not be asked.
    zel::platform::TComPort holder;
    holder.SetPort(QStringLiteral("COM%1").arg(held));
    ASSERT_TRUE(holder.Open()) << holder.LastError().toStdString();

    QString selected, result;
    bool answered = false;
    WhenPortDialogShows([&](TOpenCom1Dlg& dlg) {
        dlg.BtFindRW->click();
        selected = dlg.SelectedPortText();
        result = dlg.STFindResult->text();
        answered = true;
        dlg.OKBtn->click();
    });
    TRXProgAppForm& window = Show();
    ASSERT_TRUE(DetectionOver(answered));
    EXPECT_EQ(selected, QStringLiteral("COM%1").arg(reader));
    EXPECT_TRUE(result.contains(QStringLiteral("COM%1 でR/Wが見つかりました").arg(reader))) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("使用中")) && result.contains(QStringLiteral("COM%1").arg(held)))
        << result.toStdString();
    ASSERT_TRUE(FlashWrRXCont);
    EXPECT_EQ(FlashWrRXCont->FReaderReady, 1);
    EXPECT_EQ(FlashWrRXCont->FSettings.Port, reader);
    EXPECT_TRUE(window.TB_Write->isEnabled());
    EXPECT_FALSE(window.MnSelectPort->isVisible());

    holder.Close();
    window.close();
    EXPECT_EQ(zel::test::ReaderCount(standIns.Stop(held), "DousaModeSet"), 0) << "the busy port was asked";
    EXPECT_GT(zel::test::ReaderCount(standIns.Stop(reader), "DousaModeSet"), 0);
}

TEST(PortDialog, FindRWSaysWhatAnsweredAndSelectsOnlyASinglePort)
{
    const QString ports = QStringLiteral("COM1 COM2 COM3");
    struct Case {
        std::map<QString, TPortAnswer> answers;  // every other port is silent
        QString selected;                        // COM1 is selected before the search
        QString says;
    };
    const Case cases[] = {
        {{{"COM3", TPortAnswer::Answered}}, "COM3", "COM3 でR/Wが見つかりました。"},
        {{{"COM2", TPortAnswer::Answered}, {"COM3", TPortAnswer::Answered}},
         "COM1",
         "複数のポートでR/Wが応答しました: COM2, COM3。ポートを選んでください。"},
        {{{"COM2", TPortAnswer::NotOpened}}, "COM1", "R/Wが応答したポートはありません。"},
        {{{"COM2", TPortAnswer::Busy}, {"COM3", TPortAnswer::Answered}},
         "COM3",
         "COM3 でR/Wが見つかりました。（使用中のため調べていません: COM2）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says.toStdString());
        int rewriteMode = 0;
        TOpenCom1Dlg dlg(nullptr, rewriteMode);
        dlg.AddPorts(ports.split(' '), {});
        dlg.SelectPort(0);
        QStringList asked;
        dlg.SetPortProbe([&](const QString& name) {
            asked << name;
            const auto it = c.answers.find(name);
            return it == c.answers.end() ? TPortAnswer::Silent : it->second;
        });
        dlg.BtFindRW->click();
        EXPECT_EQ(asked, ports.split(' ')) << "each listed port once";
        EXPECT_EQ(dlg.SelectedPortText(), c.selected);
        EXPECT_EQ(dlg.STComPort->text(), c.selected);
        EXPECT_EQ(dlg.STFindResult->text(), c.says);
    }
}

TEST(PortDialog, FindRWIsOffInRewriteMode)
{
    for (const int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        int rewriteMode = mode;
        TOpenCom1Dlg dlg(nullptr, rewriteMode);
        dlg.AddPorts({QStringLiteral("COM1")}, {});
        int asked = 0;
        dlg.SetPortProbe([&](const QString&) {
            ++asked;
            return TPortAnswer::Answered;
        });
        EXPECT_EQ(dlg.BtFindRW->isEnabled(), mode == 0);
        dlg.BtFindRWClick();  // also when called past the disabled button
        EXPECT_EQ(asked, mode == 0 ? 1 : 0);
    }
}

TEST(PortDialog, OpenOnAnEmptyListSaysSoAndTheDialogStays)
{
    zel::test::ScopedMessageScript boxes{zel::test::DefaultButton};
    int rewriteMode = 0;
    TOpenCom1Dlg dlg(nullptr, rewriteMode);
    dlg.show();
    dlg.OKBtn->click();
    ASSERT_EQ(MessageService::History().size(), 1);
    EXPECT_EQ(MessageService::History().first().text, kNoPorts);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);

    // With a port listed, Open ends the dialog as before.
    dlg.AddPorts({QStringLiteral("COM1")}, {});
    dlg.SelectPort(0);
    dlg.OKBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(MessageService::History().size(), 1);
}

TEST_F(PortChoice, AfterNotFoundTheFileMenuChoosesAgainAndTheUpdateComesBack)
{
    zel::test::StandInPorts standIns;  // an empty ports folder for now
    std::optional<zel::test::ScopedEnv> unattended;
    unattended.emplace("ZEL_UNATTENDED", "1");  // the empty dialog is answered as the README says
    TRXProgAppForm& window = Show();
    ASSERT_TRUE(zel::test::WaitFor([&] { return window.MnSelectPort->isVisible(); }, kDeadlineMs));
    unattended.reset();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(FlashWrRXCont->FReaderReady, 0);
    EXPECT_FALSE(window.TB_Write->isEnabled());
    EXPECT_TRUE(window.MnSelectPort->isVisible());

    // Cancelled from the menu, the dialog leaves the window and the verdict as they were.
    WhenPortDialogShows([](TOpenCom1Dlg& dlg) { dlg.reject(); });
    window.MnSelectPort->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.TB_Write->isEnabled());
    EXPECT_TRUE(window.MnSelectPort->isVisible());

    // Still nothing there: "not found" again, the item stays.
    WhenPortDialogShows([](TOpenCom1Dlg& dlg) { dlg.accept(); });
    window.MnSelectPort->trigger();
    EXPECT_FALSE(window.TB_Write->isEnabled());
    EXPECT_TRUE(window.MnSelectPort->isVisible());

    const int port = standIns.Start();
    ASSERT_NE(port, 0) << standIns.LastError().toStdString();
    QStringList listed;
    WhenPortDialogShows([&](TOpenCom1Dlg& dlg) {
        listed = Entries(dlg);
        dlg.OKBtn->click();
    });
    window.MnSelectPort->trigger();
    EXPECT_EQ(listed, QStringList{QStringLiteral("COM%1").arg(port)});
    EXPECT_EQ(FlashWrRXCont->FReaderReady, 1);
    EXPECT_TRUE(window.TB_Write->isEnabled());
    EXPECT_TRUE(window.N2->isEnabled());
    EXPECT_FALSE(window.MnSelectPort->isVisible());
}

}  // namespace
