// What a person at the main window sees of an update against a reader stand-in: a close
// during the update is refused and said, the outcome stays on the window, the NG box names its
// cause and advice and is on the screen whenever the sequence waits for it, and the port box
// stands above the wait box with the cause of the failed open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial/com_port.h"
#include "platform/window/message_service.h"
#include "platform/app/version.h"
#include "tests/support/message_script.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/wait_for.h"
#include "updater/window/ConfirmDlg.h"
#include "updater/link/FlashWrRx1.h"
#include "updater/window/Guage1.h"
#include "updater/window/ResultPanel.h"
#include "updater/window/SDIMAIN.h"
#include "updater/core/advice.h"
#include "updater/core/face_advice.h"
#include "updater/core/update_rules.h"
#include "updater/station/StationWin.h"

namespace {

const QString kRefused = QStringLiteral("書き込み中は終了できません");

// A chip updater that has written the chip as far as the stand-in can tell: it ends with 0.
const char kChipUpdater[] = "#!/bin/sh\nexit 0\n";

// Counts, from its creation on, the times each child of a window was hidden: the confirmation
// box is the main window's child, so every hide of it is seen, the first one included.
class HideCounter : public QObject {
public:
    explicit HideCounter(QObject& window) { window.installEventFilter(this); }
    int HidesOf(const QObject* child) const { return FHides.value(child, 0); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
        } else if (event->type() == QEvent::Hide) {
            ++FHides[watched];
        }
        return false;
    }

private:
    QHash<const QObject*, int> FHides;
};

class UpdateOutcome : public testing::Test {
protected:
    static constexpr int kResetWaitMs = 200;

    void TearDown() override { FForm.reset(); }

    // A stand-in whose chip ends up at the release's version, a main window in a fresh folder
    // whose link found the reader, as the first show does (the window itself is not shown: its
    // first show would ask for the port; the boxes are windows of their own).
    void Start(std::vector<std::string> flags = {"--chip-version", "2.10CHIP "})
    {
        ASSERT_TRUE(FDir.isValid());
        FSim = std::make_unique<zel::test::SimFixture>(std::move(flags));
        const std::string error = FSim->Start();
        ASSERT_TRUE(error.empty()) << error;
        QDir().mkpath(FDir.path() + QStringLiteral("/bin"));
        const TAppPaths paths{FDir.path() + QStringLiteral("/bin/ZELFWUpdate"), FDir.path() + QStringLiteral("/data")};
        FForm = std::make_unique<TRXProgAppForm>(zel::UpdaterCommandLine{}, paths);
        FForm->ResWaitTime = kResetWaitMs;
        ASSERT_NE(FlashWrRXCont, nullptr);
        QFile chip(FForm->FDataFolder + QStringLiteral("/ZELCHIPFWUpdate"));
        ASSERT_TRUE(chip.open(QIODevice::WriteOnly | QIODevice::Truncate));
        chip.write(kChipUpdater);
        chip.close();
        ASSERT_TRUE(chip.setPermissions(chip.permissions() | QFileDevice::ExeOwner));
        FlashWrRXCont->CheckReader(FlashWrRXCont->OpenPortDirect(FSim->ComNumber()));
        ASSERT_EQ(FlashWrRXCont->FReaderReady, 1);
    }

    QStringList Log() const { return FForm->SPTMemo->toPlainText().split(QLatin1Char('\n')); }
    TConfirm1Dlg* Box() const { return FForm->findChild<TConfirm1Dlg*>(); }
    // The outcome box waits for its answer.
    bool BoxWaits() const { return Box() && Box()->OKBtn->isEnabled(); }

    // Nobody sits at the window: no box may stand in for the ones these tests look at.
    zel::test::ScopedEnv FAttended{"ZEL_UNATTENDED", std::nullopt};
    zel::test::ScopedMessageScript FBoxes{zel::test::DefaultButton};
    QTemporaryDir FDir;
    std::unique_ptr<zel::test::SimFixture> FSim;
    std::unique_ptr<TRXProgAppForm> FForm;
};

// The close box, Alt+F4 and the menu all end in a close request; during the update each is
// refused, said on the status bar and in one log line, and the update goes on to its end.
TEST_F(UpdateOutcome, CloseDuringTheUpdateIsRefusedAndSaid)
{
    Start();
    int attempts = 0;
    bool closed = false;
    QString statusAfter;
    int linesAfterFirst = -1;
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (attempts >= 2 || !FForm->FUpdateRunning || !Box() || BoxWaits()) return;
        closed = FForm->close() || closed;
        ++attempts;
        statusAfter = FForm->StatusBar->currentMessage();
        if (attempts == 1) linesAfterFirst = static_cast<int>(Log().count(kRefused));
    });
    poke.start(20);
    FForm->TB_WriteClick();
    poke.stop();

    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(closed);
    EXPECT_EQ(statusAfter, kRefused);
    EXPECT_EQ(linesAfterFirst, 1) << "one line per refused close";
    EXPECT_EQ(Log().count(kRefused), 2);
    EXPECT_TRUE(FForm->FUpdateOk) << Log().join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(FlashWrRXCont, nullptr) << "the window kept its link and port";
    EXPECT_TRUE(zel::platform::MessageService::History().isEmpty()) << "no box inside the sequence";
    EXPECT_NE(FForm->StatusBar->currentMessage(), kRefused) << "not said once the update has ended";
    // Once the update is over, the window closes as before.
    EXPECT_TRUE(FForm->close());
    EXPECT_EQ(FlashWrRXCont, nullptr);
}

// The outcome stays on the window until the next update starts: OK in blue with the versions
// before and after and the seconds taken; then a failed update clears it as it starts and
// leaves NG in red, with the NG box naming its cause and advice below its own labels.
TEST_F(UpdateOutcome, ResultPanelAfterOkAndAfterNg)
{
    Start();
    TResultPanel& panel = *FForm->ResultPanel;
    EXPECT_TRUE(panel.isHidden()) << "no outcome before the first update";
    FForm->TB_WriteClick();
    ASSERT_TRUE(FForm->FUpdateOk) << Log().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Box(), nullptr) << "the OK box closed by itself";
    EXPECT_FALSE(panel.isHidden());
    EXPECT_EQ(panel.LBVerdict->text(), QStringLiteral("OK"));
    EXPECT_EQ(panel.LBVerdict->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_TRUE(panel.LBCause->text().isEmpty() && panel.LBAdvice->text().isEmpty() &&
                panel.LBFailedStep->text().isEmpty())
        << "nothing failed";
    EXPECT_EQ(panel.LBRom->text(), QStringLiteral("ROM Version : 2.05R231 → 2.10R231"));
    // The stand-in's chip has the release's version from the start: the chip updater here
    // writes nothing.
    EXPECT_EQ(panel.LBChip->text(), QStringLiteral("Chip Version : 2.10CHIP → 2.10CHIP"));
    const QRegularExpression seconds(QStringLiteral("^所要時間 : ([0-9]+\\.[0-9]) 秒$"));
    const QRegularExpressionMatch took = seconds.match(panel.LBSeconds->text());
    ASSERT_TRUE(took.hasMatch()) << panel.LBSeconds->text().toStdString();
    EXPECT_GT(took.captured(1).toDouble(), 0.0);
    // The window's own steps 20-22 are as they were.
    EXPECT_TRUE(FForm->STTitle->text().isEmpty());
    EXPECT_EQ(FForm->CGauge1->value(), 0);
    EXPECT_EQ(FForm->WholeGauge->value(), 100);
    EXPECT_TRUE(FForm->TimeLeftLabel->text().isEmpty())
        << "no time left beside the result: " << FForm->TimeLeftLabel->text().toStdString();
    // The log is at its end, where it says how the update ended.
    EXPECT_EQ(FForm->SPTMemo->textCursor().position(), FForm->SPTMemo->document()->characterCount() - 1);

    // The next update, to a port that does not open.
    FlashWrRXCont->FSettings.Port = 200;
    // Whether the panel is empty and hidden when the update makes its confirmation box.
    struct AtBoxCreation : QObject {
        TResultPanel& panel;
        int seen = 0;
        bool cleared = true;
        explicit AtBoxCreation(TResultPanel& p) : panel(p) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() != QEvent::ChildAdded) return false;
            // Only a window of its own: the confirmation box, made as the update starts.
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType() && static_cast<QWidget*>(child)->isWindow()) {
                ++seen;
                cleared = cleared && panel.isHidden() && panel.LBVerdict->text().isEmpty();
            }
            return false;
        }
    } atStart(panel);
    FForm->installEventFilter(&atStart);
    QString cause;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (!BoxWaits()) return;
        EXPECT_FALSE(panel.isHidden()) << "the NG stands beside its box";
        EXPECT_TRUE(FForm->TimeLeftLabel->text().isEmpty())
            << "no time left beside the NG box: " << FForm->TimeLeftLabel->text().toStdString();
        EXPECT_EQ(Box()->Label1->text(), QStringLiteral("NG"));
        EXPECT_EQ(Box()->Label2->text(), QStringLiteral("アップデートに失敗しました"));
        EXPECT_TRUE(Box()->LBCause->isVisible());
        EXPECT_GT(Box()->LBCause->geometry().top(), Box()->Label1->geometry().bottom()) << "below the labels";
        EXPECT_GT(Box()->OKBtn->geometry().top(), Box()->LBCause->geometry().bottom());
        cause = Box()->LBCause->text();
        Box()->OKBtn->click();
    });
    answer.start(10);
    FForm->TB_WriteClick();
    answer.stop();

    FForm->removeEventFilter(&atStart);
    EXPECT_GT(atStart.seen, 0);
    EXPECT_TRUE(atStart.cleared) << "the last outcome goes when the next update starts";
    EXPECT_EQ(panel.LBVerdict->text(), QStringLiteral("NG"));
    EXPECT_EQ(panel.LBVerdict->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(panel.LBRom->text(), QStringLiteral("ROM Version : 2.10R231 → －")) << "nothing read back";
    // After its box has gone, the panel keeps where it stopped, why and what to do first.
    EXPECT_TRUE(panel.LBFailedStep->text().isEmpty()) << "the port did not open: no step had begun";
    EXPECT_EQ(panel.LBCause->text(), QStringLiteral("装置がありません"));
    EXPECT_EQ(panel.LBAdvice->text(), QString::fromStdString(zel::AdviceText(zel::AdviceAction::CheckConnection)));
    EXPECT_TRUE(FForm->TimeLeftLabel->text().isEmpty())
        << "no time left beside a failed update: " << FForm->TimeLeftLabel->text().toStdString();
    QStringList expected = {QStringLiteral("NG: Port Open"), QStringLiteral("装置がありません"), QString()};
    for (const std::string& line : zel::FailureAdvice(zel::kFailNone)) expected << QString::fromStdString(line);
    expected << QStringLiteral("ZELFWUpdate --auto --port 200");
    EXPECT_EQ(cause.split(QLatin1Char('\n')), expected);
}

// A programming the reader refuses: the NG box keeps the described advice and command, and
// adds right after the rewrite-mode line where this window's rewrite setting is.
TEST_F(UpdateOutcome, NgBoxNamesWhereTheRewriteSettingIs)
{
    Start({"--chip-version", "2.10CHIP ", "--fault-refuse-program", "0xFFFD0000"});
    QString cause;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!BoxWaits()) return;
        cause = Box()->LBCause->text();
        Box()->OKBtn->click();
    });
    look.start(20);
    FForm->TB_WriteClick();
    look.stop();
    ASSERT_FALSE(FForm->FUpdateOk);
    const QStringList lines = cause.split(QLatin1Char('\n'));
    const qsizetype rewrite =
        lines.indexOf(QString::fromStdString(zel::AdviceText(zel::AdviceAction::StartAgainInRewriteMode)));
    ASSERT_GE(rewrite, 0) << cause.toStdString();
    ASSERT_LT(rewrite + 1, lines.size());
    EXPECT_EQ(lines[rewrite + 1], QString::fromStdString(zel::RewriteSettingLine()));
    for (const QString& control : {QStringLiteral("「ポートの選択...」"), QStringLiteral("「再書込み設定...」"),
                                   QStringLiteral("「再書き込みを行う」")})
        EXPECT_TRUE(lines[rewrite + 1].contains(control)) << control.toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("ZELFWUpdate boot --auto --port "))) << cause.toStdString();
    // The panel keeps where it stopped, why and the first thing to do.
    EXPECT_EQ(FForm->ResultPanel->LBFailedStep->text(), QStringLiteral("停止: 書き込み"));
    EXPECT_FALSE(FForm->ResultPanel->LBCause->text().isEmpty());
    EXPECT_EQ(FForm->ResultPanel->LBAdvice->text(),
              QString::fromStdString(zel::AdviceText(zel::AdviceAction::QuitAndPowerCycle)));
    // The log keeps the described lines alone.
    EXPECT_FALSE(FForm->SPTMemo->toPlainText().contains(QString::fromStdString(zel::RewriteSettingLine())));
}

// Fifty quick failures in a row: whenever the sequence waits for its NG box, the box is on the
// screen and was never withdrawn after it first appeared (a window withdrawn and mapped again
// at once can stay withdrawn under a window manager, and the wait would never end).
TEST_F(UpdateOutcome, FiftyQuickFailuresEachShowTheNgBox)
{
    Start();
    FlashWrRXCont->FSettings.Port = 200;
    constexpr int kRuns = 50;
    int shown = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        const HideCounter hides(*FForm);
        bool answered = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            TConfirm1Dlg* box = Box();
            if (!box || answered || !BoxWaits()) return;
            // The box is up and was never taken off the screen since it was made.
            EXPECT_TRUE(box->isVisible());
            EXPECT_EQ(hides.HidesOf(box), 0);
            if (box->isVisible() && box->FWaiting == 1 && hides.HidesOf(box) == 0) ++shown;
            answered = true;
            box->OKBtn->click();
        });
        answer.start(0);
        FForm->TB_WriteClick();
        answer.stop();
        EXPECT_TRUE(answered);
        EXPECT_FALSE(FForm->FUpdateOk);
    }
    EXPECT_EQ(shown, kRuns);
}

// The port box during the port search stands above the stay-on-top wait box, owned by it,
// keeps its two lines and adds the cause of the failed open.
TEST_F(UpdateOutcome, PortBoxAboveTheWaitBoxWithItsCause)
{
    Start();
    FlashWrRXCont->ClosePort();
    zel::platform::MessageService::ClearScript();  // the real box this time

    // The stand-in's device held by another open: busy.
    zel::platform::TComPort holder;
    holder.SetPort(FSim->ComName());
    ASSERT_TRUE(holder.Open()) << holder.LastError().toStdString();

    struct Case {
        QString port;
        QString cause;
    };
    const Case cases[] = {
        {QStringLiteral("COM%1").arg(FSim->ComNumber() + 40), QStringLiteral("装置がありません")},
        {FSim->ComName(), QStringLiteral("他のプログラムが使用中です")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        QString text;
        bool ownedByWaitBox = false;
        bool onTop = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !text.isEmpty()) return;
            text = box->text();
            ownedByWaitBox =
                qobject_cast<TGuage1Dlg*>(box->parentWidget()) != nullptr && box->parentWidget()->isVisible();
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            box->buttons().first()->click();
        });
        answer.start(10);
        EXPECT_EQ(FlashWrRXCont->CheckReaderOnPort(c.port), 0);
        answer.stop();
        EXPECT_TRUE(ownedByWaitBox);
        EXPECT_TRUE(onTop);
        EXPECT_EQ(text.split(QLatin1Char('\n')),
                  (QStringList{c.port + QStringLiteral("がオープン出来ません!!"), QString(),
                               QStringLiteral("  ポートを及びパラメータ設定を再確認してください。"), c.cause}));
    }
}

// Rewrite mode says so in every caption of the updater: the main window (before and after the
// version is added), the port dialog, the confirmation box and the station window.
TEST_F(UpdateOutcome, RewriteModeSaysSoInTheCaptions)
{
    const QString marker = QStringLiteral("［再書込みモード］");
    Start();
    FlashWrRXCont->FRewriteMode = 1;
    FForm->ShowRewriteMarker();
    FForm->ShowRewriteMarker();
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("ZEL ファームウェアアップデート") + marker);
    FForm->Timer1Timer();
    EXPECT_EQ(FForm->windowTitle(),
              QStringLiteral("ZEL ファームウェアアップデート Ver.") + zel::platform::FileVersion() + marker);

    // The confirmation box of an update to a port that does not open.
    FlashWrRXCont->CheckReader(0);
    FlashWrRXCont->FSettings.Port = 200;
    QString boxCaption;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (!BoxWaits()) return;
        boxCaption = Box()->windowTitle();
        Box()->OKBtn->click();
    });
    answer.start(10);
    FForm->TB_WriteClick();
    answer.stop();
    EXPECT_EQ(boxCaption, QStringLiteral("マイコンへの書き込み") + marker);

    // The port dialog, cancelled (which closes the window).
    QString dialogCaption;
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialogCaption.isEmpty()) return;
        dialogCaption = dialog->windowTitle();
        dialog->reject();
    });
    cancel.start(10);
    FlashWrRXCont->OpenPortDialog(0);
    cancel.stop();
    EXPECT_EQ(dialogCaption, QStringLiteral("シリアルポートのオープン") + marker);

    TStationWin::Options options;
    options.rewriteMode = true;
    EXPECT_TRUE(TStationWin(options).windowTitle().endsWith(marker));
    options.rewriteMode = false;
    EXPECT_FALSE(TStationWin(options).windowTitle().contains(marker));
}

}  // namespace
