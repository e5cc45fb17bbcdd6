// The line mode as a real line runs it: started from a terminal where an operator presses
// Ctrl-C, readers swapped at the far end of cables that stay, a reader left in boot mode on
// such a cable, SIGUSR1 sent to every process of a service, and what the line refuses at its
// start. Each fault is proven at the reader, from the stand-in's state.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/types.h>
#include <optional>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/sim_state.h"
#include "tests/support/standin_ports.h"
#include "tests/support/terminal_session.h"
#include "updater/core/carried_versions.h"
#include "updater/core/reader_frames.h"

namespace {

// Bounds for a loaded machine: they end a hang, they measure nothing.
constexpr int kStartDeadlineMs = 30000;
constexpr int kUpdateDeadlineMs = 240000;
constexpr int kEndDeadlineMs = 240000;

QString Port(int com)
{
    return QStringLiteral("COM%1").arg(com);
}

// The finished readers' records in an output of event lines, in order.
std::vector<QJsonObject> Finished(const QString& output)
{
    std::vector<QJsonObject> records;
    static const QRegularExpression re(QStringLiteral("^\\S+Z COM\\d+ finished (\\{.*\\})\\r?$"),
                                       QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(output); it.hasNext();)
        records.push_back(QJsonDocument::fromJson(it.next().captured(1).toUtf8()).object());
    return records;
}

int DetectionFrameBytes()
{
    return static_cast<int>(zel::reader::DousaModeSetFrame(0, 0, 8, 0).size());
}

// The line's environment: its own data folder, no journal, an instance name.
QProcessEnvironment LineEnvironment(const QString& dataHome)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZEL_JOURNAL_SOCKET"), dataHome + QStringLiteral("/no-journal.socket"));
    env.insert(QStringLiteral("ZEL_LINE_INSTANCE"), QStringLiteral("line1"));
    return env;
}

// The headless line, as the service runs it.
class Line {
public:
    explicit Line(const QString& dataHome) : FDataHome(dataHome) {}
    bool Start(const QStringList& args, const QProcessEnvironment& more = {})
    {
        QProcessEnvironment env = LineEnvironment(FDataHome);
        env.insert(more);
        if (!FRun.Start(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")),
                        QStringList{QStringLiteral("--auto"), QStringLiteral("--watch")} + args, env,
                        {QStringLiteral("ZEL_UNATTENDED")}))
            return false;
        return FRun.WaitForOutput(QStringLiteral(" - watching "), kStartDeadlineMs);
    }
    bool WaitForLine(const QString& pattern, int deadlineMs = kUpdateDeadlineMs)
    {
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        QElapsedTimer clock;
        clock.start();
        while (!re.match(FRun.Output()).hasMatch()) {
            if (clock.elapsed() > deadlineMs) return false;
            FRun.WaitForOutput(QStringLiteral("\x01never"), 200);
        }
        return true;
    }
    zel::test::ProgramRun& Run() { return FRun; }
    QString Output() { return FRun.Output(); }

private:
    QString FDataHome;
    zel::test::ProgramRun FRun;
};

class LineOnALine : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FTemp.isValid()); }
    QString DataHome() const { return FTemp.path() + QStringLiteral("/data"); }

    zel::test::StandInPorts FPorts;
    QTemporaryDir FTemp;
};

// Ctrl-C at the line's terminal is the terminal's SIGINT to the line alone: the line drains,
// and the reader it is programming is written whole, not cut off in boot mode. A second
// Ctrl-C interrupts: the line passes it on, and the record says interrupted with 130.
TEST_F(LineOnALine, CtrlCAtTheTerminalDrainsAndASecondOneInterrupts)
{
    struct Case {
        const char* what;
        int presses;
        int exitCode;
        const char* result;
    };
    for (const Case& c : {Case{"once", 1, 0, "OK"}, Case{"twice", 2, 128 + SIGINT, "interrupted"}}) {
        SCOPED_TRACE(c.what);
        const int com = FPorts.Start({QStringLiteral("--pace")});
        ASSERT_GT(com, 0) << FPorts.LastError().toStdString();
        zel::test::TerminalSession terminal;
        ASSERT_TRUE(terminal.Start(
            zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")),
            {QStringLiteral("--auto"), QStringLiteral("--watch"), QStringLiteral("--ports"), QString::number(com)},
            LineEnvironment(DataHome() + QLatin1String(c.what)), {QStringLiteral("ZEL_UNATTENDED")}));
        ASSERT_TRUE(
            terminal.WaitForOutput(QStringLiteral(" %1 step program").arg(Port(com)).toUtf8(), kUpdateDeadlineMs))
            << terminal.Output().toStdString();
        ASSERT_TRUE(terminal.Type("\x03"));
        ASSERT_TRUE(terminal.WaitForOutput(" - draining 1 running", kStartDeadlineMs))
            << terminal.Output().toStdString();
        if (c.presses == 2) {
            ASSERT_TRUE(terminal.Type("\x03"));
        }
        ASSERT_TRUE(terminal.Finish(kEndDeadlineMs)) << terminal.Output().toStdString();
        const QString output = QString::fromUtf8(terminal.Output());
        EXPECT_EQ(terminal.ExitCode(), c.exitCode) << output.toStdString();
        const std::vector<QJsonObject> finished = Finished(output);
        ASSERT_EQ(finished.size(), 1u) << output.toStdString();
        EXPECT_EQ(finished[0][QStringLiteral("result")].toString(), QLatin1String(c.result));

        const QJsonObject state = FPorts.Stop(com);
        ASSERT_FALSE(state.isEmpty()) << FPorts.LastError().toStdString();
        if (c.presses == 1) {
            // Written whole: the new versions, its firmware running, the flash the image's.
            EXPECT_EQ(state[QStringLiteral("romVersion")].toString().toStdString(), zel::CarriedVersions().rom);
            EXPECT_EQ(state[QStringLiteral("mode")].toString(), QStringLiteral("reader"));
            EXPECT_EQ(state[QStringLiteral("flash")][QStringLiteral("crcHex")].toString(),
                      finished[0][QStringLiteral("imageCrc")].toString());
        } else {
            EXPECT_EQ(finished[0][QStringLiteral("exitCode")].toInt(), 128 + SIGINT);
            EXPECT_EQ(state[QStringLiteral("mode")].toString(), QStringLiteral("boot"));
        }
    }
}

// The station of --auto --ports keeps its rule: the first Ctrl-C interrupts, now passed on to
// its workers by the station. Each reader ends interrupted with 130 and the rewrite advice.
TEST_F(LineOnALine, CtrlCAtAStationsTerminalInterruptsThroughTheStation)
{
    const int com = FPorts.Start({QStringLiteral("--pace")});
    ASSERT_GT(com, 0) << FPorts.LastError().toStdString();
    zel::test::TerminalSession terminal;
    QProcessEnvironment env = LineEnvironment(DataHome());
    env.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    const QString report = FTemp.filePath(QStringLiteral("station.json"));
    ASSERT_TRUE(terminal.Start(
        zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")),
        {QStringLiteral("--auto"), QStringLiteral("--ports"), QString::number(com), QStringLiteral("--report"), report},
        env, {QStringLiteral("ZEL_UNATTENDED")}));
    // The live line shows the step: programming is under way once its percentage moves.
    QElapsedTimer clock;
    clock.start();
    bool programming = false;
    while (!programming && clock.elapsed() < kUpdateDeadlineMs) {
        terminal.WaitForOutput("\x01never", 200);
        programming = QString::fromUtf8(terminal.Output()).contains(QStringLiteral("書き込み"));
    }
    ASSERT_TRUE(programming) << terminal.Output().toStdString();
    ASSERT_TRUE(terminal.Type("\x03"));
    ASSERT_TRUE(terminal.Finish(kEndDeadlineMs)) << terminal.Output().toStdString();
    EXPECT_EQ(terminal.ExitCode(), 128 + SIGINT) << terminal.Output().toStdString();
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject reader =
        QJsonDocument::fromJson(file.readAll()).object()[QStringLiteral("readers")][0].toObject();
    EXPECT_EQ(reader[QStringLiteral("result")].toString(), QStringLiteral("interrupted"));
    EXPECT_EQ(reader[QStringLiteral("exitCode")].toInt(), 128 + SIGINT);
    const QStringList advice = reader[QStringLiteral("advice")].toVariant().toStringList();
    ASSERT_FALSE(advice.isEmpty());
    EXPECT_TRUE(advice.last().contains(QStringLiteral("boot --auto --port %1").arg(com)))
        << advice.join('\n').toStdString();
    EXPECT_FALSE(FPorts.Stop(com).isEmpty()) << FPorts.LastError().toStdString();
}

// A reader swapped at the far end of a cable that stays: the one that stays connected and
// answers is never taken twice; after a gap of 3 s the next one is a new reader and is
// updated. Proven from the stand-in: the polls it answered, and the second reader written.
TEST_F(LineOnALine, ReaderSwappedOnACableThatStaysIsANewReader)
{
    const int com = FPorts.Start({QStringLiteral("--swap-on-connect")});
    ASSERT_GT(com, 0) << FPorts.LastError().toStdString();
    Line line(DataHome());
    ASSERT_TRUE(line.Start({QStringLiteral("--ports"), QString::number(com)})) << line.Output().toStdString();
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 finished ").arg(Port(com)))) << line.Output().toStdString();

    // It stays and answers: five polls later it is still the one reader of this port.
    const int detectionAtEnd = zel::test::ReaderCount(FPorts.Snapshot(com), "DousaModeSet");
    ASSERT_GT(detectionAtEnd, 0);
    QElapsedTimer clock;
    clock.start();
    while (zel::test::ReaderCount(FPorts.Snapshot(com), "DousaModeSet") < detectionAtEnd + 5)
        ASSERT_LT(clock.elapsed(), kUpdateDeadlineMs) << "the line stopped polling its reader";
    EXPECT_EQ(Finished(line.Output()).size(), 1u) << line.Output().toStdString();

    // Unplugged at the far end: two polls reach nobody, and the next reader is ready 3 s after
    // the last one's last byte.
    ASSERT_TRUE(FPorts.Signal(com, SIGUSR1));
    QElapsedTimer gap;
    gap.start();
    const int frame = DetectionFrameBytes();
    clock.restart();
    while (FPorts.Snapshot(com)[QStringLiteral("line")][QStringLiteral("bytesWhileDisconnected")].toInt() < 2 * frame)
        ASSERT_LT(clock.elapsed(), kUpdateDeadlineMs) << "the line stopped polling";
    // The operator's gap itself, not a wait for something to settle.
    while (gap.elapsed() < 3000) QThread::msleep(50);
    ASSERT_TRUE(FPorts.Signal(com, SIGUSR1));  // the next reader, from the box

    ASSERT_TRUE(line.WaitForLine(QStringLiteral("(?s) %1 gone\\r?$.* %1 finished ").arg(Port(com))))
        << line.Output().toStdString();
    const QJsonObject state = FPorts.Stop(com);
    line.Run().Signal(SIGTERM);
    ASSERT_TRUE(line.Run().Finish(kEndDeadlineMs));
    EXPECT_EQ(line.Run().ExitCode(), 0) << line.Output().toStdString();
    const std::vector<QJsonObject> finished = Finished(line.Output());
    ASSERT_EQ(finished.size(), 2u) << line.Output().toStdString();
    for (const QJsonObject& record : finished) {
        EXPECT_EQ(record[QStringLiteral("result")].toString(), QStringLiteral("OK"));
        EXPECT_EQ(record[QStringLiteral("romVersionBefore")].toString(), QStringLiteral("2.05R231 "));
    }
    ASSERT_FALSE(state.isEmpty()) << FPorts.LastError().toStdString();
    EXPECT_EQ(state[QStringLiteral("line")][QStringLiteral("swaps")].toInt(), 1);
    // The reader connected second was written: the new versions, the image's flash.
    EXPECT_EQ(state[QStringLiteral("romVersion")].toString().toStdString(), zel::CarriedVersions().rom);
    EXPECT_EQ(state[QStringLiteral("flash")][QStringLiteral("crcHex")].toString(),
              finished[1][QStringLiteral("imageCrc")].toString());
}

// Headless, a port whose run left its reader in boot mode is polled again after a pause (10 s,
// shortened here), so that the next reader connected to that cable is updated. The record of
// the first keeps its rewrite advice.
TEST_F(LineOnALine, PortLeftInBootModeTakesTheNextReaderAfterAPause)
{
    // A programming packet refused: programming fails (stage 3), the reader in boot mode.
    const int com = FPorts.Start(
        {QStringLiteral("--fault-refuse-program"), QStringLiteral("0xFFFD0000"), QStringLiteral("--swap-on-connect")});
    ASSERT_GT(com, 0) << FPorts.LastError().toStdString();
    Line line(DataHome());
    QProcessEnvironment timing;
    timing.insert(QStringLiteral("ZEL_TEST_LINE_TIMING"), QStringLiteral("boot=500,poll=300"));
    ASSERT_TRUE(line.Start({QStringLiteral("--ports"), QString::number(com)}, timing)) << line.Output().toStdString();
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 finished ").arg(Port(com)))) << line.Output().toStdString();
    std::vector<QJsonObject> finished = Finished(line.Output());
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0][QStringLiteral("result")].toString(), QStringLiteral("NG"));
    EXPECT_EQ(finished[0][QStringLiteral("failStep")].toString(), QStringLiteral("program"));
    const QStringList advice = finished[0][QStringLiteral("advice")].toVariant().toStringList();
    ASSERT_FALSE(advice.isEmpty());
    EXPECT_TRUE(advice.last().contains(QStringLiteral("boot --auto --port %1").arg(com)))
        << advice.join('\n').toStdString();

    // The operator takes the reader off the cable (the pause over, a poll reaches nobody) and
    // connects the next one. (Two signals at once would be one: the stand-in is asked between.)
    ASSERT_TRUE(FPorts.Signal(com, SIGUSR1));
    QElapsedTimer clock;
    clock.start();
    while (FPorts.Snapshot(com)[QStringLiteral("line")][QStringLiteral("bytesWhileDisconnected")].toInt() == 0)
        ASSERT_LT(clock.elapsed(), kUpdateDeadlineMs) << "the port left in boot mode was not polled again";
    ASSERT_TRUE(FPorts.Signal(com, SIGUSR1));
    ASSERT_TRUE(line.WaitForLine(QStringLiteral("(?s) %1 finished .* %1 finished ").arg(Port(com))))
        << line.Output().toStdString();
    const QJsonObject state = FPorts.Stop(com);
    line.Run().Signal(SIGTERM);
    ASSERT_TRUE(line.Run().Finish(kEndDeadlineMs));
    finished = Finished(line.Output());
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[1][QStringLiteral("result")].toString(), QStringLiteral("OK"));
    ASSERT_FALSE(state.isEmpty()) << FPorts.LastError().toStdString();
    EXPECT_EQ(state[QStringLiteral("line")][QStringLiteral("swaps")].toInt(), 1);
    EXPECT_EQ(state[QStringLiteral("mode")].toString(), QStringLiteral("reader"));
    EXPECT_EQ(state[QStringLiteral("romVersion")].toString().toStdString(), zel::CarriedVersions().rom);
}

// The processes started, directly or not, by pid (from /proc).
std::vector<pid_t> Descendants(pid_t pid)
{
    std::vector<pid_t> found{pid};
    std::vector<pid_t> all;
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t child = static_cast<pid_t>(entry.toInt(&number));
            if (!number) continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            if (!stat.open(QIODevice::ReadOnly)) continue;
            // "pid (name) state ppid ...": the name may hold blanks, so read after its ')'.
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toInt() == found[i]) found.push_back(child);
        }
    }
    found.erase(found.begin());
    return found;
}

// Whether the process blocks or catches SIGUSR1 now (/proc/<pid>/status).
bool HoldsOrCatchesSigusr1(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    const unsigned long long bit = 1ULL << (SIGUSR1 - 1);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigBlk:") && !line.startsWith("SigCgt:")) continue;
        if (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit) return true;
    }
    return false;
}

// SIGUSR1 asks the line for its tally; `systemctl kill -s SIGUSR1` sends it to every process of
// the service. Sent from the line's first moments on, it never ends the line (it is held until
// the handler is there, and the tally follows); sent to the worker and its chip updater in the
// middle of their update, it ends neither: the reader is written whole.
TEST_F(LineOnALine, Sigusr1NeverEndsTheLineOrAnUpdate)
{
    const int com = FPorts.Start({QStringLiteral("--pace")});
    ASSERT_GT(com, 0) << FPorts.LastError().toStdString();
    zel::test::ProgramRun run;
    QProcessEnvironment env = LineEnvironment(DataHome());
    ASSERT_TRUE(run.Start(
        zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")),
        {QStringLiteral("--auto"), QStringLiteral("--watch"), QStringLiteral("--ports"), QString::number(com)}, env,
        {QStringLiteral("ZEL_UNATTENDED")}));
    const pid_t line = static_cast<pid_t>(run.Pid());
    // The program's first act holds SIGUSR1; from then on it may come at any moment.
    QElapsedTimer clock;
    clock.start();
    while (!HoldsOrCatchesSigusr1(line)) ASSERT_LT(clock.elapsed(), kStartDeadlineMs) << "SIGUSR1 never held";
    run.Signal(SIGUSR1);
    ASSERT_TRUE(run.WaitForOutput(QStringLiteral(" - watching "), kStartDeadlineMs)) << run.Output().toStdString();
    ASSERT_TRUE(run.WaitForOutput(QStringLiteral(" - tally "), kStartDeadlineMs)) << run.Output().toStdString();

    // Every process of the line, in the middle of programming and again in the chip write.
    for (const char* step : {" step program", " step chip"}) {
        ASSERT_TRUE(run.WaitForOutput(Port(com) + QLatin1String(step), kUpdateDeadlineMs))
            << run.Output().toStdString();
        const std::vector<pid_t> workers = Descendants(line);
        ASSERT_FALSE(workers.empty());
        ::kill(line, SIGUSR1);
        for (pid_t pid : workers) ::kill(pid, SIGUSR1);
    }
    ASSERT_TRUE(run.WaitForOutput(Port(com) + QStringLiteral(" finished "), kUpdateDeadlineMs))
        << run.Output().toStdString();
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.Finish(kEndDeadlineMs));
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
    const std::vector<QJsonObject> finished = Finished(run.Output());
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0][QStringLiteral("result")].toString(), QStringLiteral("OK")) << run.Output().toStdString();
    const QJsonObject state = FPorts.Stop(com);
    ASSERT_FALSE(state.isEmpty()) << FPorts.LastError().toStdString();
    EXPECT_EQ(state[QStringLiteral("chipVersion")].toString().toStdString(), zel::CarriedVersions().chip);
    EXPECT_EQ(state[QStringLiteral("mode")].toString(), QStringLiteral("reader"));
}

// The instance name goes into event lines, records and journal fields as it is: one with a
// line break or another control character would forge them, so the line refuses it at once
// with 2, before any port is opened.
TEST_F(LineOnALine, InstanceNameWithAControlCharacterIsRefused)
{
    const int com = FPorts.Start();
    ASSERT_GT(com, 0) << FPorts.LastError().toStdString();
    for (const QString& name : {QStringLiteral("line1\n2026-12-17T00:00:00.000Z COM9 finished {}"),
                                QStringLiteral("line\x1b[31m1"), QStringLiteral("a\tb")}) {
        SCOPED_TRACE(name.toStdString());
        QProcessEnvironment env = LineEnvironment(DataHome());
        env.insert(QStringLiteral("ZEL_LINE_INSTANCE"), name);
        QString output;
        const int code = zel::test::RunToEnd(
            zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")),
            {QStringLiteral("--auto"), QStringLiteral("--watch"), QStringLiteral("--ports"), QString::number(com)}, env,
            kEndDeadlineMs, &output, {QStringLiteral("ZEL_UNATTENDED")});
        EXPECT_EQ(code, 2) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("ZEL_LINE_INSTANCE"))) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral(" - watching "))) << output.toStdString();
    }
    const QJsonObject state = FPorts.Stop(com);
    ASSERT_FALSE(state.isEmpty()) << FPorts.LastError().toStdString();
    EXPECT_EQ(zel::test::BytesIn(state), 0) << "a byte reached the reader";
}

}  // namespace
