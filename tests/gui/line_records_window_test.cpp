// The line window and the records the day's file does not hold: a warning stays up while any
// record waits or is lost (and goes once they are written), the tally names them, the exit code
// says 3; and a reader a killed line left in boot mode comes back as a recovered row that offers
// rewrite mode, which a person then runs on it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

#include "tests/gui/window_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait_for.h"
#include "updater/window/SDIMAIN.h"
#include "updater/core/advice.h"
#include "updater/core/update_rules.h"
#include "updater/line/LineWin.h"
#include "updater/line/line_pending.h"
#include "updater/line/line_record.h"
#include "updater/run/report_json.h"

namespace {

using Phase = LinePresence::Phase;
using zel::test::WaitFor;

constexpr int kSettleMs = 30000;
constexpr int kUpdateMs = 240000;
const QString kStation = QStringLiteral("gui-records");

class LineRecordsWindow : public zel::test::StandInWindowTest<TLineWin> {
protected:
    void SetUp() override
    {
        StandInWindowTest::SetUp();
        FJournalEnv = std::make_unique<zel::test::ScopedEnv>(
            "ZEL_JOURNAL_SOCKET", FUserData.filePath(QStringLiteral("no-journal.socket")).toStdString());
        FDataFolder = ChooseDataFolder(TAppPaths::For(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate"))));
        ASSERT_FALSE(FDataFolder.isEmpty());
    }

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

    // The records file of a UTC day (0: today).
    QString DayFile(int days = 0) const
    {
        return FDataFolder + QStringLiteral("/records/") +
               QString::fromStdString(RecordFileName(QDateTime::currentDateTimeUtc().addDays(days)));
    }
    std::vector<QJsonObject> Records() const
    {
        std::vector<QJsonObject> lines;
        QFile file(DayFile());
        if (!file.open(QIODevice::ReadOnly)) return lines;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
        return lines;
    }
    bool InPhase(int port, Phase phase) const
    {
        for (int row = FWindow->RowCount() - 1; row >= 0; --row) {
            const LinePresence& p = FWindow->Runner().Presence(FWindow->IdAt(row));
            if (p.port == port) return p.phase == phase;
        }
        return false;
    }

    std::unique_ptr<zel::test::ScopedEnv> FJournalEnv;
    QString FDataFolder;
    QStringList FEvents;
};

// A folder where the day's file should be: the finished reader's record waits, the warning and
// the tally say so and the exit code is 3; the folder taken away, the record goes in on the next
// attempt and the warning goes. The same again, but the window ends first: the record is lost,
// and the warning says that instead.
TEST_F(LineRecordsWindow, AWarningStaysUpWhileRecordsAreNotInTheFile)
{
    ASSERT_TRUE(QDir().mkpath(DayFile()));
    ASSERT_TRUE(QDir().mkpath(DayFile(1)));
    TLineWin& w = Open();
    EXPECT_FALSE(w.STRecordWarning->isVisible());
    const int first = StartStandIn();
    ASSERT_TRUE(WaitFor([&] { return InPhase(first, Phase::Finished); }, kUpdateMs));
    ASSERT_TRUE(WaitFor([&] { return w.STRecordWarning->isVisible(); }, kSettleMs));
    EXPECT_EQ(w.STRecordWarning->text(), QStringLiteral("記録ファイルへの書き込み待ち: 1件 / Records waiting: 1"));
    EXPECT_EQ(w.STTally->text(), QStringLiteral("集計  OK 1 / NG 0 / 最新 0 / 対応外 0 / 記録待ち 1"));
    EXPECT_EQ(w.ExitCode(), 3);

    ASSERT_TRUE(QDir(DayFile()).removeRecursively());
    ASSERT_TRUE(QDir(DayFile(1)).removeRecursively());
    ASSERT_TRUE(WaitFor([&] { return !w.STRecordWarning->isVisible(); }, kSettleMs));
    EXPECT_EQ(w.STTally->text(), QStringLiteral("集計  OK 1 / NG 0 / 最新 0 / 対応外 0"));
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_EQ(w.ExitCode(), 0);

    ASSERT_TRUE(QFile::rename(DayFile(), DayFile() + QStringLiteral(".moved")));
    ASSERT_TRUE(QDir().mkpath(DayFile()));
    ASSERT_TRUE(QDir().mkpath(DayFile(1)));
    const int second = StartStandIn();
    ASSERT_TRUE(WaitFor([&] { return InPhase(second, Phase::Finished); }, kUpdateMs));
    w.Runner().FinishRecords();
    EXPECT_TRUE(w.STRecordWarning->isVisible());
    EXPECT_EQ(w.STRecordWarning->text(),
              QStringLiteral("記録ファイルに書き込めなかった記録: 1件 / Records not written: 1"));
    EXPECT_TRUE(w.STTally->text().endsWith(QStringLiteral(" / 記録できず 1"))) << w.STTally->text().toStdString();
    EXPECT_EQ(w.ExitCode(), 3);
}

// A reader a killed line was programming: its run's marker and its worker's report (stopped
// while programming) in a pending folder nobody holds. The window writes the record, marked
// recovered, and shows the row with 中断 and the rewrite action; pressed, rewrite mode writes the
// reader, which was left in boot mode.
TEST_F(LineRecordsWindow, AReaderAKilledLineLeftInBootModeComesBackOfferingRewrite)
{
    const int com = StartStandIn({QStringLiteral("--boot-mode")});
    const QString run = FDataFolder + QStringLiteral("/line-pending/424242-killed/run-000001");
    ASSERT_TRUE(QDir().mkpath(run));
    RunMarker marker;
    marker.port = com;
    marker.context.station = kStation.toStdString();
    marker.context.image = "the carried image";
    marker.context.label = "LBL-7";
    marker.context.start = RecordTime(QDateTime::currentDateTimeUtc().addSecs(-60));
    zel::RunReport stopped;
    stopped.port = com;
    stopped.result = zel::kResultInterrupted;
    stopped.exitCode = 143;
    stopped.failStep = "program";
    stopped.advice = zel::InterruptAdvice(zel::UpdateStep::Program);
    ReportDocument report;
    report.image = QStringLiteral("the carried image");
    report.readers = {stopped};
    for (const auto& [name, bytes] : {std::pair{QStringLiteral("run.json"), RunMarkerJson(marker)},
                                      std::pair{QStringLiteral("COM%1.json").arg(com), ReportDocumentJson(report)}}) {
        QFile file(run + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    TLineWin& w = Open();
    ASSERT_EQ(w.RowCount(), 1);
    const LinePresence& row = w.Runner().Presence(w.IdAt(0));
    EXPECT_EQ(row.port, com);
    EXPECT_EQ(row.phase, Phase::Finished);
    EXPECT_EQ(row.label, std::optional<QString>(QStringLiteral("LBL-7")));
    EXPECT_EQ(w.GridPresences->item(0, 7)->text(), QStringLiteral("中断"));
    w.GridPresences->selectRow(0);
    EXPECT_TRUE(w.BtRewrite->isEnabled()) << "left in boot mode: offered";
    EXPECT_EQ(w.STTally->text(), QStringLiteral("集計  OK 0 / NG 1 / 最新 0 / 対応外 0"));
    EXPECT_EQ(FEvents.filter(QStringLiteral(" COM%1 recovered ").arg(com)).size(), 1);
    std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].value(QStringLiteral("recovered")).toBool());
    EXPECT_EQ(records[0].value(QStringLiteral("label")).toString(), QStringLiteral("LBL-7"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(run).path())) << "the killed line's folder is cleared";
    EXPECT_TRUE(FEvents.filter(QStringLiteral(" COM%1 started").arg(com)).isEmpty()) << "only a person starts it";

    QTest::mouseClick(w.BtRewrite, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return InPhase(com, Phase::Finished) && !w.Runner().Running(); }, kUpdateMs));
    EXPECT_EQ(w.GridPresences->item(0, 7)->text(), QStringLiteral("OK"));
    EXPECT_EQ(w.RowCount(), 1) << "the same row";
    records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].value(QStringLiteral("result")).toString(), QStringLiteral("OK"));
    EXPECT_FALSE(records[1].value(QStringLiteral("recovered")).toBool(true));
    EXPECT_EQ(w.ExitCode(), 0) << "a recovered record is not a reader of this window's line";
}

}  // namespace
