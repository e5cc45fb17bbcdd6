// A run holds its reader's device from its first open to its last close, across the close
// before the chip updater, the reopen after it and the reopen after the restart: probes
// (--list-ports --probe) run in a loop and a second --auto on the same port during a paced
// update are turned away as busy, naming the run that holds the port, and never reach the
// reader; the update ends whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "tests/support/carried_images.h"
#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/wait_for.h"

namespace {

constexpr int kSimPort = 4;
// A paced update takes about half a minute; on a busy machine much longer.
constexpr int kUpdateDeadlineMs = 400000;
constexpr int kProbeDeadlineMs = 120000;
constexpr int kFoundDeadlineMs = 120000;
const QString kUpdated = QStringLiteral("アップデートが正常に終了しました。");
const QString kFailed = QStringLiteral("アップデートに失敗しました。");
const QString kFound = QStringLiteral("Find ZEL R/W");

QProcessEnvironment UpdaterEnvironment(const QString& dataHome)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// The line --list-ports --probe printed for a port; empty when there was none.
QString LineOf(const QString& output, int port)
{
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("COM%1 ").arg(port))) return line;
    return {};
}

TEST(PortLock, ProbesAndASecondRunDuringAPacedUpdateAreBusyAndNeverReachTheReader)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const int expectedCrc = zel::test::GeneratedFlashCrc(home.filePath(QStringLiteral("images")));
    ASSERT_GE(expectedCrc, 0);
    zel::test::SimFixture sim({"--pace", "--com", std::to_string(kSimPort)});
    const std::string simError = sim.Start();
    ASSERT_TRUE(simError.empty()) << simError;

    zel::test::ProgramRun update;
    ASSERT_TRUE(update.Start(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")),
                             {QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(kSimPort)},
                             UpdaterEnvironment(home.filePath(QStringLiteral("data"))),
                             {QStringLiteral("ZEL_UNATTENDED")}));
    // Probes start once the run has found its reader (and so holds the lock): one started
    // before would rightly take the port first.
    ASSERT_TRUE(update.WaitForOutput(kFound, kFoundDeadlineMs)) << update.Output().toStdString();
    const QString holder = QStringLiteral("ZELFWUpdate (pid %1)").arg(update.Pid());

    // A second run on the same port: busy, the holder named, nothing sent.
    {
        const QString reportPath = home.filePath(QStringLiteral("second.json"));
        QString output;
        const int code = zel::test::RunUpdater({QStringLiteral("--auto"), QStringLiteral("--port"),
                                                QString::number(kSimPort), QStringLiteral("--report"), reportPath},
                                               home.filePath(QStringLiteral("second")), kProbeDeadlineMs, &output);
        EXPECT_EQ(code, 2) << output.toStdString();
        EXPECT_TRUE(output.contains(holder)) << output.toStdString();
        QFile report(reportPath);
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        const QJsonObject entry =
            QJsonDocument::fromJson(report.readAll()).object()[QStringLiteral("readers")][0].toObject();
        EXPECT_EQ(entry[QStringLiteral("result")].toString(), QStringLiteral("busy"));
        EXPECT_TRUE(entry[QStringLiteral("cause")].toString().contains(holder))
            << entry[QStringLiteral("cause")].toString().toStdString();
    }

    // The chip updater run by hand on the same port: told it is busy, it did nothing, and says
    // so with 2 (never the 0 of a success).
    {
        const QString folder = home.filePath(QStringLiteral("chip"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString program = folder + QStringLiteral("/ZELCHIPFWUpdate");
        ASSERT_TRUE(QFile::copy(zel::test::BuiltProgram(QStringLiteral("ZELCHIPFWUpdate")), program));
        QProcessEnvironment env = UpdaterEnvironment(home.filePath(QStringLiteral("chipdata")));
        env.insert(QStringLiteral("ZEL_UNATTENDED"), QStringLiteral("1"));
        QString output;
        const int code = zel::test::RunToEnd(program, {QStringLiteral("-COM"), QString::number(kSimPort)}, env,
                                             kProbeDeadlineMs, &output, {QStringLiteral("ZEL_STATUS_LINES")});
        EXPECT_EQ(code, 2) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("is busy"))) << output.toStdString();
    }

    // Probes one after another until the run ends, so that they fall on the hand-overs too
    // (to the chip updater, back from it, the reopen after the restart).
    int probes = 0;
    int probesDuringChipWrite = 0;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Reads what the run wrote meanwhile (the probes' waits do not read its pipe).
        update.WaitForOutput(kUpdated, 50);
        const QString sofar = update.Output();
        if (sofar.contains(kUpdated) || sofar.contains(kFailed) || clock.elapsed() > kUpdateDeadlineMs) break;
        const bool chipPhase = sofar.contains(QStringLiteral("内蔵CHIP用ファームの書き込みを開始"));
        QString output;
        const int code = zel::test::RunUpdater({QStringLiteral("--list-ports"), QStringLiteral("--probe")},
                                               home.filePath(QStringLiteral("probe")), kProbeDeadlineMs, &output);
        const QString line = LineOf(output, kSimPort);
        // The run may have ended while the probe ran: then the port was free, rightly.
        update.WaitForOutput(kUpdated, 50);
        if (update.Output().contains(kUpdated) || update.Output().contains(kFailed)) break;
        ++probes;
        if (chipPhase) ++probesDuringChipWrite;
        EXPECT_EQ(code, 2) << "no reader found on a free port: " << output.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("busy"))) << line.toStdString();
        EXPECT_TRUE(line.contains(holder)) << line.toStdString();
    }
    ASSERT_TRUE(update.Finish(kUpdateDeadlineMs)) << update.Output().toStdString();
    EXPECT_EQ(update.ExitCode(), 0) << update.Output().toStdString();
    EXPECT_TRUE(update.Output().contains(kUpdated)) << update.Output().toStdString();
    EXPECT_GT(probes, 0);
    EXPECT_GT(probesDuringChipWrite, 0) << "no probe fell on the chip updater's part";

    const QJsonObject state = sim.Stop();
    ASSERT_FALSE(state.isEmpty()) << sim.LastError();
    zel::test::ExpectCarriedImagesWritten(state, expectedCrc);
}

}  // namespace
