// The chip updater without its window (ZEL_CHIP_HEADLESS=1), as an updater that has no window
// starts it: on the same command line it writes the same chip, with the same log lines, status
// lines, message-box lines and exit code as the window's automatic run, and ends the same way
// on a signal. Every run without a window has no display and a platform name no Qt GUI
// application can start on, so a QApplication (and with it any widget) on its path would end
// it at once; the last test shows that this environment does stop a program that makes one.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "chipupdater/core/chip_headless.h"
#include "platform/process/stop_signals.h"
#include "platform/serial/com_port.h"
#include "tests/support/carried_images.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/sim_state.h"

namespace {

using zel::test::ChipDigest;

constexpr int kSimPort = 7;
constexpr int kRunDeadlineMs = 120000;
constexpr int kReachDeadlineMs = 120000;
constexpr int kEndDeadlineMs = 30000;
// A platform plugin that does not exist: QGuiApplication (and so QApplication) aborts on it,
// QCoreApplication never looks.
const QString kNoPlatform = QStringLiteral("zel-no-gui-platform");
const QString kStart = QStringLiteral("書き込み開始");

enum class Face { Window, Headless };

const char* NameOf(Face face)
{
    return face == Face::Window ? "window" : "headless";
}

// The window's automatic run as the tests of the chip write start it (offscreen, unattended),
// or the run without a window as an updater without one starts it: no display, no platform
// a window could use, no ZEL_UNATTENDED of its own. Both are asked for status lines, as an
// updater asks them.
QProcessEnvironment EnvironmentFor(Face face, const QString& comDir, const QString& installation)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZEL_COM_DIR"), comDir);
    env.insert(QStringLiteral("ZEL_INSTALLATION"), installation);
    env.insert(QStringLiteral("ZEL_STATUS_LINES"), QStringLiteral("1"));
    if (face == Face::Window) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ZEL_UNATTENDED"), QStringLiteral("1"));
        env.remove(QString::fromLatin1(zel::kChipHeadlessVariable));
    } else {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "ZEL_UNATTENDED"}) env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), kNoPlatform);
        env.insert(QString::fromLatin1(zel::kChipHeadlessVariable), QString::fromLatin1(zel::kChipHeadlessOn));
    }
    return env;
}

// The names of this process's environment that env leaves out.
QStringList Dropped(const QProcessEnvironment& env)
{
    QStringList names;
    for (const QString& name : QProcessEnvironment::systemEnvironment().keys())
        if (!env.contains(name)) names << name;
    return names;
}

// The program copied into a folder of its own, so its settings and log files land there.
class ProgramCopy {
public:
    ProgramCopy()
    {
        FOk = FFolder.isValid() && QFile::copy(zel::test::BuiltProgram(QStringLiteral("ZELCHIPFWUpdate")), Path());
    }
    bool Ok() const { return FOk; }
    QString Path() const { return FFolder.filePath(QStringLiteral("ZELCHIPFWUpdate")); }
    QString Folder() const { return FFolder.path(); }
    QString File(const QString& name) const { return FFolder.filePath(name); }
    // The log file's lines without their timestamps.
    QStringList LogLines() const
    {
        QFile log(File(QStringLiteral("ZELCHIPFWUpdate.log")));
        if (!log.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
        for (QString& line : lines) line.remove(stamp);
        // Qt's own messages (its platform plugin's, for one) go to the file too; they are no
        // line of the run.
        lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("Qt ")); });
        return lines;
    }

private:
    QTemporaryDir FFolder;
    bool FOk = false;
};

struct ChipRun {
    QJsonObject state;
    QStringList logLines;     // standard output without the status lines
    QStringList statusLines;  // "@@ZEL ..."
    QString errors;           // standard error
    QStringList logFile;
    int exitCode = -1;
    bool normalEnd = false;
    std::string simError;
};

ChipRun RunChipUpdater(Face face, const std::vector<std::string>& simFlags, bool rewrite)
{
    ChipRun run;
    std::vector<std::string> flags = simFlags;
    flags.insert(flags.end(), {"--com", std::to_string(kSimPort)});
    zel::test::SimFixture sim(flags);
    run.simError = sim.Start();
    if (!run.simError.empty()) return run;
    ProgramCopy program;
    if (!program.Ok()) {
        run.simError = "cannot copy the program";
        return run;
    }

    // Each stand-in has a pseudo-terminal of its own; the lines name it.
    const QString device = QFileInfo(QString::fromStdString(sim.LinkPath())).symLinkTarget();

    QProcess process;
    process.setProcessEnvironment(EnvironmentFor(face, sim.ComDir(), QString::fromStdString(sim.InstallationPath())));
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList args;
    if (rewrite) args << QStringLiteral("-BOOT");
    args << QStringLiteral("-COM") << QString::number(sim.ComNumber());
    process.start(program.Path(), args);
    const bool ended = process.waitForFinished(kRunDeadlineMs);
    if (!ended) process.kill();
    process.waitForFinished(5000);
    run.normalEnd = ended && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    const auto ownDevice = [&device](QString text) { return text.replace(device, QStringLiteral("<device>")); };
    for (const QString& line :
         ownDevice(QString::fromUtf8(process.readAllStandardOutput())).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        (line.startsWith(QLatin1String("@@ZEL ")) ? run.statusLines : run.logLines).append(line);
    }
    run.errors = QString::fromUtf8(process.readAllStandardError());
    run.logFile = ownDevice(program.LogLines().join(QLatin1Char('\n'))).split(QLatin1Char('\n'));
    run.state = sim.Stop();
    return run;
}

std::string Lines(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

// The lines without what a reply late on a busy machine adds to one run and not the other
// (the request is sent again and the write goes on): the two faces are compared on the rest.
QStringList WithoutLateReplyLines(QStringList lines)
{
    lines.removeIf([](const QString& line) {
        return line.startsWith(QStringLiteral("リーダーからの応答がありません。")) ||
               line.startsWith(QStringLiteral("リーダーが接続されていない可能性があります。"));
    });
    return lines;
}

// Each case runs the window's automatic run and the run without a window on a fresh stand-in
// with the same faults; what the reader, the log, a watching updater and the caller get must
// be the same, and right.
TEST(ChipHeadless, WritesAsTheWindowsAutomaticRunDoes)
{
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        bool rewrite;
        int exitCode;
        bool chipWritten;
        QStringList mustLog;     // lines the log must hold
        QString mustSayOnError;  // part of standard error, or empty: nothing there
    };
    const QString newVersion = QStringLiteral("チップファームウェアバージョン : 2.10CHIP ");
    const QString failed = QStringLiteral("書き換えに失敗");
    const Case cases[] = {
        {"normal mode", {}, false, 0, true, {kStart, newVersion}, {}},
        {"rewrite mode, first restart not taken",
         {"--fault-no-first-chip-restart"},
         true,
         0,
         true,
         {kStart, newVersion},
         {}},
        // The line goes dead after the 20th reply, in the middle of the bursts.
        {"line lost during the transfer", {"--fault-hangup-after", "20"}, false, 1, false, {kStart, failed}, {}},
        // The first version reply is corrupt: its box goes to standard error, answered at once,
        // also without ZEL_UNATTENDED, and the write goes on.
        {"a box on the way",
         {"--fault-bad-checksum", "1"},
         false,
         0,
         true,
         {QStringLiteral("SUM EEROR"), kStart, newVersion},
         QStringLiteral("[message confirmation] : SUM EEROR: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChipRun window = RunChipUpdater(Face::Window, c.flags, c.rewrite);
        const ChipRun headless = RunChipUpdater(Face::Headless, c.flags, c.rewrite);
        for (const ChipRun* run : {&window, &headless}) {
            SCOPED_TRACE(NameOf(run == &window ? Face::Window : Face::Headless));
            ASSERT_TRUE(run->simError.empty()) << run->simError;
            ASSERT_TRUE(run->normalEnd) << run->errors.toStdString();
            EXPECT_EQ(run->exitCode, c.exitCode) << Lines(run->logLines);
            ASSERT_FALSE(run->state.isEmpty());
            EXPECT_EQ(ChipDigest(run->state).toStdString() == zel::test::ExpectedChipDigest(), c.chipWritten);
            for (const QString& line : c.mustLog) EXPECT_TRUE(run->logLines.contains(line)) << line.toStdString();
            if (c.mustSayOnError.isEmpty())
                EXPECT_TRUE(run->errors.isEmpty()) << run->errors.toStdString();
            else
                EXPECT_TRUE(run->errors.contains(c.mustSayOnError)) << run->errors.toStdString();
            EXPECT_EQ(run->logFile, run->logLines) << "log file:\n" << Lines(run->logFile);
        }
        EXPECT_EQ(WithoutLateReplyLines(headless.logLines), WithoutLateReplyLines(window.logLines))
            << "headless:\n"
            << Lines(headless.logLines) << "\nwindow:\n"
            << Lines(window.logLines);
        EXPECT_EQ(headless.statusLines, window.statusLines) << "headless:\n"
                                                            << Lines(headless.statusLines) << "\nwindow:\n"
                                                            << Lines(window.statusLines);
        EXPECT_EQ(headless.errors, window.errors);
        EXPECT_EQ(ChipDigest(headless.state), ChipDigest(window.state));
        EXPECT_EQ(headless.state[QStringLiteral("handshakeModes")], window.state[QStringLiteral("handshakeModes")]);
    }
}

// A signal in the middle of the write ends it in either face: the interruption is logged in
// both languages, on standard output and in the log file, the exit code is 128 + the signal,
// the chip is left unfinished and the port can be opened again at once. Each run has its own
// paced stand-in, all at once.
TEST(ChipHeadless, SignalMidWriteEndsTheWriteAsInTheWindow)
{
    struct Running {
        Face face = Face::Headless;
        int signal = 0;
        std::unique_ptr<zel::test::SimFixture> sim;
        std::unique_ptr<ProgramCopy> program;
        std::unique_ptr<zel::test::ProgramRun> run;
        bool signalled = false;
    };
    std::vector<Running> runs;
    int port = 30;
    for (Face face : {Face::Headless, Face::Window}) {
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            Running r;
            r.face = face;
            r.signal = signal;
            r.sim = std::make_unique<zel::test::SimFixture>(
                std::vector<std::string>{"--com", std::to_string(++port), "--pace"});
            const std::string error = r.sim->Start();
            ASSERT_TRUE(error.empty()) << error;
            r.program = std::make_unique<ProgramCopy>();
            ASSERT_TRUE(r.program->Ok());
            r.run = std::make_unique<zel::test::ProgramRun>();
            const QProcessEnvironment env =
                EnvironmentFor(face, r.sim->ComDir(), QString::fromStdString(r.sim->InstallationPath()));
            ASSERT_TRUE(r.run->Start(r.program->Path(), {QStringLiteral("-COM"), QString::number(r.sim->ComNumber())},
                                     env, Dropped(env)));
            runs.push_back(std::move(r));
        }
    }

    QElapsedTimer clock;
    clock.start();
    for (bool waiting = true; waiting && clock.elapsed() < kReachDeadlineMs;) {
        waiting = false;
        for (Running& r : runs) {
            if (r.signalled) continue;
            if (r.run->WaitForOutput(kStart, 20)) {
                r.run->Signal(r.signal);
                r.signalled = true;
            } else {
                waiting = true;
            }
        }
    }

    for (Running& r : runs) {
        const QString name = zel::platform::StopSignals::Name(r.signal);
        SCOPED_TRACE(std::string(NameOf(r.face)) + " " + name.toStdString());
        ASSERT_TRUE(r.signalled) << r.run->Output().toStdString();
        ASSERT_TRUE(r.run->Finish(kEndDeadlineMs)) << "the chip updater did not end";
        EXPECT_EQ(r.run->ExitCode(), 128 + r.signal);
        QStringList output = r.run->Output().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        output.removeIf([](const QString& line) { return line.startsWith(QLatin1String("@@ZEL ")); });
        const qsizetype english = output.indexOf(
            QStringLiteral("NG: the chip write was interrupted by %1; the chip may be written only in part: "
                           "switch the reader off and on and write it again")
                .arg(name));
        ASSERT_GT(english, 0) << output.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(output[english - 1],
                  QStringLiteral("NG: %1 により内蔵CHIPへの書き込みを中断しました。R/Wの電源を入れ直し、"
                                 "もう一度書き込んでください")
                      .arg(name));
        EXPECT_TRUE(r.program->LogLines().contains(output[english]));
        EXPECT_FALSE(output.contains(QStringLiteral("書き換えに失敗")));
        // The port is free for an immediate retry.
        const zel::test::ScopedEnv ports("ZEL_COM_DIR", r.sim->ComDir().toStdString());
        zel::platform::TComPort again;
        again.SetPort(r.sim->ComName());
        EXPECT_TRUE(again.Open()) << again.LastError().toStdString();
        again.Close();
    }
    for (Running& r : runs) {
        const QJsonObject state = r.sim->Stop();
        ASSERT_FALSE(state.isEmpty()) << r.sim->LastError();
        EXPECT_NE(ChipDigest(state).toStdString(), zel::test::ExpectedChipDigest()) << NameOf(r.face);
    }
    // Fixtures end in the reverse order of their start, so each puts back what it found.
    while (!runs.empty()) runs.pop_back();
}

// What a run without a window cannot do as asked. A command line without a port would open the
// port dialog: refused at once with a line and exit code 2, nothing opened, nothing written,
// not even when the settings file names the reader's port (an unattended dialog would take it).
// A port text that is no integer is the error box of the window, answered on standard error.
TEST(ChipHeadless, LinesThatNeedAPersonEndAtOnce)
{
    zel::test::SimFixture sim({"--com", std::to_string(kSimPort)});
    const std::string error = sim.Start();
    ASSERT_TRUE(error.empty()) << error;
    struct Case {
        const char* what;
        QStringList args;
        int exitCode;
        QString errors;  // the whole of standard error
    };
    const QString refusal = QStringLiteral(
        "ZELCHIPFWUpdate: ZEL_CHIP_HEADLESS=1 writes only to the port its command line names (ZELCHIPFWUpdate "
        "-COM N); without one the port would be chosen in the port dialog, which a run without a window does "
        "not show. Nothing was opened or written.\n");
    const Case cases[] = {
        {"no arguments", {}, 2, refusal},
        {"rewrite mode without a port", {QStringLiteral("-BOOT")}, 2, refusal},
        {"port and number as one", {QStringLiteral("-COM") + QString::number(kSimPort)}, 2, refusal},
        {"a port that is no integer",
         {QStringLiteral("-COM"), QStringLiteral("x")},
         0,
         QStringLiteral("[message error] ZELCHIPFWUpdate: 'x' is not an integer -> Ok\n")},
    };
    const QByteArray settings = "[Option]\nComPort=" + sim.ComName().toUtf8() + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramCopy program;
        ASSERT_TRUE(program.Ok());
        const QString settingsFile = program.File(QStringLiteral("ZELCHIPFWUpdate.ini"));
        {
            QFile file(settingsFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }
        QProcess process;
        process.setProcessEnvironment(
            EnvironmentFor(Face::Headless, sim.ComDir(), QString::fromStdString(sim.InstallationPath())));
        process.start(program.Path(), c.args);
        ASSERT_TRUE(process.waitForFinished(kEndDeadlineMs)) << "it waits for somebody";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), c.errors);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        QFile file(settingsFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), settings);
    }
    const QJsonObject state = sim.Stop();
    ASSERT_FALSE(state.isEmpty()) << sim.LastError();
    EXPECT_EQ(zel::test::BytesIn(state), 0) << "something reached the reader";
}

// The environment of the runs above is one a window cannot live in: the window's run, given it
// without ZEL_CHIP_HEADLESS, ends at its application object, before anything is done.
TEST(ChipHeadless, TheWindowCannotStartWhereTheHeadlessRunsRun)
{
    ProgramCopy program;
    ASSERT_TRUE(program.Ok());
    QProcessEnvironment env = EnvironmentFor(Face::Headless, program.File(QStringLiteral("ports")), QString());
    env.remove(QString::fromLatin1(zel::kChipHeadlessVariable));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(program.Folder());
    process.start(program.Path(), {QStringLiteral("-COM"), QStringLiteral("250")});
    ASSERT_TRUE(process.waitForFinished(kEndDeadlineMs));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("Qt fatal")));
    EXPECT_FALSE(QFile::exists(program.File(QStringLiteral("ZELCHIPFWUpdate.ini"))));
}

}  // namespace
