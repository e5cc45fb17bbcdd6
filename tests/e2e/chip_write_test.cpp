// The chip updater as the updater runs it: the real program, started with its port on the
// command line, writes the chip of the reader stand-in and ends by itself.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chipupdater/core/chip_frames.h"
#include "tests/support/carried_images.h"
#include "tests/support/paths.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/sim_state.h"
#include "tests/support/transcript_bytes.h"

namespace {

using zel::test::ChipDigest;
using zel::test::ReaderCount;

struct ChipRun {
    QJsonObject state;
    QString output;  // the log lines the program wrote to standard output
    QString logFile;
    int exitCode = -1;
    bool ended = false;
    std::string simError;
};

// The program is copied into a folder of its own, so its settings and log files land there.
ChipRun RunChipUpdater(const std::vector<std::string>& simFlags, bool rewrite)
{
    ChipRun run;
    zel::test::SimFixture sim(simFlags);
    run.simError = sim.Start();
    if (!run.simError.empty()) return run;

    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("ZELCHIPFWUpdate"));
    QFile::copy(zel::test::BuiltProgram(QStringLiteral("ZELCHIPFWUpdate")), program);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZEL_UNATTENDED"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList args;
    if (rewrite) args << QStringLiteral("-BOOT");
    args << QStringLiteral("-COM") << QString::number(sim.ComNumber());
    process.start(program, args);
    run.ended = process.waitForFinished(120000);
    if (!run.ended) process.kill();
    process.waitForFinished(5000);
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    QFile log(folder.filePath(QStringLiteral("ZELCHIPFWUpdate.log")));
    if (log.open(QIODevice::ReadOnly)) run.logFile = QString::fromUtf8(log.readAll());
    run.state = sim.Stop();
    return run;
}

const QString kStart = QStringLiteral("書き込み開始");
const QString kNewVersion = QStringLiteral("チップファームウェアバージョン : 2.10CHIP ");
const QString kFailed = QStringLiteral("書き換えに失敗");

// Normal mode sends bursts and ends the write; rewrite mode unlocks in mode 1 (here twice, as
// the chip does not take the first restart) and sends blocks. Either way the chip then runs
// the image, and the versions and the write's start are logged in order, in the output and
// in the log file alike.
TEST(ChipWrite, EachModeWritesTheImageWithItsFramesAndTheChipRunsIt)
{
    const QString oldVersion = QStringLiteral("チップファームウェアバージョン : 2.05CHIP ");
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        bool rewrite;
        QJsonArray handshakeModes;
        std::vector<std::pair<const char*, int>> counts;
        QStringList inOrder;  // lines logged in this order
        int versionLines;     // lines that name the chip's version
    };
    const Case cases[] = {
        {"normal mode",
         {},
         false,
         {0},
         {{"WriteChipBurst", 491}, {"WriteChipBlock", 0}, {"BeginChipWrite", 1}, {"EndChipWrite", 1}},
         {oldVersion, kStart, kNewVersion},
         2},
        // No version is asked for before a rewrite.
        {"rewrite mode, first restart not taken",
         {"--fault-no-first-chip-restart"},
         true,
         {0, 1, 0},
         {{"ChipRestart", 2}, {"WriteChipBlock", 3928}, {"WriteChipBurst", 0}, {"EndChipWrite", 0}},
         {kStart, kNewVersion},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChipRun run = RunChipUpdater(c.flags, c.rewrite);
        ASSERT_TRUE(run.simError.empty()) << run.simError;
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_FALSE(run.state.isEmpty());

        EXPECT_EQ(ChipDigest(run.state).toStdString(), zel::test::ExpectedChipDigest());
        EXPECT_EQ(run.state[QStringLiteral("chipVersion")].toString(), QStringLiteral("2.10CHIP "));
        EXPECT_EQ(run.state[QStringLiteral("handshakeModes")].toArray(), c.handshakeModes);
        for (const auto& [command, count] : c.counts) EXPECT_EQ(ReaderCount(run.state, command), count) << command;

        for (const QString& log : {run.output, run.logFile}) {
            qsizetype at = -1;
            for (const QString& line : c.inOrder) {
                const qsizetype next = log.indexOf(line, at + 1);
                EXPECT_GT(next, at) << line.toStdString() << "\n" << log.toStdString();
                at = std::max(at, next);
            }
            EXPECT_EQ(log.count(QStringLiteral("チップファームウェアバージョン")), c.versionLines) << log.toStdString();
            EXPECT_FALSE(log.contains(kFailed)) << log.toStdString();
        }
    }
}

// The write may begin only once start-up is over: a first version reply that is lost or
// corrupt makes start-up ask again and wait up to 2.5 s, and the write must not start inside
// that wait. The old version is read (and logged) once, before the write. The version read at
// the end waits 100 ms for its first reply before it asks again, so a busy machine may ask
// twice there: the end's count is one or two, start-up's always two.
TEST(ChipWrite, AutomaticWriteStartsOnlyAfterTheStartUpVersionRead)
{
    struct Case {
        const char* what;
        std::vector<std::string> flags;
    };
    const Case cases[] = {
        {"first version reply corrupt", {"--fault-bad-checksum", "1"}},
        {"first version reply lost", {"--fault-no-chip-version"}},
    };
    const auto asBytes = [](const zel::chip::Frame& frame) {
        return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
    };
    const QByteArray versionRequest = asBytes(zel::chip::RequestChipVersionFrame());
    const QByteArray beginWrite = asBytes(zel::chip::BeginChipWriteFrame());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir transcriptFolder;
        const QString transcript = transcriptFolder.filePath(QStringLiteral("line.txt"));
        std::vector<std::string> flags = c.flags;
        flags.insert(flags.end(), {"--transcript", transcript.toStdString()});
        const ChipRun run = RunChipUpdater(flags, false);
        ASSERT_TRUE(run.simError.empty()) << run.simError;
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        const QString oldVersion = QStringLiteral("チップファームウェアバージョン : 2.05CHIP ");
        EXPECT_LE(run.output.count(oldVersion), 1) << run.output.toStdString();
        const qsizetype start = run.output.indexOf(kStart);
        ASSERT_GE(start, 0) << run.output.toStdString();
        // Whatever start-up logged (the version, or that no reply came) stands before the write.
        const qsizetype settled =
            std::max(run.output.lastIndexOf(oldVersion, start),
                     run.output.lastIndexOf(QStringLiteral("リーダーからの応答がありません。"), start));
        EXPECT_GE(settled, 0) << run.output.toStdString();
        EXPECT_EQ(run.output.indexOf(oldVersion, start), -1) << "the old version read again after the write began";

        // On the line: start-up asked twice, and only then did the write begin.
        const QByteArray sent = zel::test::ProgramBytes(transcript);
        const qsizetype begun = sent.indexOf(beginWrite);
        ASSERT_GE(begun, 0) << "no begin-write frame in the transcript";
        EXPECT_EQ(sent.left(begun).count(versionRequest), 2) << "version requests before the write began";
        const qsizetype atEnd = sent.mid(begun).count(versionRequest);
        EXPECT_TRUE(atEnd == 1 || atEnd == 2) << atEnd << " version requests after the write";
        EXPECT_EQ(ReaderCount(run.state, "ReadChipVersion"), 2 + atEnd);
        EXPECT_EQ(ChipDigest(run.state).toStdString(), zel::test::ExpectedChipDigest());
    }
}

TEST(ChipWrite, LostReplyIsAnsweredBySendingAgain)
{
    const ChipRun run = RunChipUpdater({"--fault-lose-chip-reply", "40"}, false);
    ASSERT_TRUE(run.simError.empty()) << run.simError;
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(ChipDigest(run.state).toStdString(), zel::test::ExpectedChipDigest());
    EXPECT_EQ(ReaderCount(run.state, "WriteChipBurst"), 492);
    EXPECT_TRUE(run.output.contains(kNewVersion)) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(kFailed)) << run.output.toStdString();
}

TEST(ChipWrite, LineLostDuringTheTransferEndsTheRunAsFailed)
{
    // The line goes dead after the 20th reply, in the middle of the bursts.
    const ChipRun run = RunChipUpdater({"--fault-hangup-after", "20"}, false);
    ASSERT_TRUE(run.simError.empty()) << run.simError;
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 1) << "a write that was started and failed";
    ASSERT_FALSE(run.state.isEmpty());
    EXPECT_TRUE(run.state[QStringLiteral("line")].toObject()[QStringLiteral("hungUp")].toBool());
    EXPECT_NE(ChipDigest(run.state).toStdString(), zel::test::ExpectedChipDigest());
    EXPECT_NE(run.state[QStringLiteral("chipVersion")].toString(), QStringLiteral("2.10CHIP "));
    for (const QString& log : {run.output, run.logFile}) {
        EXPECT_TRUE(log.contains(kStart)) << log.toStdString();
        EXPECT_TRUE(log.contains(kFailed)) << log.toStdString();
        EXPECT_FALSE(log.contains(kNewVersion)) << log.toStdString();
    }
}

}  // namespace
