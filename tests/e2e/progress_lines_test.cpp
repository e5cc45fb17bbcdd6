// A whole update against a stand-in that keeps line time, as a watcher sees it through the
// status lines: the time left falls as the update goes on and ends at zero, the whole-update
// figure rises, and the chip write's own percentage comes through the updater while its
// chip updater runs.
#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/sim_fixture.h"

namespace {

// A paced update takes about half a minute; a loaded machine may take several times that.
constexpr int kRunTimeoutMs = 280000;
constexpr int kSimPort = 6;

struct Status {
    QString key;
    QString value;
};

std::vector<Status> StatusLines(const QString& output)
{
    std::vector<Status> lines;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("@@ZEL "))) continue;
        const QString rest = line.mid(6).trimmed();
        const qsizetype space = rest.indexOf(QLatin1Char(' '));
        lines.push_back({space < 0 ? rest : rest.left(space), space < 0 ? QString() : rest.mid(space + 1)});
    }
    return lines;
}

TEST(ProgressLines, TimeLeftFallsToZeroAndTheChipWriteReportsItsPercent)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    zel::test::SimFixture sim({"--pace", "--com", std::to_string(kSimPort)});
    const std::string error = sim.Start();
    ASSERT_TRUE(error.empty()) << error;

    QProcessEnvironment status;
    status.insert(QStringLiteral("ZEL_STATUS_LINES"), QStringLiteral("1"));
    QString output;
    const int exitCode =
        zel::test::RunUpdater({QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(kSimPort)},
                              home.path(), kRunTimeoutMs, &output, status);
    ASSERT_EQ(exitCode, 0) << output.toStdString();

    std::vector<int> left;
    std::vector<int> wholeInChip;
    std::vector<int> chipPercent;
    bool inChip = false;
    for (const Status& s : StatusLines(output)) {
        if (s.key == QLatin1String("step")) inChip = s.value == QLatin1String("chip");
        if (s.key == QLatin1String("left")) left.push_back(s.value.toInt());
        if (inChip && s.key == QLatin1String("whole")) wholeInChip.push_back(s.value.toInt());
        if (inChip && s.key == QLatin1String("percent")) chipPercent.push_back(s.value.toInt());
    }

    // The time left: told from the start (the whole update takes well over ten seconds),
    // never rising by more than a rounding step, and nothing left at the end.
    ASSERT_GE(left.size(), 5u) << output.toStdString();
    EXPECT_GE(left.front(), 10);
    for (std::size_t i = 1; i < left.size(); ++i) EXPECT_LE(left[i], left[i - 1] + 1) << "at " << i;
    EXPECT_EQ(left.back(), 0);

    // The chip write's percentage, taken from the chip updater's output, and the whole
    // update's figure moving on with it.
    ASSERT_FALSE(chipPercent.empty()) << output.toStdString();
    EXPECT_GE(chipPercent.back(), 90);
    ASSERT_GE(wholeInChip.size(), 2u) << output.toStdString();
    EXPECT_GT(wholeInChip.back(), wholeInChip.front());
    // The chip updater's own status lines go no further than the updater that took them in.
    EXPECT_FALSE(output.contains(QLatin1String("@@ZEL step chip-unlock")));
}

}  // namespace
