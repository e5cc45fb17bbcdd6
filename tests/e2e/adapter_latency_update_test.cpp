// A whole unattended update of both halves (the controller's flash by ZELFWUpdate, the RF
// chip by the chip updater it carries and starts) against a reader stand-in that holds its
// replies as a USB-serial adapter with the usual 16 ms latency timer does. Every exchange
// then waits for the timer; the programs must neither time out nor take a lumped reply
// apart wrongly.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "sim/model/standin_layout.h"
#include "tests/support/qt_application.h"
#include "tests/support/sim_fixture.h"

namespace {

constexpr int kSimPort = 7;
// Tens of seconds on a quiet machine; the bound only catches a run that hangs.
constexpr int kRunTimeoutMs = 270000;

struct Outcome {
    int exitCode = -1;
    QString output;
};

QString BinDir() { return QString::fromLocal8Bit(qgetenv("ZEL_BIN_DIR")); }

// The CRC the boot program must report after a correct write of the carried image, as the
// generator of the stand-in images computes it: "flash CRC (0x...-0x...): XXXX".
int ExpectedFlashCrc(const QString& folder)
{
    QProcess generator;
    generator.start(BinDir() + QStringLiteral("/zel-make-standin-images"), {folder});
    if (!generator.waitForFinished(60000) || generator.exitCode() != 0)
        return -1;
    const QString text = QString::fromUtf8(generator.readAllStandardOutput());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^flash CRC \\([^)]*\\): ([0-9A-F]{4})$"), QRegularExpression::MultilineOption)
            .match(text);
    bool ok = false;
    const int crc = match.hasMatch() ? match.captured(1).toInt(&ok, 16) : -1;
    return ok ? crc : -1;
}

class AdapterLatencyUpdate : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FHome.isValid()); }

    // ZEL_UNATTENDED unset: --auto alone makes the run unattended, and the chip updater
    // inherits that. The data folder, and with it the chip updater, lands in FHome.
    Outcome RunUpdater(const QStringList& args)
    {
        QProcess updater;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("ZEL_UNATTENDED"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), FHome.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        updater.setProcessEnvironment(env);
        updater.setProcessChannelMode(QProcess::MergedChannels);
        updater.start(BinDir() + QStringLiteral("/ZELFWUpdate"), args);
        Outcome outcome;
        if (!updater.waitForStarted()) {
            ADD_FAILURE() << "ZELFWUpdate did not start: " << updater.errorString().toStdString();
            return outcome;
        }
        if (!updater.waitForFinished(kRunTimeoutMs)) {
            updater.kill();
            updater.waitForFinished();
            ADD_FAILURE() << "ZELFWUpdate did not end by itself";
        }
        outcome.output = QString::fromUtf8(updater.readAll());
        if (updater.exitStatus() == QProcess::NormalExit)
            outcome.exitCode = updater.exitCode();
        return outcome;
    }

    QString ChipUpdaterPath() const { return FHome.path() + QStringLiteral("/NORVEK/ZELFWUpdate/ZELCHIPFWUpdate"); }

    QTemporaryDir FHome;
};

TEST_F(AdapterLatencyUpdate, BothHalvesAreUpdatedThroughAnAdapterWithA16MsTimer)
{
    const int expectedCrc = ExpectedFlashCrc(FHome.filePath(QStringLiteral("images")));
    ASSERT_GE(expectedCrc, 0) << "the stand-in images' generator gave no flash CRC";

    zel::test::SimFixture sim({"--adapter-latency-ms", "16", "--com", std::to_string(kSimPort)});
    ASSERT_EQ(sim.Start(), "");
    ASSERT_EQ(sim.ComNumber(), kSimPort);

    const Outcome outcome =
        RunUpdater({QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(kSimPort)});
    const std::string log = outcome.output.toStdString();
    EXPECT_EQ(outcome.exitCode, 0) << log;
    EXPECT_TRUE(outcome.output.contains(QStringLiteral("アップデートが正常に終了しました。"))) << log;
    // The real chip updater ran: the one the updater carries, written into its data folder.
    EXPECT_TRUE(QFileInfo(ChipUpdaterPath()).isExecutable());
    EXPECT_TRUE(outcome.output.contains(QStringLiteral("書き込み開始"))) << log;
    for (const QString& timeOut : {QStringLiteral("Time Over"), QStringLiteral("リーダーからの応答がありません")})
        EXPECT_FALSE(outcome.output.contains(timeOut)) << timeOut.toStdString() << "\n" << log;

    const QJsonObject state = sim.Stop();
    ASSERT_FALSE(state.isEmpty()) << sim.LastError();
    EXPECT_EQ(state["flash"].toObject()["crc"].toInt(), expectedCrc);
    EXPECT_TRUE(state["chip"].toObject()["written"].toBool());
    EXPECT_EQ(state["romVersion"].toString().toStdString(), zel::standin::kRomVersionText);
    EXPECT_EQ(state["chipVersion"].toString().toStdString(), zel::standin::kChipVersionText);
    EXPECT_EQ(state["mode"].toString(), QStringLiteral("reader"));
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
    const int expectedCrc = ExpectedFlashCrc(FHome.filePath(QStringLiteral("images")));
    ASSERT_GE(expectedCrc, 0) << "the stand-in images' generator gave no flash CRC";

    const QString transcript = FHome.filePath(QStringLiteral("line.txt"));
    zel::test::SimFixture sim({"--pace", "--transcript", transcript.toStdString(), "--com", std::to_string(kSimPort)});
    ASSERT_EQ(sim.Start(), "");

    const Outcome outcome = RunUpdater({QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(kSimPort),
                                        QStringLiteral("--bps"), QStringLiteral("921600")});
    const std::string log = outcome.output.toStdString();
    EXPECT_EQ(outcome.exitCode, 0) << log;
    EXPECT_TRUE(outcome.output.contains(QStringLiteral("アップデートが正常に終了しました。"))) << log;

    const QJsonObject state = sim.Stop();
    ASSERT_FALSE(state.isEmpty()) << sim.LastError();
    EXPECT_EQ(state["flash"].toObject()["crc"].toInt(), expectedCrc);
    EXPECT_TRUE(state["chip"].toObject()["written"].toBool());
    EXPECT_EQ(state["garbageBytes"].toInt(-1), 0);

    QFile file(transcript);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QMap<QString, qint64> bytesAt;  // "> 921600" etc.: bytes sent by the program at a speed
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QList<QByteArray> words = raw.trimmed().split(' ');
        if (words.size() > 2)
            bytesAt[QString::fromLatin1(words[0] + ' ' + words[1])] += words.size() - 2;
    }
    // The image's 256-byte programming packets alone are hundreds of kilobytes.
    EXPECT_GT(bytesAt.value(QStringLiteral("> 921600")), 100000) << bytesAt.keys().join(',').toStdString();
    EXPECT_GT(bytesAt.value(QStringLiteral("< 921600")), 0);
    // The chip write and the version requests after the restart.
    EXPECT_GT(bytesAt.value(QStringLiteral("> 115200")), 10000) << bytesAt.keys().join(',').toStdString();
    for (const QString& key : bytesAt.keys()) {
        const QString speed = key.mid(2);
        EXPECT_TRUE(speed == QStringLiteral("921600") || speed == QStringLiteral("115200") ||
                    speed == QStringLiteral("19200") || speed == QStringLiteral("9600"))
            << key.toStdString();
    }
}

}  // namespace
