// A whole unattended update of both halves (the controller's flash by ZELFWUpdate, the RF
// chip by the chip updater it carries and starts) against a reader stand-in that holds its
// replies as a USB-serial adapter with the usual 16 ms latency timer does. Every exchange
// then waits for the timer; the programs must neither time out nor take a lumped reply
// apart wrongly.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <string>

#include "tests/support/carried_images.h"
#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/sim_fixture.h"

namespace {

constexpr int kSimPort = 7;
// Tens of seconds on a quiet machine; the bound only catches a run that hangs.
constexpr int kRunTimeoutMs = 270000;

class AdapterLatencyUpdate : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FHome.isValid()); }

    QString ChipUpdaterPath() const { return FHome.path() + QStringLiteral("/NORVEK/ZELFWUpdate/ZELCHIPFWUpdate"); }

    QTemporaryDir FHome;
};

TEST_F(AdapterLatencyUpdate, BothHalvesAreUpdatedThroughAnAdapterWithA16MsTimer)
{
    const int expectedCrc = zel::test::GeneratedFlashCrc(FHome.filePath(QStringLiteral("images")));
    ASSERT_GE(expectedCrc, 0) << "the stand-in images' generator gave no flash CRC";

    zel::test::SimFixture sim({"--adapter-latency-ms", "16", "--com", std::to_string(kSimPort)});
    ASSERT_EQ(sim.Start(), "");
    ASSERT_EQ(sim.ComNumber(), kSimPort);

    // --auto alone makes the run unattended, and the chip updater inherits that.
    QString output;
    const int exitCode =
        zel::test::RunUpdater({QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(kSimPort)},
                              FHome.path(), kRunTimeoutMs, &output);
    const std::string log = output.toStdString();
    EXPECT_EQ(exitCode, 0) << log;
    EXPECT_TRUE(output.contains(QStringLiteral("アップデートが正常に終了しました。"))) << log;
    // The real chip updater ran: the one the updater carries, written into its data folder.
    EXPECT_TRUE(QFileInfo(ChipUpdaterPath()).isExecutable());
    EXPECT_TRUE(output.contains(QStringLiteral("書き込み開始"))) << log;
    for (const QString& timeOut : {QStringLiteral("Time Over"), QStringLiteral("リーダーからの応答がありません")})
        EXPECT_FALSE(output.contains(timeOut)) << timeOut.toStdString() << "\n" << log;

    const QJsonObject state = sim.Stop();
    ASSERT_FALSE(state.isEmpty()) << sim.LastError();
    zel::test::ExpectCarriedImagesWritten(state, expectedCrc);
    const QJsonObject adapter = state["adapter"].toObject();
    EXPECT_EQ(adapter["latencyMs"].toInt(), 16);
    EXPECT_GT(adapter["holds"].toInt(), 0);
    EXPECT_GT(adapter["heldBytes"].toInt(), 0);
}

// --bps 921600 on a cable paced at its line speed: the boot-mode programming runs at that
// rate, everything before and after it (reader frames, the restart, the chip write) at
// 115200 bit/s, and no byte arrives at a speed the stand-in was not listening at.
TEST_F(AdapterLatencyUpdate, BootProgrammingRunsAtTheRateAskedForAndReaderFramesAt115200)
{
    const int expectedCrc = zel::test::GeneratedFlashCrc(FHome.filePath(QStringLiteral("images")));
    ASSERT_GE(expectedCrc, 0) << "the stand-in images' generator gave no flash CRC";

    const QString transcript = FHome.filePath(QStringLiteral("line.txt"));
    zel::test::SimFixture sim({"--pace", "--transcript", transcript.toStdString(), "--com", std::to_string(kSimPort)});
    ASSERT_EQ(sim.Start(), "");

    QString output;
    const int exitCode =
        zel::test::RunUpdater({QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(kSimPort),
                               QStringLiteral("--bps"), QStringLiteral("921600")},
                              FHome.path(), kRunTimeoutMs, &output);
    const std::string log = output.toStdString();
    EXPECT_EQ(exitCode, 0) << log;
    EXPECT_TRUE(output.contains(QStringLiteral("アップデートが正常に終了しました。"))) << log;

    const QJsonObject state = sim.Stop();
    ASSERT_FALSE(state.isEmpty()) << sim.LastError();
    zel::test::ExpectCarriedImagesWritten(state, expectedCrc);
    EXPECT_EQ(state["garbageBytes"].toInt(-1), 0);

    QFile file(transcript);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QMap<QString, qint64> bytesAt;  // "> 921600" etc.: the bytes one side sent at one speed
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QList<QByteArray> words = raw.trimmed().split(' ');
        if (words.size() > 2) bytesAt[QString::fromLatin1(words[0] + ' ' + words[1])] += words.size() - 2;
    }
    const std::string speeds = bytesAt.keys().join(',').toStdString();
    // The image's 256-byte programming packets alone are hundreds of kilobytes.
    EXPECT_GT(bytesAt.value(QStringLiteral("> 921600")), 100000) << speeds;
    EXPECT_GT(bytesAt.value(QStringLiteral("< 921600")), 0) << speeds;
    // The chip write and the version requests after the restart.
    EXPECT_GT(bytesAt.value(QStringLiteral("> 115200")), 10000) << speeds;
    for (const QString& key : bytesAt.keys()) {
        const QString speed = key.mid(2);
        EXPECT_TRUE(speed == QStringLiteral("921600") || speed == QStringLiteral("115200") ||
                    speed == QStringLiteral("19200") || speed == QStringLiteral("9600"))
            << key.toStdString();
    }
}

}  // namespace
