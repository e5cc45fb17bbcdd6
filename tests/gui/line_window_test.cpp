// The line window against reader stand-ins connected to a ports folder while it runs: a row per
// reader in the order they came, OK with the tally and the OK sound, labels from the field (also
// typed before the reader came, or by a scanner onto the table) and from the row reaching the
// records, a gone reader's row greyed until cleared, the tally read back at start and its reset,
// the rewrite-mode action only where a run left the reader in boot mode or a device stays silent,
// a close that lets the running update finish, and --station --watch with its signals.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <memory>

#include "platform/window/message_service.h"
#include "updater/window/SDIMAIN.h"
#include "updater/core/run_report.h"
#include "updater/line/LineWin.h"
#include "updater/line/line_record.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/standin_ports.h"
#include "tests/support/wait_for.h"

namespace {

using zel::platform::MessageRequest;
using zel::platform::MessageService;
using zel::platform::MsgButton;
using Phase = LinePresence::Phase;
using zel::test::WaitFor;

enum Column { kColPort, kColSlot, kColLabel, kColRom, kColChip, kColProgress, kColStep, kColResult };

// A worker starts a whole program; an update against an unpaced stand-in takes seconds, but
// several share two processors with the test. Deadlines are generous: a condition met early
// ends the wait.
constexpr int kSettleMs = 30000;
constexpr int kUpdateMs = 240000;
// 応答なし shows after 10 s of silence; a reader is gone after its device went (the ports are
// looked at every 2 s) or three unanswered polls 2 s apart.
constexpr int kSilenceMs = 90000;
const QString kStation = QStringLiteral("gui-line");
const QString kRewriteLine = QStringLiteral("再書き込みモードで、ファームのアップデートを実行します。");

class LineWindow : public zel::test::StandInWindowTest<TLineWin> {
protected:
    void SetUp() override
    {
        StandInWindowTest::SetUp();
        // Records go to a journal socket nobody listens at, never the machine's journal.
        FJournalEnv = std::make_unique<zel::test::ScopedEnv>(
            "ZEL_JOURNAL_SOCKET", FUserData.filePath(QStringLiteral("no-journal.socket")).toStdString());
    }

    // The window, once its runner watches the ports: a device there before would count as
    // connected before the line started.
    TLineWin& Open()
    {
        TLineWin::Options options;
        options.program = zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate"));
        options.station = kStation;
        FWindow = std::make_unique<TLineWin>(options);
        QObject::connect(&FWindow->Runner(), &LineRunner::Event, [this](const QString& line) { FEvents << line; });
        FWindow->show();
        EXPECT_TRUE(WaitFor([this] { return !FEvents.filter(QStringLiteral(" - watching ")).isEmpty(); }, kSettleMs));
        return *FWindow;
    }

    // The row of the newest presence on this port; -1 for none.
    int Row(int port) const
    {
        for (int row = FWindow->RowCount() - 1; row >= 0; --row)
            if (Presence(row).port == port) return row;
        return -1;
    }
    const LinePresence& Presence(int row) const { return FWindow->Runner().Presence(FWindow->IdAt(row)); }
    const LinePresence& PresenceOn(int port) const { return Presence(Row(port)); }
    QTableWidgetItem& Cell(int port, Column column) const { return *FWindow->GridPresences->item(Row(port), column); }
    QString Text(int port, Column column) const { return Cell(port, column).text(); }
    bool InPhase(int port, Phase phase) const { return Row(port) >= 0 && PresenceOn(port).phase == phase; }
    void Select(int port) const { FWindow->GridPresences->selectRow(Row(port)); }

    QString RecordsPath() const
    {
        return FWindow->DataFolder() + QStringLiteral("/records/") +
               QString::fromStdString(RecordFileName(QDateTime::currentDateTimeUtc()));
    }
    // The lines of today's records file, each a JSON object.
    std::vector<QJsonObject> Records() const
    {
        std::vector<QJsonObject> lines;
        QFile file(RecordsPath());
        if (!file.open(QIODevice::ReadOnly)) return lines;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
        return lines;
    }
    QJsonObject RecordOf(int port) const
    {
        for (const QJsonObject& record : Records()) {
            const QString named = record.value(QStringLiteral("port")).toVariant().toString();
            if ((named == QString::number(port) || named == QStringLiteral("COM%1").arg(port)) &&
                record.contains(QStringLiteral("result")))
                return record;
        }
        return {};
    }

    std::unique_ptr<zel::test::ScopedEnv> FJournalEnv;
    QStringList FEvents;
};

// Two readers connected one after the other: a row each in the order they came, both updated
// once and judged OK in the system's blue with the OK sound and the tally; the labels typed in
// the field (the second before its reader came), by a scanner onto the table and in the row
// reach the records; a reader unplugged stays greyed with its OK until 消去.
TEST_F(LineWindow, ReadersConnectedWhileItRunsGetRowsLabelsAndOk)
{
    TLineWin& w = Open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("ZELFWUpdate - ライン  全ポート"));
    EXPECT_EQ(w.RowCount(), 0);
    const QLabel* empty = w.GridPresences->viewport()->findChild<QLabel*>(QStringLiteral("EmptyNote"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible()) << "an empty table says what it waits for";
    EXPECT_EQ(empty->text(), QStringLiteral("R/Wを接続してください（待機中）"));
    EXPECT_EQ(w.STTally->text(), QStringLiteral("集計  OK 0 / NG 0 / 最新 0 / 対応外 0"));

    // Paced, so that its update lasts while labels are given to it.
    const int first = StartStandIn({QStringLiteral("--pace")});
    ASSERT_TRUE(WaitFor([&] { return w.RowCount() == 1; }, kSettleMs));
    EXPECT_FALSE(empty->isVisible());
    EXPECT_EQ(Text(first, kColPort), QStringLiteral("COM%1").arg(first));
    EXPECT_EQ(Text(first, kColSlot), QStringLiteral("－")) << "a pseudo-terminal has no adapter";

    // Nothing selected: the field fills the newest row without a label.
    EXPECT_EQ(w.LabelTargetId(), w.IdAt(0));
    QTest::keyClicks(w.EdLabel, QStringLiteral("LBL-1"));
    QTest::keyClick(w.EdLabel, Qt::Key_Return);
    EXPECT_EQ(PresenceOn(first).label, std::optional<QString>(QStringLiteral("LBL-1")));
    EXPECT_EQ(Text(first, kColLabel), QStringLiteral("LBL-1"));
    EXPECT_TRUE(w.EdLabel->text().isEmpty());
    // A scanner types where the focus is: onto the table, its text reaches the field.
    w.GridPresences->setFocus();
    QTest::keyClicks(w.GridPresences, QStringLiteral("SCAN-2"));
    EXPECT_EQ(w.EdLabel->text(), QStringLiteral("SCAN-2"));
    // No row is left without a label: this one waits for the next reader.
    QTest::keyClick(w.EdLabel, Qt::Key_Return);
    EXPECT_EQ(w.PendingLabel(), QStringLiteral("SCAN-2"));
    EXPECT_EQ(PresenceOn(first).label, std::optional<QString>(QStringLiteral("LBL-1")));

    ASSERT_TRUE(WaitFor([&] { return InPhase(first, Phase::Running); }, kSettleMs));
    EXPECT_TRUE(w.STTally->text().endsWith(QStringLiteral(" / 実行中 1"))) << w.STTally->text().toStdString();
    // A label edited in its row while the update runs replaces the one given.
    Cell(first, kColLabel).setText(QStringLiteral("LBL-1b"));
    EXPECT_EQ(PresenceOn(first).label, std::optional<QString>(QStringLiteral("LBL-1b")));

    const int second = StartStandIn();
    ASSERT_TRUE(WaitFor([&] { return w.RowCount() == 2; }, kSettleMs));
    EXPECT_LT(Row(first), Row(second)) << "rows in the order the readers came";
    EXPECT_EQ(PresenceOn(second).label, std::optional<QString>(QStringLiteral("SCAN-2")));
    EXPECT_TRUE(w.PendingLabel().isEmpty());

    ASSERT_TRUE(
        WaitFor([&] { return InPhase(first, Phase::Finished) && InPhase(second, Phase::Finished); }, kUpdateMs));
    for (int port : {first, second}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(Text(port, kColResult), QStringLiteral("OK"));
        EXPECT_EQ(Cell(port, kColResult).foreground().color(), QColor(Qt::blue));
        EXPECT_TRUE(Cell(port, kColResult).font().bold());
        EXPECT_GT(Cell(port, kColResult).font().pointSize(), w.GridPresences->font().pointSize());
        EXPECT_EQ(Text(port, kColStep), QStringLiteral("完了"));
        EXPECT_EQ(Text(port, kColRom), QStringLiteral("2.05R231 → 2.10R231"));
        EXPECT_EQ(Text(port, kColChip), QStringLiteral("2.05CHIP → 2.10CHIP"));
        EXPECT_FALSE(Cell(port, kColLabel).flags() & Qt::ItemIsEditable) << "its record is written";
    }
    EXPECT_EQ(w.STTally->text(), QStringLiteral("集計  OK 2 / NG 0 / 最新 0 / 対応外 0"));
    EXPECT_EQ(w.SoundsPlayed(), (QStringList{QStringLiteral("OK"), QStringLiteral("OK")}));

    // The records carry the labels; each reader was updated once.
    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 2u) << RecordsPath().toStdString();
    EXPECT_EQ(RecordOf(first).value(QStringLiteral("label")).toString(), QStringLiteral("LBL-1b"));
    EXPECT_EQ(RecordOf(second).value(QStringLiteral("label")).toString(), QStringLiteral("SCAN-2"));
    for (const QJsonObject& record : records) {
        EXPECT_EQ(record.value(QStringLiteral("station")).toString(), kStation);
        EXPECT_EQ(record.value(QStringLiteral("result")).toString(), QStringLiteral("OK"));
    }

    // A scan while a row whose record is written is selected is not refused: it goes where it
    // would with nothing selected, here to the next reader connected.
    Select(first);
    QTest::keyClicks(w.EdLabel, QStringLiteral("LATE"));
    QTest::keyClick(w.EdLabel, Qt::Key_Return);
    EXPECT_EQ(PresenceOn(first).label, std::optional<QString>(QStringLiteral("LBL-1b")));
    EXPECT_TRUE(w.EdLabel->text().isEmpty());
    EXPECT_EQ(w.PendingLabel(), QStringLiteral("LATE")) << w.STStatus->text().toStdString();
    // The detail pane: the row's label, its outcome and its worker's own lines.
    const QString detail = w.MemoDetail->toPlainText();
    EXPECT_TRUE(detail.contains(QStringLiteral("ラベル: LBL-1b"))) << detail.toStdString();
    EXPECT_TRUE(detail.contains(QStringLiteral("結果: OK"))) << detail.toStdString();
    ASSERT_FALSE(w.LinesOf(w.IdAt(Row(first))).isEmpty());
    EXPECT_TRUE(detail.contains(w.LinesOf(w.IdAt(Row(first))).last()));
    w.GridPresences->clearSelection();

    // Unplugged: the row stays, greyed, with its OK, until 消去.
    EXPECT_FALSE(w.BtClearGone->isEnabled());
    ASSERT_FALSE(FPorts.Stop(second).isEmpty()) << FPorts.LastError().toStdString();
    ASSERT_TRUE(WaitFor([&] { return InPhase(second, Phase::Gone); }, kSilenceMs));
    ASSERT_EQ(w.RowCount(), 2);
    EXPECT_EQ(Text(second, kColResult), QStringLiteral("OK"));
    // Its OK is dimmed with its row: blue still, but not the blue of a reader at the line.
    const QColor dimmed = Cell(second, kColResult).foreground().color();
    EXPECT_NE(dimmed, QColor(Qt::blue));
    EXPECT_GT(dimmed.blue(), dimmed.red()) << "still read as OK";
    EXPECT_EQ(Cell(first, kColResult).foreground().color(), QColor(Qt::blue)) << "still connected";
    for (Column column : {kColPort, kColLabel, kColStep, kColResult})
        EXPECT_EQ(Cell(second, column).background().color(), QColor(0xE4, 0xE4, 0xE4)) << column;
    EXPECT_NE(Cell(first, kColPort).background().color(), QColor(0xE4, 0xE4, 0xE4)) << "still connected";
    EXPECT_TRUE(Cell(second, kColStep).toolTip().contains(QStringLiteral("取り外されました")));
    EXPECT_TRUE(w.BtClearGone->isEnabled());
    const int firstId = w.IdAt(Row(first));
    QTest::mouseClick(w.BtClearGone, Qt::LeftButton);
    ASSERT_EQ(w.RowCount(), 1);
    EXPECT_EQ(w.IdAt(0), firstId);
    EXPECT_EQ(Row(second), -1);
    EXPECT_FALSE(w.BtClearGone->isEnabled());
    EXPECT_EQ(w.STTally->text(), QStringLiteral("集計  OK 2 / NG 0 / 最新 0 / 対応外 0")) << "clearing keeps the tally";

    // The label scanned with the finished row selected is the next reader's.
    // On a COM name of its own: the line keeps each name to the device it first opened there.
    const int next = StartStandIn({QStringLiteral("--com"), QStringLiteral("30")});
    ASSERT_EQ(next, 30);
    ASSERT_TRUE(WaitFor([&] { return InPhase(next, Phase::Finished); }, kUpdateMs));
    EXPECT_EQ(PresenceOn(next).label, std::optional<QString>(QStringLiteral("LATE")));
    EXPECT_EQ(RecordOf(next).value(QStringLiteral("label")).toString(), QStringLiteral("LATE"));
    EXPECT_TRUE(w.PendingLabel().isEmpty());
}

// The tally is read back from today's records of this station at start; 「集計リセット」 asks
// once, and only a yes writes the shift marker that starts it again, also for the next start.
TEST_F(LineWindow, TallyComesFromTodaysRecordsAndResetWritesAShiftMarker)
{
    // Records of this station and of another one, written before the window starts.
    const QString dataFolder = ChooseDataFolder(TAppPaths::For(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate"))));
    ASSERT_FALSE(dataFolder.isEmpty());
    ASSERT_TRUE(QDir().mkpath(dataFolder + QStringLiteral("/records")));
    const QString path = dataFolder + QStringLiteral("/records/") +
                         QString::fromStdString(RecordFileName(QDateTime::currentDateTimeUtc()));
    QByteArray seeded;
    struct Seed {
        const char* result;
        const char* model;
        QString station;
    };
    for (const Seed& seed : {Seed{zel::kResultOk, "KDX48    ", kStation}, Seed{zel::kResultNg, "KDX48    ", kStation},
                             Seed{zel::kResultNoReader, "KDX40    ", kStation},
                             Seed{zel::kResultOk, "KDX48    ", QStringLiteral("another")}}) {
        zel::RunReport report;
        report.port = 3;
        report.result = seed.result;
        report.model = seed.model;
        LineRecordContext context;
        context.station = seed.station.toStdString();
        context.start = context.end = RecordTime(QDateTime::currentDateTimeUtc());
        seeded += LineRecordLine(LineRecord(report, context));
    }
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(seeded), seeded.size());
    }

    TLineWin& w = Open();
    EXPECT_EQ(w.STTally->text(), QStringLiteral("集計  OK 1 / NG 1 / 最新 0 / 対応外 1"));

    // No: nothing changes.
    FAnswer = MsgButton::No;
    QTest::mouseClick(w.BtResetTally, Qt::LeftButton);
    ASSERT_EQ(FAsked.size(), 1);
    EXPECT_EQ(FAsked[0].kind, zel::platform::MsgKind::Confirmation);
    EXPECT_EQ(FAsked[0].defaultButton, MsgButton::No);
    EXPECT_EQ(w.STTally->text(), QStringLiteral("集計  OK 1 / NG 1 / 最新 0 / 対応外 1"));
    ASSERT_EQ(Records().size(), 4u);

    // Yes: one question, one shift marker of this station, the tally at zero.
    FAnswer = MsgButton::Yes;
    QTest::mouseClick(w.BtResetTally, Qt::LeftButton);
    EXPECT_EQ(FAsked.size(), 2);
    EXPECT_EQ(w.STTally->text(), QStringLiteral("集計  OK 0 / NG 0 / 最新 0 / 対応外 0"));
    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records.back().value(QStringLiteral("shift")).toString(), QStringLiteral("reset"));
    EXPECT_EQ(records.back().value(QStringLiteral("station")).toString(), kStation);

    // A restart continues from the marker.
    FWindow.reset();
    FEvents.clear();
    TLineWin& again = Open();
    EXPECT_EQ(again.STTally->text(), QStringLiteral("集計  OK 0 / NG 0 / 最新 0 / 対応外 0"));
}

// 「再書き込みモードで書込」 is offered on a row whose run left its reader in boot mode and on a
// device that stays silent, never on a reader updated or one of another model, and nothing
// starts it but a person: pressed, the row runs in rewrite mode and says so.
TEST_F(LineWindow, RewriteModeIsOfferedOnlyWhereTheReaderIsLeftInBootModeOrSilent)
{
    TLineWin& w = Open();
    const int good = StartStandIn();
    const int refused = StartStandIn(
        {QStringLiteral("--fault-refuse-program"), QStringLiteral("0xFFFD0000"), QStringLiteral("--swap-on-connect")});
    const int other = StartStandIn({QStringLiteral("--fault-other-model")});
    const int silent = StartStandIn({QStringLiteral("--fault-silent")});
    ASSERT_TRUE(WaitFor(
        [&] {
            return InPhase(good, Phase::Finished) && InPhase(refused, Phase::Finished) &&
                   InPhase(other, Phase::Finished) && Row(silent) >= 0 && PresenceOn(silent).silentShown;
        },
        kUpdateMs));

    struct Case {
        const char* what;
        int port;
        const char* result;
        bool offered;
    };
    const Case cases[] = {
        {"updated", good, "OK", false},
        {"programming refused: left in boot mode", refused, "NG", true},
        {"another model: detected, never written", other, "対応外", false},
        {"silent for 10 s", silent, "応答なし", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Select(c.port);
        EXPECT_EQ(Text(c.port, kColResult), QString::fromUtf8(c.result));
        EXPECT_EQ(w.BtRewrite->isEnabled(), c.offered);
    }
    EXPECT_EQ(Cell(refused, kColResult).foreground().color(), QColor(Qt::red));
    EXPECT_EQ(Text(refused, kColStep), QStringLiteral("停止: 書き込み中"));
    EXPECT_FALSE(Cell(other, kColResult).data(Qt::ForegroundRole).isValid()) << "plain text";
    EXPECT_EQ(w.STTally->text(), QStringLiteral("集計  OK 1 / NG 1 / 最新 0 / 対応外 1"));
    QStringList sounds = w.SoundsPlayed();
    sounds.sort();
    EXPECT_EQ(sounds, (QStringList{QStringLiteral("NG"), QStringLiteral("OK")})) << "none for another model";
    // Never on its own: the failed row stays as it ended, the silent one never got a worker.
    EXPECT_EQ(PresenceOn(refused).phase, Phase::Finished);
    EXPECT_FALSE(w.LinesOf(w.IdAt(Row(refused))).contains(kRewriteLine));
    EXPECT_EQ(PresenceOn(silent).reader, nullptr);

    // By hand: the row runs in rewrite mode, says so, and ends where the stand-in refuses again.
    Select(refused);
    QTest::mouseClick(w.BtRewrite, Qt::LeftButton);
    EXPECT_EQ(PresenceOn(refused).phase, Phase::Running);
    EXPECT_FALSE(w.BtRewrite->isEnabled()) << "the row runs";
    EXPECT_TRUE(Text(refused, kColStep).contains(QStringLiteral("［再書込みモード］")))
        << Text(refused, kColStep).toStdString();
    ASSERT_TRUE(WaitFor([&] { return InPhase(refused, Phase::Finished); }, kUpdateMs));
    EXPECT_TRUE(w.LinesOf(w.IdAt(Row(refused))).contains(kRewriteLine));
    EXPECT_EQ(Text(refused, kColResult), QStringLiteral("NG"));
    EXPECT_TRUE(Text(refused, kColStep).endsWith(QStringLiteral("［再書込みモード］")));
    EXPECT_TRUE(w.MemoDetail->toPlainText().startsWith(QStringLiteral("COM%1").arg(refused)));
    EXPECT_TRUE(
        w.MemoDetail->toPlainText().section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral("［再書込みモード］")));
    EXPECT_TRUE(w.BtRewrite->isEnabled()) << "still in boot mode: offered again";

    // The window never polls a port left in boot mode on its own: the person takes the reader
    // off with 「次のR/Wへ」, and the next reader connected to that cable is a new row, updated.
    EXPECT_TRUE(w.BtNextReader->isEnabled());
    Select(good);
    EXPECT_FALSE(w.BtNextReader->isEnabled()) << "only a row whose reader was left in boot mode";
    Select(refused);
    const int refusedRow = Row(refused);
    QTest::mouseClick(w.BtNextReader, Qt::LeftButton);
    EXPECT_FALSE(w.BtNextReader->isEnabled()) << "the port is polled again";
    ASSERT_TRUE(FPorts.Signal(refused, SIGUSR1));  // taken off
    ASSERT_TRUE(WaitFor(
        [&] {
            return FPorts.Snapshot(refused)[QStringLiteral("line")][QStringLiteral("bytesWhileDisconnected")].toInt() >
                   0;
        },
        kSilenceMs))
        << "the port was not polled again";
    ASSERT_TRUE(FPorts.Signal(refused, SIGUSR1));  // the next reader, from the box
    ASSERT_TRUE(WaitFor([&] { return Row(refused) > refusedRow && InPhase(refused, Phase::Finished); }, kUpdateMs));
    EXPECT_EQ(Text(refused, kColResult), QStringLiteral("OK"));
    EXPECT_EQ(Presence(refusedRow).phase, Phase::Gone) << "the reader left in boot mode has gone";
}

// Closing while an update runs asks; yes takes no new reader and lets the running update end
// (OK, not interrupted) before the window goes.
TEST_F(LineWindow, CloseWhileAnUpdateRunsLetsItFinish)
{
    TLineWin& w = Open();
    const int slow = StartStandIn({QStringLiteral("--pace")});
    ASSERT_TRUE(WaitFor([&] { return InPhase(slow, Phase::Running); }, kSettleMs));

    FAnswer = MsgButton::No;
    w.close();
    ASSERT_EQ(FAsked.size(), 1);
    EXPECT_EQ(FAsked[0].kind, zel::platform::MsgKind::Confirmation);
    EXPECT_EQ(FAsked[0].defaultButton, MsgButton::No);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.Runner().Draining());

    FAnswer = MsgButton::Yes;
    w.close();
    EXPECT_TRUE(w.isVisible()) << "not before the running update has ended";
    EXPECT_TRUE(w.Runner().Draining());
    EXPECT_EQ(FAsked.size(), 2);
    // Connected while the line drains: not taken.
    const int late = StartStandIn();
    ASSERT_TRUE(WaitFor([&] { return !w.isVisible(); }, kUpdateMs));
    EXPECT_EQ(PresenceOn(slow).reader->report.result, zel::kResultOk) << "finished, not interrupted";
    EXPECT_EQ(w.ExitCode(), 0);
    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(RecordOf(late).isEmpty());
    EXPECT_EQ(FAsked.size(), 2);
}

// Once the line waits for a running update, every further close asks again, naming the
// reader, its step and that it must then be written in rewrite mode; いいえ (the default)
// leaves it running, はい interrupts it. The window then stays, with the row's result and
// the notice over the table, until it is closed once more.
TEST_F(LineWindow, ASecondCloseAsksAgainAndInterruptsOnlyOnYes)
{
    TLineWin& w = Open();
    const int slow = StartStandIn({QStringLiteral("--pace")});
    // Writing: an interruption from here on leaves the reader in boot mode.
    ASSERT_TRUE(WaitFor(
        [&] {
            return InPhase(slow, Phase::Running) && PresenceOn(slow).reader != nullptr &&
                   PresenceOn(slow).reader->stepKey == QLatin1String("program");
        },
        kUpdateMs));

    FAnswer = MsgButton::Yes;
    w.close();
    ASSERT_TRUE(w.Runner().Draining());
    EXPECT_TRUE(w.STWaiting->isVisible()) << "the table area says the window waits";
    EXPECT_TRUE(w.STWaiting->text().contains(QStringLiteral("終わるのを待っています")))
        << w.STWaiting->text().toStdString();

    for (int i = 0; i < 2; ++i) {
        FAnswer = MsgButton::No;
        w.close();
        ASSERT_EQ(FAsked.size(), 2 + i);
        const zel::platform::MessageRequest& asked = FAsked.back();
        EXPECT_EQ(asked.defaultButton, MsgButton::No);
        EXPECT_TRUE(asked.text.contains(QStringLiteral("COM%1").arg(slow))) << asked.text.toStdString();
        EXPECT_TRUE(asked.text.contains(QStringLiteral("再書き込みモードで書き込む必要があります")))
            << asked.text.toStdString();
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(PresenceOn(slow).reader->stopAsked) << "いいえ interrupts nothing";
    }

    FAnswer = MsgButton::Yes;
    w.close();
    ASSERT_EQ(FAsked.size(), 4);
    EXPECT_TRUE(PresenceOn(slow).reader->stopAsked);
    ASSERT_TRUE(WaitFor([&] { return InPhase(slow, Phase::Finished); }, kUpdateMs));
    EXPECT_EQ(PresenceOn(slow).reader->report.result, zel::kResultInterrupted);
    // Whatever was still due once it ended has happened: the window is still there.
    ASSERT_TRUE(
        WaitFor([&] { return w.STWaiting->text().startsWith(QStringLiteral("書き込みを中止しました")); }, kSettleMs));
    EXPECT_TRUE(w.STWaiting->text().contains(QStringLiteral("COM%1 は再書き込みモードで書き込んでください").arg(slow)))
        << w.STWaiting->text().toStdString();
    EXPECT_TRUE(w.isVisible()) << "the interrupted row stays on screen";
    EXPECT_FALSE(Text(slow, kColResult).isEmpty());

    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(FAsked.size(), 4) << "nothing left to interrupt: no question";
}

// ZELFWUpdate --station --watch is the line window: one stop signal lets the running update
// finish and ends with 0; a second one interrupts it and ends with 128 + the signal. --report
// holds what the line came to either way.
TEST_F(LineWindow, StationWatchDrainsOnASignalAndInterruptsOnASecond)
{
    struct Case {
        const char* what;
        int stops;
        const char* result;
        int exitCode;
    };
    const Case cases[] = {
        {"one SIGTERM: drained", 1, zel::kResultOk, 0},
        {"two: interrupted", 2, zel::kResultInterrupted, zel::kExitSignalBase + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const int com = StartStandIn({QStringLiteral("--pace")});
        zel::test::ProgramRun line;
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        ASSERT_TRUE(line.Start(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")),
                               {QStringLiteral("--station"), QStringLiteral("--watch"), QStringLiteral("--report"),
                                home.filePath(QStringLiteral("report.json"))},
                               env, {QStringLiteral("ZEL_UNATTENDED")}));
        // The window's log file keeps the line's events.
        QString log;
        const auto logged = [&](const QString& text) {
            QFile file(home.path() + QStringLiteral("/NORVEK/ZELFWUpdate/ZELFWUpdate.log"));
            log = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            return log.contains(text);
        };
        ASSERT_TRUE(WaitFor([&] { return logged(QStringLiteral("COM%1 started").arg(com)); }, kSettleMs))
            << line.Output().toStdString() << log.toStdString();
        for (int i = 0; i < c.stops; ++i) {
            line.Signal(SIGTERM);
            // The second only once the first has been taken.
            if (i == 0) {
                ASSERT_TRUE(WaitFor([&] { return logged(QStringLiteral(" - draining ")); }, kSettleMs));
            }
        }
        ASSERT_TRUE(line.Finish(kUpdateMs)) << log.toStdString();
        EXPECT_EQ(line.ExitCode(), c.exitCode) << line.Output().toStdString();
        EXPECT_TRUE(logged(QStringLiteral("\"result\":\"%1\"").arg(QLatin1String(c.result)))) << log.toStdString();
        // The report: the line's exit code and its one reader.
        QFile reportFile(home.filePath(QStringLiteral("report.json")));
        ASSERT_TRUE(reportFile.open(QIODevice::ReadOnly));
        const QJsonObject report = QJsonDocument::fromJson(reportFile.readAll()).object();
        EXPECT_EQ(report.value(QStringLiteral("exitCode")).toInt(-1), c.exitCode);
        const QJsonArray readers = report.value(QStringLiteral("readers")).toArray();
        ASSERT_EQ(readers.size(), 1);
        EXPECT_EQ(readers[0].toObject().value(QStringLiteral("result")).toString(), QLatin1String(c.result));
        ASSERT_FALSE(FPorts.Stop(com).isEmpty()) << FPorts.LastError().toStdString();
    }
}

}  // namespace
