// A running update asked to end from outside (SIGTERM, SIGINT, SIGHUP) ends cleanly: the chip
// updater is ended with it, the port is closed, the log says at which step and what to do,
// and the exit code is 128 + the signal. Even when the updater is killed outright, its chip
// updater does not survive it. Each case runs against its own paced reader stand-in, all
// at once; afterwards every port can be opened again at once.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial/com_port.h"
#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/resources_at_exit.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/wait_for.h"

namespace {

constexpr int kReachDeadlineMs = 120000;
constexpr int kEndDeadlineMs = 30000;

// The programming has begun once the erasure is reported; the chip write once the chip
// updater announces its transfer.
const QString kProgramming = QStringLiteral("初期化     : OK");
const QString kChipWrite = QStringLiteral("書き込み開始");

struct Case {
    const char* what;
    int signal;
    QString reached;  // the output that tells the step has begun
    QString step;     // the step the log names
    QString advice;   // part of what it says to do
};

struct Running {
    const Case* c = nullptr;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<zel::test::SimFixture> sim;
    std::unique_ptr<zel::test::ProgramRun> run;
    bool signalled = false;
};

TEST(Interrupt, EachSignalDuringProgrammingAndChipWriteEndsCleanly)
{
    const QString boot = QStringLiteral("run 'ZELFWUpdate boot' (rewrite mode)");
    const QString again = QStringLiteral("then run the update again");
    const Case cases[] = {
        {"SIGTERM while programming", SIGTERM, kProgramming, QStringLiteral("the programming"), boot},
        {"SIGINT while programming", SIGINT, kProgramming, QStringLiteral("the programming"), boot},
        {"SIGHUP while programming", SIGHUP, kProgramming, QStringLiteral("the programming"), boot},
        {"SIGTERM during the chip write", SIGTERM, kChipWrite, QStringLiteral("the RF chip write"), again},
        {"SIGINT during the chip write", SIGINT, kChipWrite, QStringLiteral("the RF chip write"), again},
        {"SIGHUP during the chip write", SIGHUP, kChipWrite, QStringLiteral("the RF chip write"), again},
        {"SIGKILL during the chip write", SIGKILL, kChipWrite, QString(), QString()},
    };
    std::vector<Running> runs;
    int port = 20;
    for (const Case& c : cases) {
        Running r;
        r.c = &c;
        r.home = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(r.home->isValid());
        r.sim = std::make_unique<zel::test::SimFixture>(
            std::vector<std::string>{"--com", std::to_string(++port), "--pace", "--chip-version", "2.10CHIP "});
        const std::string error = r.sim->Start();
        ASSERT_TRUE(error.empty()) << error;
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_DATA_HOME"), r.home->path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ZEL_COM_DIR"), r.sim->ComDir());
        env.insert(QStringLiteral("ZEL_INSTALLATION"), QString::fromStdString(r.sim->InstallationPath()));
        r.run = std::make_unique<zel::test::ProgramRun>();
        ASSERT_TRUE(r.run->Start(
            zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")),
            {QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(r.sim->ComNumber())}, env));
        runs.push_back(std::move(r));
    }

    // Each run gets its signal as soon as its step has begun.
    QElapsedTimer clock;
    clock.start();
    for (bool waiting = true; waiting && clock.elapsed() < kReachDeadlineMs;) {
        waiting = false;
        for (Running& r : runs) {
            if (r.signalled) continue;
            if (r.run->WaitForOutput(r.c->reached, 20)) {
                r.run->Signal(r.c->signal);
                r.signalled = true;
            } else {
                waiting = true;
            }
        }
    }

    for (Running& r : runs) {
        SCOPED_TRACE(r.c->what);
        ASSERT_TRUE(r.signalled) << r.run->Output().toStdString();
        ASSERT_TRUE(r.run->Finish(kEndDeadlineMs)) << "the updater did not end";
        const QString output = r.run->Output();
        // No chip updater outlives its updater, not even one that was killed.
        EXPECT_TRUE(zel::test::WaitFor([&] { return !zel::test::AnyProcessWith(r.home->path()); }, kEndDeadlineMs))
            << "a chip updater is still running";
        if (r.c->signal == SIGKILL) {
            EXPECT_EQ(r.run->ExitCode(), -1);
        } else {
            EXPECT_EQ(r.run->ExitCode(), 128 + r.c->signal) << output.toStdString();
            EXPECT_TRUE(output.contains(
                QStringLiteral("NG: the update was interrupted by %1 during %2")
                    .arg(QString::fromLatin1(sigabbrev_np(r.c->signal)).prepend(QStringLiteral("SIG")), r.c->step)))
                << output.toStdString();
            EXPECT_TRUE(output.contains(r.c->advice)) << output.toStdString();
            EXPECT_FALSE(output.contains(QStringLiteral("アップデートが正常に終了しました。")));
            // An interrupted run records what it held as it ended, as every run does.
            EXPECT_EQ(
                zel::test::ResourcesAtExitInFile(r.home->filePath(QStringLiteral("NORVEK/ZELFWUpdate/ZELFWUpdate.log")))
                    .size(),
                1u);
        }
        // The port is free for an immediate retry.
        const zel::test::ScopedEnv ports("ZEL_COM_DIR", r.sim->ComDir().toStdString());
        zel::platform::TComPort port;
        port.SetPort(r.sim->ComName());
        EXPECT_TRUE(port.Open()) << port.LastError().toStdString();
        port.Close();
    }
    // Nothing more went to a reader after its run was interrupted while programming: the
    // flash never holds the image.
    for (Running& r : runs) {
        const QJsonObject state = r.sim->Stop();
        if (r.c->reached == kProgramming) {
            EXPECT_EQ(state["counts"].toObject()["boot"].toObject()["programEnd"].toInt(), 0) << r.c->what;
        }
    }
    // Fixtures end in the reverse order of their start, so each puts back what it found.
    while (!runs.empty()) runs.pop_back();
}

}  // namespace
