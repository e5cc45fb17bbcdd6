// The headless line mode (ZELFWUpdate --auto --watch) against reader stand-ins that are
// connected while it runs: each reader is updated once and its port then waits until it has
// gone; a reader connected at the far end of a named idle cable is found by the poll; a reader
// unplugged while programming ends NG with rewrite advice; --skip-current leaves a current
// reader alone; a silent device and a reader of another model get nothing beyond the
// detection; every finished reader is a record line (schema-valid) and a journal datagram with
// every field; a restart continues the day's file and tally; SIGTERM drains, a second one
// interrupts. Deadlines are generous: a loaded machine is slow, not wrong.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "tests/support/json_schema_subset.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/sim_state.h"
#include "tests/support/standin_ports.h"
#include "tests/support/transcript_bytes.h"
#include "updater/core/carried_versions.h"
#include "updater/core/reader_frames.h"

namespace {

using zel::test::ProgramBytes;

// A whole update of an unpaced stand-in takes seconds; these bounds are for a loaded machine.
constexpr int kUpdateDeadlineMs = 180000;
constexpr int kStartDeadlineMs = 30000;
constexpr int kEndDeadlineMs = 150000;
// 応答なし shows after 10 s of silence; gone after 3 polls 2 s apart, each waiting up to 1 s.
constexpr int kSilenceDeadlineMs = 60000;

QJsonObject LoadJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// "romBefore" → "ROM_BEFORE", as the journal names a record's field.
QString UpperSnake(const QString& name)
{
    QString out;
    for (QChar c : name) {
        if (c.isUpper() && !out.isEmpty()) out += QLatin1Char('_');
        out += c.toUpper();
    }
    return out;
}

// The fields of a datagram in the journal's native protocol.
std::map<QString, QByteArray> ParseJournalDatagram(const QByteArray& datagram)
{
    std::map<QString, QByteArray> fields;
    qsizetype at = 0;
    while (at < datagram.size()) {
        const qsizetype newline = datagram.indexOf('\n', at);
        if (newline < 0) break;
        const QByteArray head = datagram.mid(at, newline - at);
        const qsizetype equals = head.indexOf('=');
        if (equals >= 0) {
            fields[QString::fromUtf8(head.left(equals))] = head.mid(equals + 1);
            at = newline + 1;
            continue;
        }
        if (newline + 9 > datagram.size()) break;
        quint64 length = 0;
        for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(datagram[newline + 1 + i]);
        fields[QString::fromUtf8(head)] = datagram.mid(newline + 9, static_cast<qsizetype>(length));
        at = newline + 9 + static_cast<qsizetype>(length) + 1;
    }
    return fields;
}

// A datagram socket bound where the program is told the journal listens.
class JournalSocket {
public:
    explicit JournalSocket(const QString& path) : FPath(path)
    {
        FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = path.toLocal8Bit();
        std::memcpy(address.sun_path, bytes.constData(),
                    std::min<std::size_t>(bytes.size(), sizeof address.sun_path - 1));
        FBound = FFd >= 0 && ::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~JournalSocket()
    {
        if (FFd >= 0) ::close(FFd);
    }
    bool Bound() const { return FBound; }
    std::vector<QByteArray> Take()
    {
        std::vector<QByteArray> datagrams;
        QByteArray buffer(256 * 1024, '\0');
        for (ssize_t n; (n = ::recv(FFd, buffer.data(), static_cast<std::size_t>(buffer.size()), 0)) >= 0;)
            datagrams.push_back(buffer.left(n));
        return datagrams;
    }

private:
    QString FPath;
    int FFd = -1;
    bool FBound = false;
};

// One run of the headless line mode with its own data folder and journal socket.
class LineRun {
public:
    LineRun(const QString& dataHome, const QString& journal) : FDataHome(dataHome), FJournal(journal) {}

    bool Start(const QStringList& args)
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_DATA_HOME"), FDataHome);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ZEL_JOURNAL_SOCKET"), FJournal);
        env.insert(QStringLiteral("ZEL_LINE_INSTANCE"), QStringLiteral("bench1"));
        if (!FRun.Start(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")),
                        QStringList{QStringLiteral("--auto"), QStringLiteral("--watch")} + args, env,
                        {QStringLiteral("ZEL_UNATTENDED")}))
            return false;
        return FRun.WaitForOutput(QStringLiteral(" - watching "), kStartDeadlineMs);
    }
    // Started, without waiting for the line to watch (a line that must refuse to start).
    bool Launch(const QStringList& args)
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_DATA_HOME"), FDataHome);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ZEL_JOURNAL_SOCKET"), FJournal);
        return FRun.Start(zel::test::BuiltProgram(QStringLiteral("ZELFWUpdate")),
                          QStringList{QStringLiteral("--auto"), QStringLiteral("--watch")} + args, env,
                          {QStringLiteral("ZEL_UNATTENDED")});
    }
    bool WaitFor(const QString& text, int deadlineMs = kUpdateDeadlineMs)
    {
        return FRun.WaitForOutput(text, deadlineMs);
    }
    // Waits until the output holds a line matching the pattern.
    bool WaitForLine(const QString& pattern, int deadlineMs = kUpdateDeadlineMs)
    {
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < deadlineMs) {
            if (re.match(FRun.Output()).hasMatch()) return true;
            FRun.WaitForOutput(QStringLiteral("\x01never"), 200);
        }
        return re.match(FRun.Output()).hasMatch();
    }
    void Signal(int signalNumber) { FRun.Signal(signalNumber); }
    bool Finish() { return FRun.Finish(kEndDeadlineMs); }
    int ExitCode() const { return FRun.ExitCode(); }
    QString Output() { return FRun.Output(); }

    // The finished readers' records as the event lines gave them, in order.
    std::vector<QJsonObject> Finished()
    {
        std::vector<QJsonObject> records;
        static const QRegularExpression re(QStringLiteral("^\\S+Z COM\\d+ finished (\\{.*\\})$"),
                                           QRegularExpression::MultilineOption);
        for (auto it = re.globalMatch(Output()); it.hasNext();)
            records.push_back(QJsonDocument::fromJson(it.next().captured(1).toUtf8()).object());
        return records;
    }
    int Count(const QString& pattern)
    {
        int n = 0;
        for (auto it = QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(Output());
             it.hasNext(); it.next())
            ++n;
        return n;
    }

private:
    QString FDataHome;
    QString FJournal;
    zel::test::ProgramRun FRun;
};

QString RecordsFile(const QString& dataHome)
{
    // Today's UTC file: the data folder is the one programs pick below XDG_DATA_HOME.
    const QString name = QStringLiteral("ZELFWUpdate-%1.jsonl").arg(QDate::currentDate().toString(Qt::ISODate));
    QDirIterator it(dataHome, {QStringLiteral("ZELFWUpdate-*.jsonl")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("/records/"))) return path;
    }
    return dataHome + QStringLiteral("/missing/") + name;
}

std::vector<QJsonObject> RecordLines(const QString& path)
{
    std::vector<QJsonObject> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
    return lines;
}

QString Port(int com)
{
    return QStringLiteral("COM%1").arg(com);
}

QByteArray DetectionFrame()
{
    const zel::reader::Bytes frame = zel::reader::DousaModeSetFrame(0, 0, 8, 0);
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

// Whether the program-mode frame's head (STX, 0, its letter, its length) is among the bytes.
bool HoldsProgramModeFrame(const QByteArray& bytes)
{
    const std::optional<zel::reader::Bytes> frame = zel::reader::ProgramModeFrame("000000000");
    const QByteArray head(reinterpret_cast<const char*>(frame->data()), 4);
    return bytes.contains(head);
}

class LineMode : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        FJournal = std::make_unique<JournalSocket>(FTemp.path() + QStringLiteral("/journal.socket"));
        ASSERT_TRUE(FJournal->Bound());
    }
    QString DataHome() const { return FTemp.path() + QStringLiteral("/data"); }
    QString JournalPath() const { return FTemp.path() + QStringLiteral("/journal.socket"); }
    QString Path(const QString& name) const { return FTemp.path() + QLatin1Char('/') + name; }

    zel::test::StandInPorts FPorts;
    QTemporaryDir FTemp;
    std::unique_ptr<JournalSocket> FJournal;
};

// Readers connected one by one while the line runs (every port): each good one is updated
// once and stays updated while it is still connected; a silent device gets the detection
// frame only and shows 応答なし; a reader of another model is detected, never written; each
// finished reader is one record line that fits the schema and one journal datagram that
// carries every field; the report lists them in start order; removal makes them gone.
TEST_F(LineMode, ReadersConnectedWhileRunningAreEachUpdatedOnce)
{
    LineRun line(DataHome(), JournalPath());
    ASSERT_TRUE(line.Start({QStringLiteral("--report"), Path(QStringLiteral("report.json"))}))
        << line.Output().toStdString();

    const int first = FPorts.Start({QStringLiteral("--transcript"), Path(QStringLiteral("first.txt"))});
    ASSERT_GT(first, 0) << FPorts.LastError().toStdString();
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 finished ").arg(Port(first)))) << line.Output().toStdString();
    const int silent = FPorts.Start(
        {QStringLiteral("--fault-silent"), QStringLiteral("--transcript"), Path(QStringLiteral("silent.txt"))});
    ASSERT_GT(silent, 0);
    const int other = FPorts.Start(
        {QStringLiteral("--fault-other-model"), QStringLiteral("--transcript"), Path(QStringLiteral("other.txt"))});
    ASSERT_GT(other, 0);
    const int second = FPorts.Start();
    ASSERT_GT(second, 0);
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 finished ").arg(Port(other)))) << line.Output().toStdString();
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 finished ").arg(Port(second)))) << line.Output().toStdString();
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 silent 応答なし").arg(Port(silent)), kSilenceDeadlineMs))
        << line.Output().toStdString();

    // Unplugged: each row is gone, and the state shows what reached each reader.
    std::map<int, QJsonObject> states;
    for (int com : {first, silent, other, second}) {
        states[com] = FPorts.Stop(com);
        ASSERT_FALSE(states[com].isEmpty()) << FPorts.LastError().toStdString();
    }
    for (int com : {first, other, second})
        EXPECT_TRUE(line.WaitForLine(QStringLiteral(" %1 gone$").arg(Port(com)), kSilenceDeadlineMs)) << com;
    line.Signal(SIGTERM);
    ASSERT_TRUE(line.Finish());
    EXPECT_EQ(line.ExitCode(), 0) << line.Output().toStdString();
    const QString output = line.Output();

    // Updated once each: one start, one program-mode entry, the new versions.
    for (int com : {first, second}) {
        EXPECT_EQ(line.Count(QStringLiteral(" %1 started$").arg(Port(com))), 1) << output.toStdString();
        EXPECT_EQ(zel::test::ReaderCount(states[com], "EnterProgramMode"), 1) << com;
        EXPECT_EQ(states[com][QStringLiteral("romVersion")].toString().toStdString(), zel::CarriedVersions().rom);
    }
    // The first reader was polled after its run (it stayed connected while the others ran):
    // more detection frames than its run's own, and still not a second run.
    EXPECT_GT(zel::test::ReaderCount(states[first], "DousaModeSet"), 2);
    // Nothing beyond the detection frame reached the silent device, and it was never started.
    const QByteArray silentBytes = ProgramBytes(Path(QStringLiteral("silent.txt")));
    ASSERT_FALSE(silentBytes.isEmpty());
    EXPECT_EQ(
        QString::fromLatin1(silentBytes.toHex()).replace(QString::fromLatin1(DetectionFrame().toHex()), QString()),
        QString())
        << silentBytes.toHex().toStdString();
    EXPECT_EQ(line.Count(QStringLiteral(" %1 started").arg(Port(silent))), 0);
    // The other model was detected and left: no program mode, no boot mode.
    EXPECT_EQ(zel::test::ReaderCount(states[other], "EnterProgramMode"), 0);
    EXPECT_FALSE(HoldsProgramModeFrame(ProgramBytes(Path(QStringLiteral("other.txt")))));
    EXPECT_EQ(states[other][QStringLiteral("bootEntries")].toString(QStringLiteral("0")), QStringLiteral("0"));
    EXPECT_EQ(states[other][QStringLiteral("bootEntries")].toInt(0), 0);

    // The records: the event lines, the file and the journal say the same, in start order.
    const std::vector<QJsonObject> finished = line.Finished();
    ASSERT_EQ(finished.size(), 3u) << output.toStdString();
    const std::vector<int> order = {first, other, second};
    const std::vector<QString> results = {QStringLiteral("OK"), QStringLiteral("no reader"), QStringLiteral("OK")};
    const std::vector<QJsonObject> lines = RecordLines(RecordsFile(DataHome()));
    ASSERT_EQ(lines.size(), 3u);
    const QJsonObject schema = LoadJson(zel::test::SourceFile(QStringLiteral("docs/record.schema.json")));
    ASSERT_FALSE(schema.isEmpty());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(finished[i], lines[i]) << i;
        EXPECT_EQ(lines[i][QStringLiteral("port")].toString(), Port(order[i])) << i;
        EXPECT_EQ(lines[i][QStringLiteral("result")].toString(), results[i]) << i;
        EXPECT_EQ(lines[i][QStringLiteral("station")].toString(), QStringLiteral("bench1"));
        EXPECT_TRUE(lines[i].contains(QStringLiteral("label")) && lines[i][QStringLiteral("label")].isNull());
        for (const char* key : {"program", "version", "image", "imageCrc", "host", "slot", "start", "end"})
            EXPECT_TRUE(lines[i].contains(QLatin1String(key))) << key;
        EXPECT_EQ(zel::test::SchemaProblems(schema, lines[i]), QStringList()) << i;
    }
    EXPECT_EQ(lines[1][QStringLiteral("model")].toString().trimmed(), QStringLiteral("KDX40"));

    const std::vector<QByteArray> datagrams = FJournal->Take();
    ASSERT_EQ(datagrams.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::map<QString, QByteArray> fields = ParseJournalDatagram(datagrams[i]);
        EXPECT_EQ(fields.count(QStringLiteral("MESSAGE")), 1u);
        EXPECT_EQ(fields.at(QStringLiteral("MESSAGE_ID")), QByteArray("d6886315156d4bc9ac9e9d581e7ceb3a"));
        EXPECT_EQ(fields.at(QStringLiteral("PRIORITY")), i == 1 ? QByteArray("4") : QByteArray("6"));
        EXPECT_EQ(fields.count(QStringLiteral("SYSLOG_IDENTIFIER")), 1u);
        for (auto it = lines[i].begin(); it != lines[i].end(); ++it) {
            if (it.value().isNull()) continue;
            if (it.value().isObject()) {
                const QJsonObject inner = it.value().toObject();
                for (auto in = inner.begin(); in != inner.end(); ++in) {
                    const QString key =
                        QStringLiteral("ZEL_") + UpperSnake(it.key()) + QLatin1Char('_') + UpperSnake(in.key());
                    if (!in.value().isNull()) {
                        EXPECT_EQ(fields.count(key), 1u) << key.toStdString();
                    }
                }
                continue;
            }
            const QString key = QStringLiteral("ZEL_") + UpperSnake(it.key());
            EXPECT_EQ(fields.count(key), 1u) << key.toStdString();
            if (it.value().isString() && fields.count(key) == 1) {
                EXPECT_EQ(fields.at(key), it.value().toString().toUtf8()) << key.toStdString();
            }
        }
    }

    const QJsonObject report = LoadJson(Path(QStringLiteral("report.json")));
    const QJsonArray readers = report[QStringLiteral("readers")].toArray();
    ASSERT_EQ(readers.size(), 3);
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_EQ(readers[i][QStringLiteral("port")].toVariant().toString().remove(QStringLiteral("COM")).toInt(),
                  order[std::size_t(i)]);
    EXPECT_EQ(report[QStringLiteral("exitCode")].toInt(), 0);
    EXPECT_TRUE(output.contains(QStringLiteral(" - tally OK 2 / NG 0 / 最新 0 / 対応外 1"))) << output.toStdString();
}

// A cable stays on a named port; the reader at its far end is connected later: the 2 s poll
// finds it and it is updated; disconnected again, three silent polls make it gone; connected
// once more, it is a new reader of that port.
TEST_F(LineMode, PollFindsAReaderConnectedToAnIdleNamedPort)
{
    const int com = FPorts.Start({QStringLiteral("--disconnected")});
    ASSERT_GT(com, 0) << FPorts.LastError().toStdString();
    LineRun line(DataHome(), JournalPath());
    ASSERT_TRUE(line.Start({QStringLiteral("--ports"), QString::number(com)})) << line.Output().toStdString();
    ASSERT_TRUE(FPorts.Signal(com, SIGUSR1));  // connected
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 finished ").arg(Port(com)))) << line.Output().toStdString();
    ASSERT_TRUE(FPorts.Signal(com, SIGUSR1));  // disconnected
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 gone$").arg(Port(com)), kSilenceDeadlineMs))
        << line.Output().toStdString();
    ASSERT_TRUE(FPorts.Signal(com, SIGUSR1));  // the next reader on the same cable
    ASSERT_TRUE(line.WaitForLine(QStringLiteral("(?s) %1 gone$.* %1 finished ").arg(Port(com))))
        << line.Output().toStdString();
    const QJsonObject state = FPorts.Stop(com);
    line.Signal(SIGTERM);
    ASSERT_TRUE(line.Finish());
    EXPECT_EQ(line.ExitCode(), 0) << line.Output().toStdString();
    const std::vector<QJsonObject> finished = line.Finished();
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[0][QStringLiteral("result")].toString(), QStringLiteral("OK"));
    // The second connection is the same (stand-in) reader, already updated.
    EXPECT_EQ(finished[1][QStringLiteral("romVersionBefore")].toString().toStdString(), zel::CarriedVersions().rom);
    const QJsonObject wire = state[QStringLiteral("line")].toObject();
    EXPECT_GT(wire[QStringLiteral("bytesWhileDisconnected")].toInt(), 0);
    EXPECT_EQ(wire[QStringLiteral("connects")].toInt(), 2);
    // The link's creation and the first byte, as the stand-in timed them.
    EXPECT_GT(wire[QStringLiteral("linkCreatedEpochMs")].toDouble(), 0);
    EXPECT_GE(wire[QStringLiteral("firstByteEpochMs")].toDouble(),
              wire[QStringLiteral("linkCreatedEpochMs")].toDouble());
    // No 応答なし for a cable that was there at start: only a device that appeared shows it.
    EXPECT_EQ(line.Count(QStringLiteral(" silent ")), 0);
}

// A line given an image that does not load takes no reader at all: it says what to fix and
// ends 1 before it watches, and a reader already connected receives not one byte.
TEST_F(LineMode, BadImageTakesNoReader)
{
    const int com = FPorts.Start();
    ASSERT_GT(com, 0) << FPorts.LastError().toStdString();
    QFile bad(Path(QStringLiteral("bad.mot")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("S00600004844521B\r\nnot an image\r\n");
    bad.close();
    LineRun line(DataHome(), JournalPath());
    ASSERT_TRUE(line.Launch({QStringLiteral("--image"), bad.fileName()}));
    ASSERT_TRUE(line.Finish()) << line.Output().toStdString();
    EXPECT_EQ(line.ExitCode(), 1) << line.Output().toStdString();
    EXPECT_TRUE(line.Output().contains(QStringLiteral("NG: the line was not started"))) << line.Output().toStdString();
    EXPECT_FALSE(line.Output().contains(QStringLiteral(" - watching "))) << line.Output().toStdString();
    const QJsonObject state = FPorts.Stop(com);
    ASSERT_FALSE(state.isEmpty()) << FPorts.LastError().toStdString();
    EXPECT_EQ(state[QStringLiteral("line")].toObject()[QStringLiteral("firstByteEpochMs")].toDouble(), 0.0)
        << "a byte reached the reader";
}

// Readers plugged in one after another under the same COM name (an adapter unplugged and
// plugged in again gets a new device node): each is a new presence and is updated, not refused
// as another device than the name stood for before.
TEST_F(LineMode, NextReaderUnderTheSameNameIsTakenToo)
{
    LineRun line(DataHome(), JournalPath());
    ASSERT_TRUE(line.Start({})) << line.Output().toStdString();
    const int com = FPorts.Start();
    ASSERT_GT(com, 0) << FPorts.LastError().toStdString();
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 finished ").arg(Port(com)))) << line.Output().toStdString();
    FPorts.Stop(com);
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 gone$").arg(Port(com)), kSilenceDeadlineMs))
        << line.Output().toStdString();
    // The first free number again: the same name, another pseudo-terminal behind it.
    ASSERT_EQ(FPorts.Start(), com) << FPorts.LastError().toStdString();
    ASSERT_TRUE(line.WaitForLine(QStringLiteral("(?s) %1 gone$.* %1 finished ").arg(Port(com))))
        << line.Output().toStdString();
    FPorts.Stop(com);
    line.Signal(SIGTERM);
    ASSERT_TRUE(line.Finish());
    EXPECT_EQ(line.ExitCode(), 0) << line.Output().toStdString();
    const std::vector<QJsonObject> finished = line.Finished();
    ASSERT_EQ(finished.size(), 2u);
    for (const QJsonObject& record : finished)
        EXPECT_EQ(record[QStringLiteral("result")].toString(), QStringLiteral("OK")) << line.Output().toStdString();
}

// A reader unplugged (its line hung up) while programming ends NG at its step with the advice
// to rewrite; its row is gone with the device; the line ends 1.
TEST_F(LineMode, UnpluggedWhileProgrammingEndsNgWithRewriteAdvice)
{
    LineRun line(DataHome(), JournalPath());
    ASSERT_TRUE(line.Start({})) << line.Output().toStdString();
    const int com = FPorts.Start({QStringLiteral("--fault-hangup-after"), QStringLiteral("400")});
    ASSERT_GT(com, 0);
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 finished ").arg(Port(com)))) << line.Output().toStdString();
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 gone$").arg(Port(com)), kSilenceDeadlineMs))
        << line.Output().toStdString();
    line.Signal(SIGTERM);
    ASSERT_TRUE(line.Finish());
    EXPECT_EQ(line.ExitCode(), 1) << line.Output().toStdString();
    const std::vector<QJsonObject> finished = line.Finished();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0][QStringLiteral("result")].toString(), QStringLiteral("NG"));
    EXPECT_EQ(finished[0][QStringLiteral("failStep")].toString(), QStringLiteral("program"));
    const QString advice = QJsonDocument(finished[0][QStringLiteral("advice")].toArray()).toJson();
    EXPECT_TRUE(advice.contains(QStringLiteral("boot --auto"))) << advice.toStdString();
    EXPECT_TRUE(line.Output().contains(QStringLiteral(" - tally OK 0 / NG 1 / 最新 0 / 対応外 0")));
}

// With --skip-current a reader that already has the declared versions is reported current and
// gets no program-mode byte.
TEST_F(LineMode, SkipCurrentLeavesACurrentReaderAlone)
{
    LineRun line(DataHome(), JournalPath());
    ASSERT_TRUE(line.Start({QStringLiteral("--skip-current")})) << line.Output().toStdString();
    const zel::FirmwareVersions carried = zel::CarriedVersions();
    const int com = FPorts.Start({QStringLiteral("--rom-version"), QString::fromStdString(carried.rom),
                                  QStringLiteral("--chip-version"), QString::fromStdString(carried.chip),
                                  QStringLiteral("--transcript"), Path(QStringLiteral("current.txt"))});
    ASSERT_GT(com, 0);
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 finished ").arg(Port(com)))) << line.Output().toStdString();
    const QJsonObject state = FPorts.Stop(com);
    line.Signal(SIGTERM);
    ASSERT_TRUE(line.Finish());
    EXPECT_EQ(line.ExitCode(), 0) << line.Output().toStdString();
    const std::vector<QJsonObject> finished = line.Finished();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0][QStringLiteral("result")].toString(), QStringLiteral("current"));
    EXPECT_EQ(zel::test::ReaderCount(state, "EnterProgramMode"), 0);
    const QByteArray sent = ProgramBytes(Path(QStringLiteral("current.txt")));
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_FALSE(HoldsProgramModeFrame(sent));
    EXPECT_TRUE(line.Output().contains(QStringLiteral(" - tally OK 0 / NG 0 / 最新 1 / 対応外 0")));
}

// A second run on the same day appends to the same file and its tally goes on from the first's.
TEST_F(LineMode, RestartContinuesTheDaysFileAndTally)
{
    for (int run = 1; run <= 2; ++run) {
        LineRun line(DataHome(), JournalPath());
        ASSERT_TRUE(line.Start({})) << line.Output().toStdString();
        const int com = FPorts.Start();
        ASSERT_GT(com, 0);
        ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 finished ").arg(Port(com)))) << line.Output().toStdString();
        line.Signal(SIGUSR1);
        ASSERT_TRUE(line.WaitForLine(QStringLiteral(" - tally OK %1 / NG 0").arg(run))) << line.Output().toStdString();
        FPorts.Stop(com);
        line.Signal(SIGTERM);
        ASSERT_TRUE(line.Finish());
        EXPECT_EQ(line.ExitCode(), 0);
        EXPECT_EQ(RecordLines(RecordsFile(DataHome())).size(), static_cast<std::size_t>(run));
    }
}

// SIGTERM while a reader is being written: no new reader is taken, the running update ends
// OK, exit 0. A second signal interrupts: exit 128 + N.
TEST_F(LineMode, SigtermDrainsASecondSignalInterrupts)
{
    struct Case {
        const char* name;
        int signalCount;
        int exitCode;
        const char* result;
    };
    for (const Case& c : {Case{"drain", 1, 0, "OK"}, Case{"interrupt", 2, 128 + SIGTERM, "interrupted"}}) {
        SCOPED_TRACE(c.name);
        LineRun line(DataHome() + QLatin1String(c.name), JournalPath());
        ASSERT_TRUE(line.Start({})) << line.Output().toStdString();
        // Paced at the line rate, programming takes long enough to be caught in the middle.
        const int com = FPorts.Start({QStringLiteral("--pace")});
        ASSERT_GT(com, 0);
        ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 step program$").arg(Port(com))))
            << line.Output().toStdString();
        line.Signal(SIGTERM);
        ASSERT_TRUE(line.WaitForLine(QStringLiteral(" - draining 1 running$"))) << line.Output().toStdString();
        // A reader connected while draining is not taken.
        const int late = FPorts.Start();
        ASSERT_GT(late, 0);
        if (c.signalCount == 2) line.Signal(SIGTERM);
        ASSERT_TRUE(line.Finish());
        EXPECT_EQ(line.ExitCode(), c.exitCode) << line.Output().toStdString();
        const std::vector<QJsonObject> finished = line.Finished();
        ASSERT_EQ(finished.size(), 1u) << line.Output().toStdString();
        EXPECT_EQ(finished[0][QStringLiteral("result")].toString(), QLatin1String(c.result));
        EXPECT_EQ(line.Count(QStringLiteral(" %1 started").arg(Port(late))), 0);
        FPorts.Stop(com);
        FPorts.Stop(late);
    }
}

}  // namespace
