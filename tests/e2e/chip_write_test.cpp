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
#include <memory>
#include <string>
#include <vector>

#include "sim/model/sha256.h"
#include "tests/support/sim_fixture.h"

namespace {

QString SourceFile(const char* relative)
{
    return QString::fromLocal8Bit(qgetenv("ZEL_SOURCE_DIR")) + QLatin1Char('/') + QLatin1String(relative);
}

// What the chip's 64 KiB hold after a good write, from the image file itself: erased to
// 0xFF, every data record's bytes at its 16-bit offset, and the 8-byte last record sent
// as 16 bytes, so 0x00 after it up to its 16.
std::string ExpectedChipDigest()
{
    QFile file(SourceFile("resources/firmware/chip.hex"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::vector<uint8_t> memory(0x10000, 0xFF);
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.size() < 11 || line[0] != ':' || line.mid(7, 2) != "00") continue;
        const int count = line.mid(1, 2).toInt(nullptr, 16);
        const int address = line.mid(3, 4).toInt(nullptr, 16);
        for (int k = 0; k < 16; ++k)
            memory[address + k] = k < count ? static_cast<uint8_t>(line.mid(9 + 2 * k, 2).toInt(nullptr, 16)) : 0x00;
    }
    return zel::sim::Sha256Hex(memory.data(), memory.size());
}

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
    QFile::copy(QString::fromLocal8Bit(qgetenv("ZEL_BIN_DIR")) + QStringLiteral("/ZELCHIPFWUpdate"), program);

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

int ReaderCount(const QJsonObject& state, const char* command)
{
    return state[QStringLiteral("counts")].toObject()[QStringLiteral("reader")].toObject()[QLatin1String(command)].toInt();
}

QString ChipDigest(const QJsonObject& state)
{
    return state[QStringLiteral("chip")].toObject()[QStringLiteral("sha256")].toString();
}

const QString kStart = QStringLiteral("書き込み開始");
const QString kNewVersion = QStringLiteral("チップファームウェアバージョン : 2.10CHIP ");
const QString kFailed = QStringLiteral("書き換えに失敗");

TEST(ChipWrite, NormalModeSendsBurstsAndTheChipRunsTheImage)
{
    const ChipRun run = RunChipUpdater({}, false);
    ASSERT_TRUE(run.simError.empty()) << run.simError;
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_FALSE(run.state.isEmpty());

    EXPECT_EQ(ChipDigest(run.state).toStdString(), ExpectedChipDigest());
    EXPECT_EQ(run.state[QStringLiteral("chipVersion")].toString(), QStringLiteral("2.10CHIP "));
    EXPECT_EQ(ReaderCount(run.state, "WriteChipBurst"), 491);
    EXPECT_EQ(ReaderCount(run.state, "WriteChipBlock"), 0);
    EXPECT_EQ(ReaderCount(run.state, "BeginChipWrite"), 1);
    EXPECT_EQ(ReaderCount(run.state, "EndChipWrite"), 1);
    EXPECT_EQ(run.state[QStringLiteral("handshakeModes")].toArray(), QJsonArray({0}));

    // The version before and after, in this order, in the output and in the log file.
    for (const QString& log : {run.output, run.logFile}) {
        const qsizetype before = log.indexOf(QStringLiteral("チップファームウェアバージョン : 2.05CHIP "));
        const qsizetype start = log.indexOf(kStart);
        const qsizetype after = log.indexOf(kNewVersion);
        EXPECT_GE(before, 0) << log.toStdString();
        EXPECT_GT(start, before) << log.toStdString();
        EXPECT_GT(after, start) << log.toStdString();
        EXPECT_FALSE(log.contains(kFailed)) << log.toStdString();
    }
}

// The write may begin only once start-up is over: a first version reply that is lost or
// corrupt makes start-up ask again and wait up to 2.5 s, and the write must not start inside
// that wait. The old version is read (and logged) once, before the write.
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChipRun run = RunChipUpdater(c.flags, false);
        ASSERT_TRUE(run.simError.empty()) << run.simError;
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        const QString oldVersion = QStringLiteral("チップファームウェアバージョン : 2.05CHIP ");
        EXPECT_LE(run.output.count(oldVersion), 1) << run.output.toStdString();
        const qsizetype start = run.output.indexOf(kStart);
        ASSERT_GE(start, 0) << run.output.toStdString();
        // Whatever start-up logged (the version, or that no reply came) stands before the write.
        const qsizetype settled = std::max(run.output.lastIndexOf(oldVersion, start),
                                           run.output.lastIndexOf(QStringLiteral("リーダーからの応答がありません。"), start));
        EXPECT_GE(settled, 0) << run.output.toStdString();
        EXPECT_EQ(run.output.indexOf(oldVersion, start), -1) << "the old version read again after the write began";
        EXPECT_EQ(ReaderCount(run.state, "ReadChipVersion"), 3) << "two at start-up, one at the end";
        EXPECT_EQ(ChipDigest(run.state).toStdString(), ExpectedChipDigest());
    }
}

TEST(ChipWrite, RewriteModeUnlocksTwiceWhenTheRestartIsNotTakenAndSendsBlocks)
{
    const ChipRun run = RunChipUpdater({"--fault-no-first-chip-restart"}, true);
    ASSERT_TRUE(run.simError.empty()) << run.simError;
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_FALSE(run.state.isEmpty());

    EXPECT_EQ(ChipDigest(run.state).toStdString(), ExpectedChipDigest());
    EXPECT_EQ(run.state[QStringLiteral("chipVersion")].toString(), QStringLiteral("2.10CHIP "));
    EXPECT_EQ(run.state[QStringLiteral("handshakeModes")].toArray(), QJsonArray({0, 1, 0}));
    EXPECT_EQ(ReaderCount(run.state, "ChipRestart"), 2);
    EXPECT_EQ(ReaderCount(run.state, "WriteChipBlock"), 3928);
    EXPECT_EQ(ReaderCount(run.state, "WriteChipBurst"), 0);
    EXPECT_EQ(ReaderCount(run.state, "EndChipWrite"), 0);
    // No version is asked for before a rewrite.
    EXPECT_EQ(run.output.count(QStringLiteral("チップファームウェアバージョン")), 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(kNewVersion)) << run.output.toStdString();
}

TEST(ChipWrite, LostReplyIsAnsweredBySendingAgain)
{
    const ChipRun run = RunChipUpdater({"--fault-lose-chip-reply", "40"}, false);
    ASSERT_TRUE(run.simError.empty()) << run.simError;
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(ChipDigest(run.state).toStdString(), ExpectedChipDigest());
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
    EXPECT_NE(ChipDigest(run.state).toStdString(), ExpectedChipDigest());
    EXPECT_NE(run.state[QStringLiteral("chipVersion")].toString(), QStringLiteral("2.10CHIP "));
    for (const QString& log : {run.output, run.logFile}) {
        EXPECT_TRUE(log.contains(kStart)) << log.toStdString();
        EXPECT_TRUE(log.contains(kFailed)) << log.toStdString();
        EXPECT_FALSE(log.contains(kNewVersion)) << log.toStdString();
    }
}

}  // namespace
