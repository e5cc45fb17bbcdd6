// A whole unattended update of both halves (the controller's flash by ZELFWUpdate, the RF
// chip by the chip updater it carries and starts) against a reader stand-in that holds its
// replies as a USB-serial adapter with the usual 16 ms latency timer does. Every exchange
// then waits for the timer; the programs must neither time out nor take a lumped reply
// apart wrongly.
#include <gtest/gtest.h>

#include <QDir>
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

}  // namespace
