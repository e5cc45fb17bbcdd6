// The station (ZELFWUpdate --auto on several ports) against reader stand-ins paced at the line
// rate, all in one ports folder per station. One reader's fault (its line hung up while
// programming, its ID code refused, no reader on a named port, its worker killed) is that
// reader's NG: the others are written whole, the exit code and the report say which, the
// report fits docs/report.schema.json, the worker lines reach the output whole and marked with
// their port, and no process outlives the station. The stations of the table run side by side.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/display_width.h"
#include "platform/serial/device_lock.h"
#include "tests/support/json_schema_subset.h"
#include "tests/support/carried_images.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/resources_at_exit.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/sim_state.h"
#include "tests/support/wait_for.h"
#include "updater/core/run_report.h"
#include "updater/core/advice.h"
#include "updater/core/update_rules.h"
#include "updater/run/report_json.h"

namespace {

constexpr int kStationDeadlineMs = 170000;
// Ending the station and its processes takes a second or two; the bound is for a loaded machine.
constexpr int kEndDeadlineMs = 60000;
constexpr int kSetUpDeadlineMs = 30000;
// The worker's own lines as the station passes them on: the chip write has begun once the
// chip updater announces its transfer; the reader was updated once the outcome line came.
const QString kChipWrite = QStringLiteral("書き込み開始");
const QString kUpdated = QStringLiteral("アップデートが正常に終了しました。");
// The outcome line of the boot set-up ("書込設定   : OK" or ": NG").
const QString kBootSetUpLine = QStringLiteral("書込設定");
// The station's last line, once every worker has ended.
const QString kLastLine = QStringLiteral("Station: exit code ");

QJsonObject LoadJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject ReportSchema()
{
    return LoadJson(zel::test::SourceFile(QStringLiteral("docs/report.schema.json")));
}

// ---- The processes of a station --------------------------------------------------------

QByteArray ProcFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The parent's pid from /proc/<pid>/stat: the field after the state, which follows the
// command name in parentheses (a name that may hold blanks and parentheses itself).
qint64 ParentOf(qint64 pid)
{
    const QByteArray stat = ProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

// The worker the station started for a port: a child of the station with "--port N" in its
// command line. 0 when there is none (yet).
qint64 WorkerOf(qint64 stationPid, int port)
{
    const QByteArray portArguments = QByteArray("--port", 7) + QByteArray::number(port) + '\0';
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && ParentOf(pid) == stationPid && ProcFile(pid, "cmdline").contains(portArguments)) return pid;
    }
    return 0;
}

// ---- One station and its stand-ins -----------------------------------------------------

struct StandIn {
    int port;
    std::vector<std::string> flags;  // its fault, if any
};

// What the faulty reader's report entry and stand-in must show.
struct Faulty {
    int port = 0;  // 0: every reader is fine
    const char* result = "";
    const char* failStep = "";
    int failStage = -1;  // -1: null
    int exitCode = 0;
    QString cause;  // part of the entry's cause
    // What its stand-in holds; nullptr: there is no stand-in.
    std::function<void(const QJsonObject& state, const QString& imageCrc)> standIn;
    // What else its entry must say (advice, versions); nullptr: nothing more.
    std::function<void(const QJsonObject& entry)> entry = nullptr;
    bool romAfterReported = false;  // the worker had reported the ROM version after the restart
};

// Kills the worker of a port once its lines show it has reached a step.
struct Kill {
    int port = 0;  // 0: nothing is killed
    QString reached;
};

struct Case {
    const char* what;
    std::vector<StandIn> standIns;
    QStringList portArguments;
    int exitCode;
    Faulty faulty;
    Kill kill;
    bool paced = true;  // the stand-ins answer at the line rate
    // Second names: (port, the port of the stand-in whose device it links to).
    std::vector<std::pair<int, int>> aliases = {};
    // Ports whose device's lock this test holds, as a run of ours on that reader would.
    std::vector<int> held = {};
};

// The stand-ins of one station, each on its own pseudo-terminal, linked into one ports folder,
// and a home for the station: its data folder and its temporary folder, so that every process
// it starts (its workers name their reports there, the chip updater lives in the data folder)
// can be found by that path.
class Station {
public:
    explicit Station(const Case& c) : FCase(c) {}
    ~Station() { StopAll(); }

    std::string Start()
    {
        if (!FHome.isValid()) return "no temporary folder";
        QDir(FHome.path()).mkpath(QStringLiteral("ports"));
        QDir(FHome.path()).mkpath(QStringLiteral("tmp"));
        for (const StandIn& s : FCase.standIns) {
            std::vector<std::string> flags = {"--com", std::to_string(s.port)};
            if (FCase.paced) flags.emplace_back("--pace");
            flags.insert(flags.end(), s.flags.begin(), s.flags.end());
            auto sim = std::make_unique<zel::test::SimFixture>(flags);
            if (std::string error = sim->Start(); !error.empty()) return error;
            std::error_code linkError;
            const std::filesystem::path device = std::filesystem::read_symlink(sim->LinkPath(), linkError);
            if (!linkError)
                std::filesystem::create_symlink(device, Ports().toStdString() + "/com" + std::to_string(s.port),
                                                linkError);
            if (linkError) return "cannot link com" + std::to_string(s.port) + ": " + linkError.message();
            FSims[s.port] = sim.get();
            FDevices[s.port] = QString::fromStdString(device.string());
            FOwned.push_back(std::move(sim));
        }
        for (const auto& [alias, port] : FCase.aliases) {
            std::error_code linkError;
            std::filesystem::create_symlink(FDevices[port].toStdString(),
                                            Ports().toStdString() + "/com" + std::to_string(alias), linkError);
            if (linkError) return "cannot link com" + std::to_string(alias) + ": " + linkError.message();
        }
        for (int port : FCase.held) {
            FHolds.push_back(std::make_unique<zel::platform::DeviceLockHold>());
            if (!FHolds.back()->Hold(FDevices[port]).held) return "cannot take the lock of com" + std::to_string(port);
        }
        QProcessEnvironment env;
        env.insert(QStringLiteral("ZEL_COM_DIR"), Ports());
        env.insert(QStringLiteral("ZEL_INSTALLATION"), QString::fromStdString(FOwned.front()->InstallationPath()));
        env.insert(QStringLiteral("XDG_DATA_HOME"), FHome.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("TMPDIR"), FHome.filePath(QStringLiteral("tmp")));
        const QStringList args = QStringList{QStringLiteral("--auto")} + FCase.portArguments +
                                 QStringList{QStringLiteral("--report"), ReportPath()};
        if (!FRun.Start(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")), args, env))
            return "the station did not start";
        return {};
    }

    // Called while the stations run: reads the output as it comes and kills the worker once
    // its line shows the step. True once the station has printed its last line.
    bool Follow()
    {
        const QString output = FRun.Output();
        if (FCase.kill.port != 0 && FKilled == 0) {
            const QRegularExpression reached(QStringLiteral("^COM%1\\| .*%2")
                                                 .arg(FCase.kill.port)
                                                 .arg(QRegularExpression::escape(FCase.kill.reached)),
                                             QRegularExpression::MultilineOption);
            if (reached.match(output, FScanned).hasMatch()) {
                FKilled = WorkerOf(FRun.Pid(), FCase.kill.port);
                if (FKilled > 0) ::kill(static_cast<pid_t>(FKilled), SIGKILL);
            }
            FScanned = output.lastIndexOf(QLatin1Char('\n')) + 1;
        }
        // The exit code line, then the verdict, which ends in seconds, end a station's output.
        return output.right(400).contains(kLastLine) && output.endsWith(QStringLiteral(" 秒\n"));
    }
    bool Killed() const { return FKilled > 0; }

    // Every stand-in's reader has ended its boot set-up (well or not), or the station its work.
    bool PastBootSetUp()
    {
        const QString output = FRun.Output();
        for (const StandIn& s : FCase.standIns)
            if (!output.contains(QStringLiteral("COM%1| ").arg(s.port) + kBootSetUpLine))
                return output.contains(kLastLine);
        return true;
    }

    // ProgramRun::Finish says false for a process already reaped while its output was read.
    bool Ended(int deadlineMs) { return FRun.ExitCode() >= 0 || FRun.Finish(deadlineMs); }
    int ExitCode() const { return FRun.ExitCode(); }
    QString Output() { return FRun.Output(); }
    QString Home() const { return FHome.path(); }
    QString ReportPath() const { return FHome.filePath(QStringLiteral("report.json")); }
    QString StationLog() const { return FHome.filePath(QStringLiteral("data/NORVEK/ZELFWUpdate/ZELFWUpdate.log")); }
    QString LogOf(int port) const
    {
        return FHome.filePath(QStringLiteral("data/NORVEK/ZELFWUpdate/ZELFWUpdate-COM%1.log").arg(port));
    }
    // The stand-in's state once it has ended; empty when the port had none.
    QJsonObject StopStandIn(int port) { return FSims.count(port) ? FSims[port]->Stop() : QJsonObject(); }
    QString DeviceOf(int port) const { return FDevices.count(port) ? FDevices.at(port) : QString(); }

    // Fixtures end in the reverse order of their start, so that each puts back the
    // environment it found.
    void StopAll()
    {
        while (!FOwned.empty()) FOwned.pop_back();
        FSims.clear();
    }

private:
    QString Ports() const { return FHome.filePath(QStringLiteral("ports")); }

    const Case& FCase;
    QTemporaryDir FHome;
    std::vector<std::unique_ptr<zel::test::SimFixture>> FOwned;
    std::map<int, zel::test::SimFixture*> FSims;
    std::map<int, QString> FDevices;  // the pseudo-terminal behind each port
    std::vector<std::unique_ptr<zel::platform::DeviceLockHold>> FHolds;
    zel::test::ProgramRun FRun;
    qint64 FKilled = 0;
    qsizetype FScanned = 0;  // the output before this has been looked at
};

// ---- What every station run must show ---------------------------------------------------

QJsonObject EntryOf(const QJsonObject& report, int port)
{
    for (const QJsonValue& r : report[QStringLiteral("readers")].toArray())
        if (r[QStringLiteral("port")].toString() == QStringLiteral("COM%1").arg(port)) return r.toObject();
    return {};
}

// The summary's lines below a reader's row up to the next row, indentation removed.
QStringList DetailLinesOf(const QStringList& table, qsizetype row)
{
    QStringList details;
    for (qsizetype at = row + 1; at < table.size() && table[at].startsWith(QLatin1Char(' ')); ++at)
        details << table[at].trimmed();
    return details;
}

// A reader that failed with a cause: below its row the cause stands in Japanese first (an NG
// line that is not ASCII), then the report's English cause, wrapped as it may be.
void ExpectCauseInBothLanguages(const QStringList& details, const QString& cause)
{
    // indexOf matches a whole line.
    const qsizetype english = details.indexOf(QRegularExpression(
        QStringLiteral("^") + QRegularExpression::escape(cause.left(qMin<qsizetype>(cause.size(), 30))) +
        QStringLiteral(".*")));
    ASSERT_GE(english, 0) << "the cause is not under its row: " << details.join(QLatin1Char('|')).toStdString();
    bool japaneseBefore = false;
    for (qsizetype at = 0; at < english; ++at) {
        const QString& line = details[at];
        if (line.startsWith(QLatin1String("NG:")) && line.toUtf8().size() != line.size()) japaneseBefore = true;
    }
    EXPECT_TRUE(japaneseBefore) << details.join(QLatin1Char('|')).toStdString();
}

// Before the summary table every line is a worker's, marked with the port of a reader of this
// station, or the station's own opening lines (its data folder, what it updates); no line holds a second mark or a status line,
// as it would if two workers' output broke into each other. Then the table, one row per
// reader in the report's order, no line wider than 80 columns (a Japanese character counts
// two), the exit code, and the verdict last.
void ExpectStationOutput(const QString& output, const QJsonObject& report, int exitCode)
{
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QRegularExpression marked(QStringLiteral("^COM(\\d+)\\| "));
    const QRegularExpression mark(QStringLiteral("COM\\d+\\| |@@ZEL "));
    QStringList ports;
    for (const QJsonValue& r : report[QStringLiteral("readers")].toArray())
        ports << r[QStringLiteral("port")].toString();

    qsizetype at = 0;
    std::map<QString, int> linesOf;
    for (; at < lines.size() && !lines[at].startsWith(QStringLiteral("ポート")); ++at) {
        const QString& line = lines[at];
        // The station's own opening lines: its data folder, then what it updates.
        if (at == 0 && line.startsWith(QLatin1String("Data folder: "))) continue;
        if (at <= 1 && line.startsWith(QLatin1String("Station: "))) continue;
        const QRegularExpressionMatch m = marked.match(line);
        ASSERT_TRUE(m.hasMatch()) << "an unmarked line: " << line.toStdString();
        const QString port = QStringLiteral("COM") + m.captured(1);
        EXPECT_TRUE(ports.contains(port)) << line.toStdString();
        EXPECT_FALSE(mark.match(line, m.capturedEnd()).hasMatch()) << "two lines in one: " << line.toStdString();
        ++linesOf[port];
    }
    for (const QString& port : ports) EXPECT_GT(linesOf[port], 0) << port.toStdString() << " said nothing";

    ASSERT_LT(at, lines.size()) << "no summary table";
    const qsizetype exitLine = lines.indexOf(QStringLiteral("Station: exit code %1").arg(exitCode));
    ASSERT_GT(exitLine, at) << "no exit code line after the table";
    const QStringList table = lines.mid(at, exitLine - at);
    for (const QString& line : table)
        EXPECT_LE(zel::DisplayWidth(line.toStdString()), 80) << "wider than 80 columns: " << line.toStdString();
    qsizetype row = 0;
    for (qsizetype t = 1; t < table.size(); ++t) {
        if (table[t].startsWith(QLatin1Char(' ')) || table[t].startsWith(QLatin1String("No reader answered"))) continue;
        ASSERT_LT(row, ports.size()) << "an extra row: " << table[t].toStdString();
        const QJsonObject entry = report[QStringLiteral("readers")].toArray()[row++].toObject();
        const QRegularExpression expected(QStringLiteral("^%1 +%2 ")
                                              .arg(entry[QStringLiteral("port")].toString(),
                                                   QRegularExpression::escape(QString::fromStdString(zel::ResultWord(
                                                       entry[QStringLiteral("result")].toString().toStdString())))));
        EXPECT_TRUE(expected.match(table[t]).hasMatch()) << table[t].toStdString();
        const QString cause = entry[QStringLiteral("cause")].toString();
        if (entry[QStringLiteral("result")].toString() == QLatin1String("NG") && cause.startsWith(QLatin1String("NG:")))
            ExpectCauseInBothLanguages(DetailLinesOf(table, t), cause);
    }
    EXPECT_EQ(row, ports.size());
    // No colour: the output is a pipe.
    EXPECT_FALSE(output.contains(QLatin1Char('\x1b')));
    const QString verdict = lines.last();
    EXPECT_TRUE(verdict.startsWith(exitCode == 0 ? QStringLiteral("OK  ") : QStringLiteral("NG  ")))
        << verdict.toStdString();
    EXPECT_TRUE(verdict.endsWith(QStringLiteral(" 秒"))) << verdict.toStdString();
}

QString FlashCrc(const QJsonObject& state)
{
    return state[QStringLiteral("flash")][QStringLiteral("crcHex")].toString();
}

// A reader updated whole: its report entry and what its stand-in holds agree with the image
// the report names and with the carried images themselves (generatedCrc).
void ExpectUpdated(const QJsonObject& entry, const QJsonObject& state, const QString& imageCrc, int generatedCrc,
                   const QString& device)
{
    EXPECT_EQ(entry[QStringLiteral("result")].toString(), QStringLiteral("OK"))
        << entry[QStringLiteral("cause")].toString().toStdString();
    EXPECT_EQ(entry[QStringLiteral("device")].toString(), device);
    EXPECT_EQ(entry[QStringLiteral("exitCode")].toInt(-1), 0);
    EXPECT_TRUE(entry[QStringLiteral("failStage")].isNull());
    EXPECT_EQ(entry[QStringLiteral("failStep")].toString(), QString());
    EXPECT_TRUE(entry[QStringLiteral("advice")].toArray().isEmpty());
    ASSERT_FALSE(state.isEmpty()) << "no state from the stand-in";
    EXPECT_EQ(FlashCrc(state), imageCrc);
    zel::test::ExpectCarriedImagesWritten(state, generatedCrc);
    EXPECT_EQ(entry[QStringLiteral("romVersionAfter")].toString(), state[QStringLiteral("romVersion")].toString());
    EXPECT_EQ(entry[QStringLiteral("chipVersionAfter")].toString(), state[QStringLiteral("chipVersion")].toString());
    EXPECT_NE(entry[QStringLiteral("romVersionAfter")].toString(),
              entry[QStringLiteral("romVersionBefore")].toString());
}

void ExpectFaulty(const Faulty& f, const QJsonObject& entry, const QJsonObject& state, const QString& imageCrc)
{
    EXPECT_EQ(entry[QStringLiteral("result")].toString(), QLatin1String(f.result));
    EXPECT_EQ(entry[QStringLiteral("exitCode")].toInt(-1), f.exitCode);
    EXPECT_EQ(entry[QStringLiteral("failStep")].toString(), QLatin1String(f.failStep));
    if (f.failStage < 0) {
        EXPECT_TRUE(entry[QStringLiteral("failStage")].isNull());
    } else {
        EXPECT_EQ(entry[QStringLiteral("failStage")].toInt(-1), f.failStage);
    }
    EXPECT_TRUE(entry[QStringLiteral("cause")].toString().contains(f.cause))
        << entry[QStringLiteral("cause")].toString().toStdString();
    if (!f.romAfterReported) {
        EXPECT_TRUE(entry[QStringLiteral("romVersionAfter")].toString().isEmpty());
    }
    if (f.entry) f.entry(entry);
    if (!f.standIn) return;
    ASSERT_FALSE(state.isEmpty()) << "no state from the stand-in";
    f.standIn(state, imageCrc);
}

// ---- The cases ------------------------------------------------------------------------------

const std::vector<Case>& Cases()
{
    const std::vector<std::string> none;
    static const std::vector<Case> cases = {
        {"four readers, all updated",
         {{3, none}, {5, none}, {7, none}, {9, none}},
         {QStringLiteral("--ports"), QStringLiteral("3,5,7,9")},
         0,
         {},
         {}},
        {"the line of COM5 closes while programming",
         {{3, none}, {5, {"--fault-hangup-after", "400"}}, {7, none}, {9, none}},
         {QStringLiteral("--port"), QStringLiteral("3"), QStringLiteral("--port"), QStringLiteral("5"),
          QStringLiteral("--port"), QStringLiteral("7"), QStringLiteral("--port"), QStringLiteral("9")},
         1,
         {5, "NG", "program", 3, 1, QStringLiteral("hung up or is no longer available"),
          [](const QJsonObject& state, const QString& imageCrc) {
              EXPECT_NE(FlashCrc(state), imageCrc);
              EXPECT_TRUE(state[QStringLiteral("line")][QStringLiteral("hungUp")].toBool());
              EXPECT_GT(zel::test::BootCount(state, "program"), 0);
              EXPECT_EQ(zel::test::BootCount(state, "programEnd"), 0);
          }},
         {}},
        {"COM7 asks for an ID code none of the installation's fit",
         {{3, none},
          {5, none},
          {7, {"--fault-id-code-required", "--id-code1", "NOT-THE-CODE-01!", "--id-code2", "NOT-THE-CODE-02!"}},
          {9, none}},
         {QStringLiteral("--ports"), QStringLiteral("3,5,7,9")},
         1,
         {7, "NG", "id-check", 1, 1, QStringLiteral("NG: the boot program accepted neither ID code"),
          [](const QJsonObject& state, const QString& imageCrc) {
              EXPECT_NE(FlashCrc(state), imageCrc);
              const QJsonArray tried = state[QStringLiteral("idCodesTried")].toArray();
              EXPECT_FALSE(tried.isEmpty());
              for (const QJsonValue& t : tried) EXPECT_EQ(t.toString(), QStringLiteral("rejected"));
              EXPECT_EQ(zel::test::BootCount(state, "eraseBlock"), 0);
          }},
         {}},
        {"no reader on COM9",
         {{3, none}, {5, none}, {7, none}},
         {QStringLiteral("--ports"), QStringLiteral("3,5,7,9")},
         2,
         {9, "not opened", "", -1, 2, QStringLiteral("COM9: no serial device is assigned to this port"), nullptr},
         {}},
        {"the worker of COM5 is killed during its chip write",
         {{3, none}, {5, none}, {7, none}, {9, none}},
         {QStringLiteral("--ports"), QStringLiteral("3,5,7,9")},
         1,
         {5, "NG", "chip", -1, 1, QStringLiteral("NG: the reader's worker ended abnormally"),
          // The controller was written whole before the chip write began.
          [](const QJsonObject& state, const QString& imageCrc) {
              EXPECT_EQ(FlashCrc(state), imageCrc);
              EXPECT_EQ(zel::test::BootCount(state, "programEnd"), 1);
          },
          // The ROM version the worker reported after the restart stands in its entry.
          [](const QJsonObject& entry) {
              EXPECT_EQ(entry[QStringLiteral("romVersionAfter")].toString(), QStringLiteral("2.10R231 "));
              EXPECT_FALSE(entry[QStringLiteral("romVersionBefore")].toString().isEmpty());
              EXPECT_TRUE(
                  entry[QStringLiteral("advice")].toArray().first().toString().contains(QStringLiteral("RF chip")))
                  << "the advice of the step it died in";
          },
          true},
         {5, kChipWrite}},
        {"the worker of COM5 is killed while programming",
         {{3, none}, {5, none}},
         {QStringLiteral("--ports"), QStringLiteral("3,5")},
         1,
         {5, "NG", "program", -1, 1, QStringLiteral("NG: the reader's worker ended abnormally"),
          [](const QJsonObject& state, const QString& imageCrc) {
              EXPECT_NE(FlashCrc(state), imageCrc);
              EXPECT_EQ(state[QStringLiteral("mode")].toString(), QStringLiteral("boot"));
          },
          // Half-programmed: only rewrite mode reaches it now, and what it reported stands.
          [](const QJsonObject& entry) {
              const QJsonArray advice = entry[QStringLiteral("advice")].toArray();
              ASSERT_FALSE(advice.isEmpty());
              EXPECT_TRUE(advice.last().toString().contains(QStringLiteral("rewrite mode")))
                  << advice.last().toString().toStdString();
              EXPECT_EQ(entry[QStringLiteral("romVersionBefore")].toString(), QStringLiteral("2.05R231 "));
              EXPECT_EQ(entry[QStringLiteral("chipVersionBefore")].toString(), QStringLiteral("2.05CHIP "));
              EXPECT_EQ(entry[QStringLiteral("model")].toString(), QStringLiteral("KDX48    "));
          }},
         {5, QStringLiteral("初期化     : OK")}},
        {"COM4 is a second name of the device of COM3",
         {{3, none}, {5, none}},
         {QStringLiteral("--ports"), QStringLiteral("3,4,5")},
         2,
         {4, "busy", "", -1, 2, QStringLiteral("NG: COM4 is the same device as COM3 (/dev/"), nullptr,
          [](const QJsonObject& entry) {
              EXPECT_TRUE(entry[QStringLiteral("cause")].toString().endsWith(
                  entry[QStringLiteral("device")].toString() + QLatin1Char(')')))
                  << entry[QStringLiteral("cause")].toString().toStdString();
          }},
         {},
         true,
         {{4, 3}}},
    };
    return cases;
}

TEST(Station, EachReadersFaultIsItsOwnAndTheReportSaysSo)
{
    const QJsonObject schema = ReportSchema();
    ASSERT_FALSE(schema.isEmpty()) << "docs/report.schema.json not found or not JSON";
    const QTemporaryDir images;
    const int generatedCrc = zel::test::GeneratedFlashCrc(images.path());
    ASSERT_GE(generatedCrc, 0) << "the stand-in image generator gave no CRC";

    // Every station's output is read as it comes (none may stall on a full pipe), and the
    // kill waits for its step.
    std::vector<std::unique_ptr<Station>> stations;
    const auto followAll = [&] {
        bool ended = true;
        for (auto& s : stations) ended = s->Follow() && ended;
        return ended;
    };
    // A station starts once the one before it is past the boot set-up: the boot program's
    // bit-rate matching allows 100 ms for its answer, which twenty workers starting at once on
    // a small machine can miss.
    for (const Case& c : Cases()) {
        stations.push_back(std::make_unique<Station>(c));
        const std::string error = stations.back()->Start();
        ASSERT_TRUE(error.empty()) << c.what << ": " << error;
        EXPECT_TRUE(
            zel::test::WaitFor([&] { return followAll() || stations.back()->PastBootSetUp(); }, kSetUpDeadlineMs))
            << c.what << ": no reader got past the boot set-up in time";
    }
    EXPECT_TRUE(zel::test::WaitFor(followAll, kStationDeadlineMs)) << "a station did not end in time";

    for (std::size_t i = 0; i < stations.size(); ++i) {
        const Case& c = Cases()[i];
        Station& s = *stations[i];
        SCOPED_TRACE(c.what);
        if (c.kill.port != 0) {
            EXPECT_TRUE(s.Killed()) << "the worker was never killed";
        }
        ASSERT_TRUE(s.Ended(kEndDeadlineMs)) << "the station did not end\n" << s.Output().toStdString();
        const QString output = s.Output();
        EXPECT_EQ(s.ExitCode(), c.exitCode) << output.toStdString();
        // Neither a worker nor a chip updater outlives the station.
        EXPECT_TRUE(zel::test::WaitFor([&] { return !zel::test::AnyProcessWith(s.Home()); }, kEndDeadlineMs))
            << "a process of the station is still running";

        const QJsonObject report = LoadJson(s.ReportPath());
        ASSERT_FALSE(report.isEmpty()) << "no report\n" << output.toStdString();
        const QStringList problems = zel::test::SchemaProblems(schema, report);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(report[QStringLiteral("exitCode")].toInt(-1), c.exitCode);
        const std::size_t named = c.standIns.size() + (c.faulty.port != 0 && !c.faulty.standIn ? 1 : 0);
        EXPECT_EQ(static_cast<std::size_t>(report[QStringLiteral("readers")].toArray().size()), named);
        ExpectStationOutput(output, report, c.exitCode);

        const QString imageCrc = report[QStringLiteral("imageCrc")].toString();
        EXPECT_EQ(imageCrc,
                  QStringLiteral("0x") + QStringLiteral("%1").arg(generatedCrc, 4, 16, QLatin1Char('0')).toUpper());
        for (const StandIn& standIn : c.standIns) {
            SCOPED_TRACE("COM" + std::to_string(standIn.port));
            const QJsonObject entry = EntryOf(report, standIn.port);
            ASSERT_FALSE(entry.isEmpty()) << "no report entry";
            const QJsonObject state = s.StopStandIn(standIn.port);
            if (standIn.port == c.faulty.port) {
                ExpectFaulty(c.faulty, entry, state, imageCrc);
                continue;
            }
            ExpectUpdated(entry, state, imageCrc, generatedCrc, s.DeviceOf(standIn.port));
            QFile log(s.LogOf(standIn.port));
            EXPECT_TRUE(log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(kUpdated))
                << "the reader's own log " << log.fileName().toStdString() << " does not say it was updated";
            // Each worker records what it held as it ended, in its own log.
            EXPECT_EQ(zel::test::ResourcesAtExitInFile(s.LogOf(standIn.port)).size(), 1u);
        }
        if (c.faulty.port != 0 && !c.faulty.standIn)
            ExpectFaulty(c.faulty, EntryOf(report, c.faulty.port), {}, imageCrc);
    }
    while (!stations.empty()) stations.pop_back();
}

// A failed reader's entry names why it failed and the device it was on, as an updated
// reader's does, and a port without a device names none, in a station as in a single run.
TEST(Station, ReportNamesTheCauseAndDeviceOfEveryFailure)
{
    const Case c = {
        "three failures at once",
        {{3, {"--fault-id-code-required", "--id-code1", "NOT-THE-CODE-01!", "--id-code2", "NOT-THE-CODE-02!"}},
         {5, {"--fault-hangup-after", "400"}}},
        {QStringLiteral("--ports"), QStringLiteral("3,5,9")},
        1,
        {},
        {},
        false};
    Station s(c);
    const std::string error = s.Start();
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(zel::test::WaitFor([&] { return s.Follow(); }, kStationDeadlineMs)) << s.Output().toStdString();
    ASSERT_TRUE(s.Ended(kEndDeadlineMs));
    const QJsonObject report = LoadJson(s.ReportPath());
    EXPECT_NE(EntryOf(report, 3)[QStringLiteral("cause")].toString(), QString());
    EXPECT_EQ(EntryOf(report, 5)[QStringLiteral("device")].toString(), s.DeviceOf(5));
    EXPECT_EQ(EntryOf(report, 9)[QStringLiteral("device")].toString(), QString());

    // The workers started one at a time, in row order, and the station's log says when.
    QFile log(s.StationLog());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    const QRegularExpression started(
        QStringLiteral("Station: COM(\\d+) worker started, start offset (\\d+\\.\\d{3}) s, (.*)$"),
        QRegularExpression::MultilineOption);
    QList<int> order;
    QStringList gaps;
    for (auto match = started.globalMatch(QString::fromUtf8(log.readAll())); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        order << m.captured(1).toInt();
        gaps << m.captured(3);
    }
    EXPECT_EQ(order, (QList<int>{3, 5, 9}));
    ASSERT_EQ(gaps.size(), 3);
    EXPECT_EQ(gaps[0], QStringLiteral("the first worker started"));
    for (const QString& gap : gaps.mid(1))
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3} s after the previous worker's start$"))
                        .match(gap)
                        .hasMatch())
            << gap.toStdString();
}

// Under --ports all, a port whose lock a run of ours holds is that run's reader: reported busy
// with the holder, never touched, and the station ends with 2, not 0, so that a line does not
// take it for updated.
TEST(Station, AllPortsCountsAPortHeldByARunOfOurs)
{
    const Case c = {"COM5 held by a run of ours",
                    {{3, {}}, {5, {}}},
                    {QStringLiteral("--ports"), QStringLiteral("all")},
                    2,
                    {},
                    {},
                    false,
                    {},
                    {5}};
    Station s(c);
    const std::string error = s.Start();
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(zel::test::WaitFor([&] { return s.Follow(); }, kStationDeadlineMs)) << s.Output().toStdString();
    ASSERT_TRUE(s.Ended(kEndDeadlineMs));
    EXPECT_EQ(s.ExitCode(), 2) << s.Output().toStdString();
    const QJsonObject report = LoadJson(s.ReportPath());
    EXPECT_EQ(EntryOf(report, 3)[QStringLiteral("result")].toString(), QStringLiteral("OK"));
    const QJsonObject held = EntryOf(report, 5);
    EXPECT_EQ(held[QStringLiteral("result")].toString(), QStringLiteral("busy"));
    EXPECT_TRUE(held[QStringLiteral("cause")].toString().contains(QStringLiteral("(pid %1)").arg(::getpid())))
        << held[QStringLiteral("cause")].toString().toStdString();
    EXPECT_EQ(zel::test::BytesIn(s.StopStandIn(5)), 0) << "the held port's reader got bytes";
}

// ---- The schema against the writer ----------------------------------------------------------

// One change to a written document: a top-level field (reader -1) or a reader's; an undefined
// value takes the field out.
struct Mutation {
    const char* what;
    int reader;
    const char* key;
    QJsonValue value;
    const char* where;  // the pointer the problem must name
};

QJsonObject Mutated(QJsonObject document, const Mutation& m)
{
    const QString key = QLatin1String(m.key);
    if (m.reader < 0) {
        if (m.value.isUndefined())
            document.remove(key);
        else
            document[key] = m.value;
        return document;
    }
    QJsonArray readers = document[QStringLiteral("readers")].toArray();
    QJsonObject reader = readers[m.reader].toObject();
    if (m.value.isUndefined())
        reader.remove(key);
    else
        reader[key] = m.value;
    readers[m.reader] = reader;
    document[QStringLiteral("readers")] = readers;
    return document;
}

// Every way a reader's run can end fits the schema as the program writes it, and the schema
// refuses what the program never writes, naming where.
TEST(StationReport, SchemaFitsWhatTheProgramWritesAndNothingElse)
{
    const QJsonObject schema = ReportSchema();
    ASSERT_FALSE(schema.isEmpty()) << "docs/report.schema.json not found or not JSON";

    zel::RunReport ok;
    ok.port = 3;
    ok.device = "/dev/ttyUSB0";
    ok.result = zel::kResultOk;
    ok.exitCode = 0;
    ok.model = "KDX48    ";
    ok.romBefore = "2.05R231 ";
    ok.chipBefore = "2.05CHIP ";
    ok.romAfter = "2.10R231 ";
    ok.chipAfter = "2.10CHIP ";
    ok.seconds = 31.94;
    zel::RunReport failed = ok;
    failed.port = 5;
    failed.result = zel::kResultNg;
    failed.exitCode = 1;
    failed.failStage = zel::kFailProgram;
    failed.failStep = "program";
    failed.advice = zel::FailureAdvice(zel::kFailProgram);
    failed.cause = "NG: the line hung up";
    failed.romAfter.clear();
    failed.chipAfter.clear();
    zel::RunReport interrupted = failed;
    interrupted.port = 7;
    interrupted.result = zel::kResultInterrupted;
    interrupted.exitCode = 143;
    interrupted.failStage = -1;
    interrupted.failStep = "erase";
    interrupted.advice = zel::InterruptAdvice(zel::UpdateStep::Erase);
    zel::RunReport absent;
    absent.port = 255;
    absent.result = zel::kResultNotOpened;
    absent.cause = "the device does not exist";
    const QJsonObject written = QJsonDocument::fromJson(ReportDocumentJson({QStringLiteral("the carried image"),
                                                                            QStringLiteral("0x400C"),
                                                                            143,
                                                                            {ok, failed, interrupted, absent}}))
                                    .object();
    ASSERT_EQ(written[QStringLiteral("readers")].toArray().size(), 4);
    EXPECT_TRUE(zel::test::SchemaProblems(schema, written).isEmpty())
        << zel::test::SchemaProblems(schema, written).join(QLatin1Char('\n')).toStdString();
    // A run that never loaded its image names no CRC.
    const QJsonObject noImage =
        QJsonDocument::fromJson(ReportDocumentJson({QStringLiteral("broken.mot"), QString(), 1, {failed}})).object();
    EXPECT_TRUE(zel::test::SchemaProblems(schema, noImage).isEmpty())
        << zel::test::SchemaProblems(schema, noImage).join(QLatin1Char('\n')).toStdString();

    const QJsonValue out(QJsonValue::Undefined);
    const Mutation mutations[] = {
        {"another program", -1, "program", QStringLiteral("ZELCHIPFWUpdate"), "/program"},
        {"a three-part version", -1, "version", QStringLiteral("1.0.0"), "/version"},
        {"a time without its zone", -1, "written", QStringLiteral("2026-12-15T10:47:09"), "/written"},
        {"no image named", -1, "image", QString(), "/image"},
        {"an image CRC of three digits", -1, "imageCrc", QStringLiteral("0x40C"), "/imageCrc"},
        {"an image CRC in lower case", -1, "imageCrc", QStringLiteral("0x400c"), "/imageCrc"},
        {"an exit code with a fraction", -1, "exitCode", 1.5, "/exitCode"},
        {"readers as an object", -1, "readers", QJsonObject(), "/readers"},
        {"no readers", -1, "readers", out, "required readers"},
        {"a field of its own", -1, "station", QStringLiteral("line 2"), "/station"},
        {"a result word of its own", 0, "result", QStringLiteral("ok"), "/readers/0/result"},
        {"port COM0", 0, "port", QStringLiteral("COM0"), "/readers/0/port"},
        {"port COM256", 0, "port", QStringLiteral("COM256"), "/readers/0/port"},
        {"a port in lower case", 0, "port", QStringLiteral("com3"), "/readers/0/port"},
        {"a port as a number", 0, "port", 3, "/readers/0/port"},
        {"a stage as text", 1, "failStage", QStringLiteral("3"), "/readers/1/failStage"},
        {"a stage past the last", 1, "failStage", 5, "/readers/1/failStage"},
        {"a stage left out instead of null", 0, "failStage", out, "required failStage"},
        {"a step in capitals", 1, "failStep", QStringLiteral("PROGRAM"), "/readers/1/failStep"},
        {"advice that is no text", 1, "advice", QJsonArray{1}, "/readers/1/advice/0"},
        {"advice as one text", 1, "advice", QStringLiteral("power the reader off"), "/readers/1/advice"},
        {"a model longer than the reader's nine characters", 0, "model", QStringLiteral("KDX48    X"),
         "/readers/0/model"},
        {"negative seconds", 0, "seconds", -1, "/readers/0/seconds"},
        {"seconds left out", 0, "seconds", out, "required seconds"},
        {"a field the program never writes", 2, "colour", QStringLiteral("red"), "/readers/2/colour"},
        {"a device that is no text", 3, "device", QJsonValue(QJsonValue::Null), "/readers/3/device"},
    };
    for (const Mutation& m : mutations) {
        const QStringList problems = zel::test::SchemaProblems(schema, Mutated(written, m));
        EXPECT_TRUE(problems.join(QLatin1Char('\n')).contains(QLatin1String(m.where)))
            << m.what << ": " << problems.join(QLatin1Char('\n')).toStdString();
    }

    // A keyword the check does not know is a problem, never a pass.
    const QJsonObject unknown{
        {QStringLiteral("oneOf"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}}}};
    EXPECT_FALSE(zel::test::SchemaProblems(unknown, 3).isEmpty());
}

}  // namespace
