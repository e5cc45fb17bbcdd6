// ZELFWUpdate --auto as a process against zel-reader-sim: the update runs without anyone
// there, and the exit code tells the outcome (0 updated, 1 update failed, 2 no reader).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/version.h"
#include "tests/support/sim_fixture.h"

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "auto_run_test";
        static char* argv[] = {name, nullptr};
        FApp = new QCoreApplication(argc, argv);
    }
    void TearDown() override { delete FApp; }

private:
    QCoreApplication* FApp = nullptr;
};

const auto* const kQt = testing::AddGlobalTestEnvironment(new QtEnvironment);

// Writes its arguments and whether it runs unattended beside itself, and ends with 0.
const char kRecordingChipUpdater[] = R"SH(#!/bin/sh
{
  for a in "$@"; do echo "arg=$a"; done
  echo "unattended=${ZEL_UNATTENDED:-}"
} >> "$(dirname "$0")/runs.txt"
exit 0
)SH";

constexpr int kRunTimeoutMs = 120000;
constexpr int kSimPort = 5;  // not the Port start value, so --port must be heeded

struct Outcome {
    int exitCode = -1;
    QString output;
};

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

    // The recording chip updater under this version's name. A folder takes the plain name,
    // so that the program cannot put its own chip updater (which waits for a person) there.
    void PlaceChipUpdater()
    {
        ASSERT_TRUE(QDir().mkpath(DataFolder() + QStringLiteral("/ZELCHIPFWUpdate")));
        const QString digits = zel::platform::FileVersion().remove(QLatin1Char('.'));
        ASSERT_FALSE(digits.isEmpty());
        QFile file(DataFolder() + QStringLiteral("/ZELCHIPFWUpdate") + digits);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kRecordingChipUpdater);
        file.close();
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    }

    QStringList ChipRunLines() const
    {
        QFile file(DataFolder() + QStringLiteral("/runs.txt"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Runs the built updater with ZEL_UNATTENDED unset: --auto alone must make the run
    // unattended.
    Outcome Run(const QStringList& args)
    {
        QProcess updater;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("ZEL_UNATTENDED"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), FHome.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        updater.setProcessEnvironment(env);
        updater.setProcessChannelMode(QProcess::MergedChannels);
        updater.start(QString::fromLocal8Bit(qgetenv("ZEL_BIN_DIR")) + QStringLiteral("/ZELFWUpdate"), args);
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
        if (updater.exitStatus() == QProcess::NormalExit) outcome.exitCode = updater.exitCode();
        return outcome;
    }

    QTemporaryDir FHome;
    std::unique_ptr<zel::test::SimFixture> FSim;
};

TEST_F(AutoRun, UpdatedReaderEndsWithZero)
{
    StartSim({"--chip-version", "2.10CHIP "});
    PlaceChipUpdater();
    const Outcome outcome = Run({QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(kSimPort)});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    EXPECT_TRUE(outcome.output.contains(QStringLiteral("アップデートが正常に終了しました。")));
    // The chip updater inherits the unattended run and gets the port that was found.
    EXPECT_EQ(ChipRunLines(), (QStringList{QStringLiteral("arg=-COM"), QStringLiteral("arg=%1").arg(kSimPort),
                                           QStringLiteral("unattended=1")}));
    const QJsonObject state = FSim->Stop();
    ASSERT_FALSE(state.isEmpty()) << FSim->LastError();
    EXPECT_EQ(state["romVersion"].toString(), QStringLiteral("2.10R231 "));
    EXPECT_EQ(state["mode"].toString(), QStringLiteral("reader"));
}

TEST_F(AutoRun, FailedUpdateEndsWithOne)
{
    StartSim({"--fault-refuse-erase-block", "0"});
    PlaceChipUpdater();
    const Outcome outcome = Run({QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(kSimPort)});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output.toStdString();
    EXPECT_TRUE(outcome.output.contains(QStringLiteral("初期化     : NG")));
    EXPECT_TRUE(outcome.output.contains(QStringLiteral("アップデートに失敗しました。")));
    EXPECT_TRUE(ChipRunLines().isEmpty());
}

TEST_F(AutoRun, NoReaderEndsWithTwo)
{
    StartSim({});
    PlaceChipUpdater();
    // A COM number that stands for no device, whatever serial ports this machine has.
    const int absent = kSimPort + 1;
    ASSERT_EQ(symlink("/nonexistent/device", (FSim->ComDir() + QStringLiteral("/com%1").arg(absent)).toLocal8Bit().constData()), 0);
    struct Case {
        const char* what;
        QStringList args;
    };
    const Case cases[] = {
        {"normal mode", {QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(absent)}},
        // Rewrite mode asks the reader nothing before the update: the port must open.
        {"rewrite mode", {QStringLiteral("boot"), QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(absent)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.output.toStdString();
        EXPECT_FALSE(outcome.output.contains(QStringLiteral("書込設定")));
    }
    EXPECT_TRUE(ChipRunLines().isEmpty());
    const QJsonObject state = FSim->Stop();
    EXPECT_EQ(state["line"].toObject()["bytesIn"].toInt(), 0);
}

}  // namespace
