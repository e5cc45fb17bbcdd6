// The line runner as the line window drives it, in this process, against reader stand-ins: a
// label typed into a row goes into its record; a run that left the reader in boot mode keeps
// its row offering rewrite mode, and only a rewrite asked for by hand runs one, on the same
// row; the tally counts the day's records of this station, a reset writes a shift marker that
// a later runner's tally starts after; rows of readers that have gone are cleared on request.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/standin_ports.h"
#include "tests/support/wait_for.h"
#include "updater/window/SDIMAIN.h"
#include "updater/line/line_runner.h"

namespace {

// A whole update of an unpaced stand-in takes seconds; the bound is for a loaded machine.
constexpr int kRunDeadlineMs = 180000;
// Gone after 3 polls 2 s apart, each waiting up to 1 s for its answer.
constexpr int kGoneDeadlineMs = 60000;

std::vector<QJsonObject> RecordLines(const QString& dataFolder)
{
    std::vector<QJsonObject> lines;
    QDirIterator it(dataFolder + QStringLiteral("/records"), {QStringLiteral("ZELFWUpdate-*.jsonl")}, QDir::Files);
    if (!it.hasNext()) return lines;
    QFile file(it.next());
    if (!file.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
    return lines;
}

class LineRunnerTest : public testing::Test {
protected:
    LineRunner::Options Options() const
    {
        LineRunner::Options options;
        options.runner.program = zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate"));
        options.runner.workFolder = FTemp.path();
        options.dataFolder = FTemp.path() + QStringLiteral("/data");
        options.station = QStringLiteral("row-test");
        options.runner.installation = FPorts.InstallationPath();
        return options;
    }

    zel::test::StandInPorts FPorts;
    QTemporaryDir FTemp;
    // The workers keep their data folder (and the chip updater they write) in the test's.
    zel::test::ScopedEnv FDataHome{"XDG_DATA_HOME", (FTemp.path() + QStringLiteral("/home")).toStdString()};
    // No journal listens here: sending fails, is said once, and the line goes on.
    zel::test::ScopedEnv FJournal{"ZEL_JOURNAL_SOCKET", (FTemp.path() + QStringLiteral("/none.socket")).toStdString()};
};

TEST_F(LineRunnerTest, LabelRewriteByHandTallyAndClearing)
{
    std::vector<QJsonObject> finished;
    ASSERT_TRUE(QDir().mkpath(Options().dataFolder));
    // The workers find the chip updater in their data folder, where the line program writes it
    // once at its start.
    InitCarriedResources();
    ASSERT_TRUE(WriteCarriedChipUpdater(ChooseDataFolder(TAppPaths::For(Options().runner.program))));
    {
        LineRunner line(Options());
        QObject::connect(&line, &LineRunner::PresenceAdded,
                         [&line](int id) { line.SetLabel(id, QStringLiteral(" SN-0042 ")); });
        QObject::connect(&line, &LineRunner::ReaderFinished,
                         [&finished](int, const QJsonObject& record) { finished.push_back(record); });
        line.Start();
        // The boot program refuses to program one block: NG while programming, the reader left
        // in boot mode.
        const int com = FPorts.Start({QStringLiteral("--fault-refuse-program"), QStringLiteral("0xFFFC0100")});
        ASSERT_GT(com, 0) << FPorts.LastError().toStdString();
        ASSERT_TRUE(zel::test::WaitFor([&] { return finished.size() == 1; }, kRunDeadlineMs));
        ASSERT_EQ(line.Count(), 1);
        const LinePresence& row = line.Presence(0);
        EXPECT_EQ(row.port, com);
        EXPECT_EQ(row.phase, LinePresence::Phase::Finished);
        EXPECT_TRUE(row.rewriteOffered);
        ASSERT_NE(row.reader, nullptr);
        EXPECT_EQ(row.reader->report.result, zel::kResultNg);
        EXPECT_EQ(finished[0][QStringLiteral("result")].toString(), QStringLiteral("NG"));
        EXPECT_EQ(finished[0][QStringLiteral("failStep")].toString(), QStringLiteral("program"));
        EXPECT_EQ(finished[0][QStringLiteral("label")].toString(), QStringLiteral("SN-0042"));
        EXPECT_EQ(finished[0][QStringLiteral("station")].toString(), QStringLiteral("row-test"));
        EXPECT_FALSE(line.Running());
        EXPECT_EQ(line.Tally().ng, 1);

        // Rewrite by hand runs on the same row; the fault stays, so it ends NG again.
        line.Rewrite(0);
        EXPECT_TRUE(line.Running());
        EXPECT_EQ(line.Tally().running, 1);
        ASSERT_TRUE(zel::test::WaitFor([&] { return finished.size() == 2; }, kRunDeadlineMs));
        EXPECT_EQ(line.Count(), 1);
        EXPECT_EQ(finished[1][QStringLiteral("port")], finished[0][QStringLiteral("port")]);
        EXPECT_EQ(line.Tally().ng, 2);
        EXPECT_TRUE(line.Presence(0).rewriteOffered);
        EXPECT_EQ(line.Reports().size(), 1u) << "one row, its latest run";

        // Unplugged: the row is gone, kept until cleared.
        FPorts.Stop(com);
        ASSERT_TRUE(
            zel::test::WaitFor([&] { return line.Presence(0).phase == LinePresence::Phase::Gone; }, kGoneDeadlineMs));
        EXPECT_FALSE(line.Presence(0).cleared);
        line.ClearGone();
        EXPECT_TRUE(line.Presence(0).cleared);
        // A rewrite asked for on a row that has gone runs nothing.
        line.Rewrite(0);
        EXPECT_FALSE(line.Running());

        line.ResetTally();
        EXPECT_EQ(line.Tally().ng, 0);
    }
    const std::vector<QJsonObject> lines = RecordLines(Options().dataFolder);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2][QStringLiteral("shift")].toString(), QStringLiteral("reset"));

    // A later runner of the same station starts its tally after the marker.
    LineRunner again(Options());
    again.Start();
    EXPECT_EQ(again.Tally().ng, 0);
    EXPECT_EQ(again.Tally().ok, 0);
}

}  // namespace
