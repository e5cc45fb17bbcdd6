// ZELFWUpdate --auto as a process against zel-reader-sim: the update runs without anyone
// there, and the exit code tells the outcome (0 updated, 1 update failed, 2 no reader). The
// whole chain runs with the chip updater the updater carries, and the reader's flash and chip
// memory must hold the carried images afterwards.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/app/version.h"
#include "tests/support/carried_images.h"
#include "tests/support/program_run.h"
#include "tests/support/resources_at_exit.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/sim_state.h"
#include "updater/core/advice.h"
#include "updater/core/update_rules.h"

namespace {

// Writes its arguments and whether it runs unattended beside itself, and ends with 0.
const char kRecordingChipUpdater[] = R"SH(#!/bin/sh
{
  for a in "$@"; do echo "arg=$a"; done
  echo "unattended=${ZEL_UNATTENDED:-}"
} >> "$(dirname "$0")/runs.txt"
exit 0
)SH";

// Records the port lock it inherited (the variable, the file its descriptor is, and whether
// the lock is held while it runs), appends append.txt to its own log beside it, and ends with
// 1, as a chip updater whose write failed does.
const char kFailingChipUpdater[] = R"SH(#!/bin/sh
dir="$(dirname "$0")"
fd="${ZEL_COM_LOCK#*=}"
target="$(readlink "/proc/$$/fd/$fd")"
{
  echo "lockfile=$target"
  flock -n "$target" true; echo "free=$?"
} >> "$dir/runs.txt"
cat "$dir/append.txt" >> "$dir/ZELCHIPFWUpdate.log"
exit 1
)SH";

constexpr int kRunTimeoutMs = 120000;
constexpr int kSimPort = 5;  // not the Port start value, so --port must be heeded

const QString kUpdated = QStringLiteral("アップデートが正常に終了しました。");

struct Outcome {
    int exitCode = -1;
    QString output;
};

QStringList AutoArgs(int port, const QStringList& before = {})
{
    return before + QStringList{QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(port)};
}

class AutoRun : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FHome.isValid()); }

    void StartSim(std::vector<std::string> flags)
    {
        flags.insert(flags.end(), {"--com", std::to_string(kSimPort)});
        FSim = std::make_unique<zel::test::SimFixture>(std::move(flags));
        const std::string error = FSim->Start();
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_EQ(FSim->ComNumber(), kSimPort);
    }

    // The updater's data folder: build/bin holds the chip updater under the folder's name,
    // so the user's data folder takes it.
    QString DataFolder() const { return FHome.path() + QStringLiteral("/NORVEK/ZELFWUpdate"); }

    // The recording chip updater under this version's name, which the updater prefers to the
    // plain one. A folder takes the plain name, so that the program cannot put its own chip
    // updater there.
    void PlaceChipUpdater(const char* script = kRecordingChipUpdater)
    {
        ASSERT_TRUE(QDir().mkpath(DataFolder() + QStringLiteral("/ZELCHIPFWUpdate")));
        const QString digits = zel::platform::FileVersion().remove(QLatin1Char('.'));
        ASSERT_FALSE(digits.isEmpty());
        QFile file(DataFolder() + QStringLiteral("/ZELCHIPFWUpdate") + digits);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    }

    QStringList ChipRunLines() const
    {
        QFile file(DataFolder() + QStringLiteral("/runs.txt"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The built updater with ZEL_UNATTENDED unset: --auto alone must make the run unattended.
    Outcome Run(const QStringList& args, const QProcessEnvironment& additions = {})
    {
        Outcome outcome;
        outcome.exitCode = zel::test::RunUpdater(args, FHome.path(), kRunTimeoutMs, &outcome.output, additions);
        return outcome;
    }

    QTemporaryDir FHome;
    std::unique_ptr<zel::test::SimFixture> FSim;
};

// With a chip updater that only records how it was started: the exit code and the lines of
// the outcome, the chip updater started only after a good controller update, and the state
// the reader is left in.
TEST_F(AutoRun, ExitCodeAndLinesTellTheOutcome)
{
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        int exitCode;
        QStringList lines;     // in the output
        bool chipUpdaterRuns;  // with -COM <port>, unattended
        QString romVersion;    // the reader reports afterwards
        QString mode;          // the reader is left in
    };
    const Case cases[] = {
        {"updated",
         {"--chip-version", "2.10CHIP "},
         0,
         {kUpdated},
         true,
         QStringLiteral("2.10R231 "),
         QStringLiteral("reader")},
        {"erasure refused",
         {"--fault-refuse-erase-block", "0"},
         1,
         {QStringLiteral("初期化     : NG"), QStringLiteral("アップデートに失敗しました。")},
         false,
         QStringLiteral("2.05R231 "),
         QStringLiteral("boot")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(DataFolder()).removeRecursively());
        StartSim(c.flags);
        PlaceChipUpdater();
        const Outcome outcome = Run(AutoArgs(kSimPort));
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.output.toStdString();
        for (const QString& line : c.lines) EXPECT_TRUE(outcome.output.contains(line)) << line.toStdString();
        const QStringList expectedRuns = {QStringLiteral("arg=-COM"), QStringLiteral("arg=%1").arg(kSimPort),
                                          QStringLiteral("unattended=1")};
        EXPECT_EQ(ChipRunLines(), c.chipUpdaterRuns ? expectedRuns : QStringList{});
        // What the run held as it ended, once, in its log file and not on the terminal.
        const auto resources = zel::test::ResourcesAtExitInFile(DataFolder() + QStringLiteral("/ZELFWUpdate.log"));
        ASSERT_EQ(resources.size(), 1u);
        EXPECT_TRUE(zel::test::Plausible(resources[0]))
            << resources[0].openFiles << " files, " << resources[0].peakMemoryKiB << " KiB";
        EXPECT_FALSE(outcome.output.contains(QStringLiteral("resources at exit")));
        const QJsonObject state = FSim->Stop();
        ASSERT_FALSE(state.isEmpty()) << FSim->LastError();
        EXPECT_EQ(state["romVersion"].toString(), c.romVersion);
        EXPECT_EQ(state["mode"].toString(), c.mode);
    }
}

// The advice of a failed run ends with the command that takes it up again from where the
// reader was left: rewrite mode only after a failed programming, the run's --bps along; the
// same line in the report (its last advice element) and on the terminal.
TEST_F(AutoRun, AdviceEndsWithTheCommandThatFitsWhereTheReaderWasLeft)
{
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        QStringList before;  // arguments before --auto
        int failStage;
        QString command;
    };
    const Case cases[] = {
        {"erasure refused",
         {"--fault-refuse-erase-block", "0"},
         {QStringLiteral("--bps"), QStringLiteral("57600")},
         2,
         QStringLiteral("ZELFWUpdate --auto --port %1 --bps 57600").arg(kSimPort)},
        {"programming refused",
         {"--fault-refuse-program", "0xFFFC0000"},
         {},
         3,
         QStringLiteral("ZELFWUpdate boot --auto --port %1").arg(kSimPort)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(DataFolder()).removeRecursively());
        StartSim(c.flags);
        PlaceChipUpdater();
        const QString reportPath = FHome.filePath(QStringLiteral("report.json"));
        const Outcome outcome =
            Run(c.before + AutoArgs(kSimPort) + QStringList{QStringLiteral("--report"), reportPath});
        EXPECT_EQ(outcome.exitCode, 1) << outcome.output.toStdString();
        QFile file(reportPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject entry =
            QJsonDocument::fromJson(file.readAll()).object()[QStringLiteral("readers")].toArray()[0].toObject();
        EXPECT_EQ(entry[QStringLiteral("failStage")].toInt(-1), c.failStage);
        QStringList advice;
        for (const QJsonValue& line : entry[QStringLiteral("advice")].toArray()) advice << line.toString();
        QStringList expected;
        for (const std::string& line : zel::FailureAdvice(c.failStage)) expected << QString::fromStdString(line);
        expected << c.command;
        EXPECT_EQ(advice, expected);
        EXPECT_TRUE(outcome.output.contains(expected.join(QLatin1Char('\n')))) << outcome.output.toStdString();
        ASSERT_FALSE(FSim->Stop().isEmpty()) << FSim->LastError();
    }
}

TEST_F(AutoRun, NoReaderEndsWithTwo)
{
    StartSim({});
    PlaceChipUpdater();
    // A COM number that stands for no device, whatever serial ports this machine has.
    const int absent = kSimPort + 1;
    ASSERT_EQ(symlink("/nonexistent/device",
                      (FSim->ComDir() + QStringLiteral("/com%1").arg(absent)).toLocal8Bit().constData()),
              0);
    struct Case {
        const char* what;
        QStringList args;
    };
    const Case cases[] = {
        {"normal mode", AutoArgs(absent)},
        // Rewrite mode asks the reader nothing before the update: the port must open.
        {"rewrite mode", AutoArgs(absent, {QStringLiteral("boot")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.output.toStdString();
        EXPECT_FALSE(outcome.output.contains(QStringLiteral("書込設定")));
    }
    EXPECT_TRUE(ChipRunLines().isEmpty());
    const QJsonObject state = FSim->Stop();
    EXPECT_EQ(zel::test::BytesIn(state), 0);
}

// Rewrite mode finds a reader by sending boot-mode bytes: with --ports all they would go to
// every serial device. Refused at once with exit code 2 and a hint to name the ports; a
// reader (here one in boot mode, which would answer) gets nothing.
TEST_F(AutoRun, RewriteModeOnEveryPortIsRefusedWithNothingSent)
{
    StartSim({"--boot-mode"});
    for (const QStringList& args :
         {QStringList{QStringLiteral("boot"), QStringLiteral("--auto"), QStringLiteral("--ports"),
                      QStringLiteral("all")},
          QStringList{QStringLiteral("boot"), QStringLiteral("--list-ports"), QStringLiteral("--probe")}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.output.toStdString();
        EXPECT_TRUE(outcome.output.contains(QStringLiteral("name the reader"))) << outcome.output.toStdString();
    }
    const QJsonObject state = FSim->Stop();
    ASSERT_FALSE(state.isEmpty()) << FSim->LastError();
    EXPECT_EQ(zel::test::BytesIn(state), 0);
}

// The whole chain as a production line runs it: the updater writes the chip updater it carries
// into its data folder and runs it; the stand-in's flash and chip then hold the carried images
// and report their versions. Normal mode, and rewrite mode for a reader left in boot mode.
TEST_F(AutoRun, WholeChainWithTheCarriedChipUpdaterWritesBothImages)
{
    const int expectedCrc = zel::test::GeneratedFlashCrc(FHome.filePath(QStringLiteral("images")));
    ASSERT_GE(expectedCrc, 0) << "the stand-in images' generator gave no flash CRC";
    ASSERT_FALSE(zel::test::ExpectedChipDigest().empty());
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        QStringList before;  // the arguments before --auto
    };
    const Case cases[] = {
        {"normal mode", {}, {}},
        {"rewrite mode", {"--boot-mode"}, {QStringLiteral("boot")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(DataFolder()).removeRecursively());
        StartSim(c.flags);
        const Outcome outcome = Run(AutoArgs(kSimPort, c.before));
        const std::string log = outcome.output.toStdString();
        EXPECT_EQ(outcome.exitCode, 0) << log;
        EXPECT_TRUE(outcome.output.contains(kUpdated)) << log;
        // The real chip updater ran from the data folder: its own log lies beside it.
        const QString chipUpdater = DataFolder() + QStringLiteral("/ZELCHIPFWUpdate");
        EXPECT_TRUE(QFileInfo(chipUpdater).isExecutable());
        QFile chipLog(DataFolder() + QStringLiteral("/ZELCHIPFWUpdate.log"));
        ASSERT_TRUE(chipLog.open(QIODevice::ReadOnly)) << chipLog.fileName().toStdString();
        EXPECT_TRUE(QString::fromUtf8(chipLog.readAll()).contains(QStringLiteral("書き込み開始")));

        const QJsonObject state = FSim->Stop();
        ASSERT_FALSE(state.isEmpty()) << FSim->LastError();
        zel::test::ExpectCarriedImagesWritten(state, expectedCrc);
        EXPECT_EQ(state["handshakeModes"].toArray(), QJsonArray({0})) << "unlocked once, in mode 0";
    }
}

// An unattended run and the chip updater it starts make no widget and need no display: with no
// display and a platform plugin that does not exist, any program that made a GUI application
// would abort at its start, and the update runs to its end all the same. So do a probe and a
// run that fails.
TEST_F(AutoRun, UnattendedRunsNeedNoDisplayAndMakeNoWidget)
{
    const int expectedCrc = zel::test::GeneratedFlashCrc(FHome.filePath(QStringLiteral("images")));
    ASSERT_GE(expectedCrc, 0);
    QProcessEnvironment noDisplay;
    noDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    noDisplay.insert(QStringLiteral("DISPLAY"), QString());
    noDisplay.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());

    StartSim({});
    const Outcome probe =
        Run({QStringLiteral("--probe"), QStringLiteral("--port"), QString::number(kSimPort)}, noDisplay);
    EXPECT_EQ(probe.exitCode, 0) << probe.output.toStdString();
    const Outcome update = Run(AutoArgs(kSimPort), noDisplay);
    EXPECT_EQ(update.exitCode, 0) << update.output.toStdString();
    EXPECT_TRUE(update.output.contains(kUpdated)) << update.output.toStdString();
    EXPECT_FALSE(update.output.contains(QStringLiteral("no-such-platform"))) << update.output.toStdString();
    QFile chipLog(DataFolder() + QStringLiteral("/ZELCHIPFWUpdate.log"));
    ASSERT_TRUE(chipLog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(chipLog.readAll()).contains(QStringLiteral("書き込み開始")));
    const QJsonObject state = FSim->Stop();
    ASSERT_FALSE(state.isEmpty()) << FSim->LastError();
    zel::test::ExpectCarriedImagesWritten(state, expectedCrc);

    // A failure at the first boot-mode step: the outcome box is not shown, the advice is said.
    StartSim({"--fault-refuse-device"});
    const Outcome failed = Run(AutoArgs(kSimPort), noDisplay);
    EXPECT_EQ(failed.exitCode, 1) << failed.output.toStdString();
    EXPECT_TRUE(failed.output.contains(QStringLiteral("アップデートに失敗しました。"))) << failed.output.toStdString();
    FSim->Stop();
}

// A chip write that fails is the step "chip", whatever the version read after it says, and
// its cause is the last failure line the chip updater wrote into its log during this run (a
// line from an earlier run does not count). The chip updater works under the port lock the
// updater took: it inherits the descriptor, and the lock is not free while it runs.
TEST_F(AutoRun, FailedChipWriteIsStepChipWithTheChipUpdatersOwnCause)
{
    struct Case {
        const char* what;
        QByteArray appended;  // what the chip updater adds to its log
        QString cause;
    };
    const Case cases[] = {
        {"its failure line",
         "2026-12-15 10:00:00.000 書き込み開始\n2026-12-15 10:00:01.000 NG : ChipHandshake\n"
         "2026-12-15 10:00:02.000 Close : COM5\n",
         QStringLiteral("NG : ChipHandshake")},
        {"no failure line of its own", "2026-12-15 10:00:00.000 書き込み開始\n",
         QStringLiteral("NG: the chip updater reported that the RF chip write failed (exit code 1)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(DataFolder()).removeRecursively());
        StartSim({});
        PlaceChipUpdater(kFailingChipUpdater);
        QFile earlier(DataFolder() + QStringLiteral("/ZELCHIPFWUpdate.log"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("2026-12-14 09:00:00.000 NG : CRC from an earlier run\n");
        earlier.close();
        QFile append(DataFolder() + QStringLiteral("/append.txt"));
        ASSERT_TRUE(append.open(QIODevice::WriteOnly));
        append.write(c.appended);
        append.close();

        const QString reportPath = FHome.filePath(QStringLiteral("report.json"));
        const Outcome outcome = Run(AutoArgs(kSimPort) + QStringList{QStringLiteral("--report"), reportPath});
        EXPECT_EQ(outcome.exitCode, 1) << outcome.output.toStdString();
        QFile reportFile(reportPath);
        ASSERT_TRUE(reportFile.open(QIODevice::ReadOnly));
        const QJsonObject entry =
            QJsonDocument::fromJson(reportFile.readAll()).object()[QStringLiteral("readers")][0].toObject();
        EXPECT_EQ(entry[QStringLiteral("failStep")].toString(), QStringLiteral("chip"));
        EXPECT_EQ(entry[QStringLiteral("failStage")].toInt(-1), 0);
        EXPECT_FALSE(entry[QStringLiteral("advice")].toArray().isEmpty());
        EXPECT_EQ(entry[QStringLiteral("cause")].toString(), c.cause);

        const QStringList runs = ChipRunLines();
        ASSERT_EQ(runs.size(), 2) << runs.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(runs[0].startsWith(QStringLiteral("lockfile=/")) &&
                    runs[0].contains(QStringLiteral("/zel-fwupdate-")) && runs[0].endsWith(QStringLiteral(".lock")))
            << runs[0].toStdString();
        EXPECT_EQ(runs[1], QStringLiteral("free=1")) << "the port lock was let go at the hand-over";
        FSim->Stop();
    }
}

}  // namespace
