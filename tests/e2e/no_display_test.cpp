// Runs without a person need no display: with neither DISPLAY nor WAYLAND_DISPLAY nor a Qt
// platform chosen (a service, an ssh session), --auto updates the stand-in whole, the chip
// updater it starts included, and --probe finds the reader, with the exit codes of a run
// that has a display. A window that needs a person says there is no display and ends with 2,
// nothing opened, instead of aborting.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "tests/support/carried_images.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/standin_ports.h"

namespace {

// Generous: a whole update with the real chip updater on a loaded machine.
constexpr int kRunDeadlineMs = 180000;

const QStringList kNoDisplay = {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("ZEL_UNATTENDED")};

TEST(NoDisplay, AutoAndProbeRunWithoutADisplay)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const int flashCrc = zel::test::GeneratedFlashCrc(home.filePath(QStringLiteral("images")));
    ASSERT_GE(flashCrc, 0);
    zel::test::StandInPorts standIns;
    const int port = standIns.Start();
    ASSERT_GT(port, 0) << standIns.LastError().toStdString();
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    const QString program = zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate"));

    QString output;
    EXPECT_EQ(zel::test::RunToEnd(program, {QStringLiteral("--probe"), QStringLiteral("--port"), QString::number(port)},
                                  env, kRunDeadlineMs, &output, kNoDisplay),
              0)
        << output.toStdString();
    EXPECT_EQ(zel::test::RunToEnd(program, {QStringLiteral("--auto"), QStringLiteral("--port"), QString::number(port)},
                                  env, kRunDeadlineMs, &output, kNoDisplay),
              0)
        << output.toStdString();
    zel::test::ExpectCarriedImagesWritten(standIns.Stop(port), flashCrc);
}

TEST(NoDisplay, WindowsSayThereIsNoDisplayAndEndWithTwo)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    struct Case {
        const char* program;
        QStringList args;
        const char* hint;
    };
    const Case cases[] = {
        {"ZELFWUpdate", {}, "--auto --port N"},
        {"ZELFWUpdate", {QStringLiteral("--station")}, "--auto --port N"},
        {"ZELFWUpdate", {QStringLiteral("--station"), QStringLiteral("--watch")}, "--auto --port N"},
        {"ZELFWUpdate", {QStringLiteral("boot")}, "--auto --port N"},
        {"ZELCHIPFWUpdate", {}, "-COM N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.join(u' ').toStdString());
        QString output;
        EXPECT_EQ(zel::test::RunToEnd(zel::test::BuiltProgram(QString::fromLatin1(c.program)), c.args, env, 60000,
                                      &output, kNoDisplay),
                  2)
            << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("no display to show the window on"))) << output.toStdString();
        EXPECT_TRUE(output.contains(QString::fromLatin1(c.hint))) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("Qt fatal"))) << output.toStdString();
    }
    // Nothing was made for a run that never started: no data folder.
    EXPECT_FALSE(QDir(home.filePath(QStringLiteral("data"))).exists());
}

}  // namespace
