// The headless line's records when the world around them misbehaves, against reader stand-ins:
// another process holding the day's file's lock stalls nothing (readers are taken, SIGUSR1 and
// SIGTERM answered) and the records go in, in order, once it lets go, or are said lost one by
// one, end the line with 3 and are written by the next start; a FIFO, a folder or a link at the
// file's name is said for each record and ends the line with 3; a journal that stopped reading
// holds nothing up; a line killed with SIGKILL while programming leaves its work in the data
// folder, where a second line running beside it never takes it and the next start makes it a
// recovered record. Deadlines are generous: a loaded machine is slow, not wrong.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <map>
#include <vector>

#include "tests/support/full_journal.h"
#include "tests/support/journal_entry.h"
#include "tests/support/journal_listener.h"
#include "tests/support/json_schema_subset.h"
#include "tests/support/line_process.h"
#include "tests/support/paths.h"
#include "tests/support/qt_core_application.h"
#include "tests/support/standin_ports.h"

namespace {

using zel::test::LineProcess;

// A whole update of an unpaced stand-in takes seconds; these bounds are for a loaded machine.
constexpr int kUpdateDeadlineMs = 180000;
constexpr int kEndDeadlineMs = 150000;
constexpr int kEventDeadlineMs = 60000;

QString Port(int com)
{
    return QStringLiteral("COM%1").arg(com);
}

QJsonObject Schema()
{
    QFile file(zel::test::SourceFile(QStringLiteral("docs/record.schema.json")));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// The lock of the day's records file (and of the next day's, for a test that runs past
// midnight UTC), held as a collector or a script's flock holds it. flock's locks belong to the
// open file, so the line, a process of its own, finds them held.
class HeldRecordsLock {
public:
    explicit HeldRecordsLock(const LineProcess& line)
    {
        QDir().mkpath(QFileInfo(line.RecordsFile()).path());
        for (int day : {0, 1}) {
            const int fd = ::open(QFile::encodeName(line.RecordsFile(day)).constData(),
                                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) FFds.push_back(fd);
        }
    }
    ~HeldRecordsLock() { Release(); }
    bool Held() const { return FFds.size() == 2; }
    void Release()
    {
        for (int fd : FFds) ::close(fd);
        FFds.clear();
    }

private:
    std::vector<int> FFds;
};

class LineRecords : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FTemp.isValid()); }
    QString DataHome(const QString& name = QStringLiteral("data")) const { return FTemp.filePath(name); }
    QString Journal() const { return FTemp.filePath(QStringLiteral("journal.socket")); }

    zel::test::StandInPorts FPorts;
    QTemporaryDir FTemp;
};

// Held while two readers finish: both are taken and updated, the tally answers SIGUSR1 with
// the records waiting, and once the lock is let go both go in, in the order they finished.
TEST_F(LineRecords, ALockHeldOnTheDaysFileStallsNothingAndTheRecordsFollowInOrder)
{
    LineProcess line(DataHome(), Journal());
    HeldRecordsLock lock(line);
    ASSERT_TRUE(lock.Held());
    ASSERT_TRUE(line.Start()) << line.Output().toStdString();

    const int first = FPorts.Start();
    ASSERT_GT(first, 0) << FPorts.LastError().toStdString();
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 finished ").arg(Port(first)), kUpdateDeadlineMs))
        << line.Output().toStdString();
    line.Signal(SIGUSR1);
    ASSERT_TRUE(
        line.WaitForLine(QStringLiteral(" - tally OK 1 / NG 0 / 最新 0 / 対応外 0 / 記録待ち 1$"), kEventDeadlineMs))
        << line.Output().toStdString();
    const int second = FPorts.Start();
    ASSERT_GT(second, 0);
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 finished ").arg(Port(second)), kUpdateDeadlineMs))
        << line.Output().toStdString();
    line.Signal(SIGUSR1);
    ASSERT_TRUE(
        line.WaitForLine(QStringLiteral(" - tally OK 2 / NG 0 / 最新 0 / 対応外 0 / 記録待ち 2$"), kEventDeadlineMs))
        << line.Output().toStdString();
    EXPECT_TRUE(line.Records().empty()) << "written past the lock";
    EXPECT_EQ(line.Count(QStringLiteral("^Records wait: .*locked by another process")), 1)
        << "said once while it lasts";

    lock.Release();
    ASSERT_TRUE(
        line.WaitForLine(QStringLiteral("^Records: the 2 waiting record\\(s\\) are written$"), kEventDeadlineMs))
        << line.Output().toStdString();
    const std::vector<QJsonObject> finished = line.Events(QStringLiteral("finished"));
    const std::vector<QJsonObject> records = line.Records();
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(finished.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(records[i], finished[i]) << i;
        EXPECT_FALSE(records[i].value(QStringLiteral("recovered")).toBool(true));
    }
    EXPECT_EQ(records[0].value(QStringLiteral("port")).toString(), Port(first));
    EXPECT_EQ(records[1].value(QStringLiteral("port")).toString(), Port(second));

    line.Signal(SIGTERM);
    ASSERT_TRUE(line.Finish(kEndDeadlineMs));
    EXPECT_EQ(line.ExitCode(), 0) << line.Output().toStdString();
    EXPECT_TRUE(line.Output().contains(QStringLiteral(" - tally OK 2 / NG 0 / 最新 0 / 対応外 0\n")))
        << line.Output().toStdString();
    EXPECT_TRUE(line.PendingFolders().isEmpty()) << line.PendingFolders().join(' ').toStdString();
}

// Never let go: SIGTERM still drains and ends the line, with 3 and a line for each record it
// could not write; the next start, with the lock gone, writes them (recovered) and its tally
// read back from the file is the one the first line counted.
TEST_F(LineRecords, ALockNeverLetGoEndsWithThreeAndTheNextStartWritesTheRecords)
{
    LineProcess line(DataHome(), Journal());
    auto lock = std::make_unique<HeldRecordsLock>(line);
    ASSERT_TRUE(lock->Held());
    ASSERT_TRUE(line.Start()) << line.Output().toStdString();
    const int first = FPorts.Start();
    const int second = FPorts.Start();
    ASSERT_GT(second, 0) << FPorts.LastError().toStdString();
    for (int com : {first, second})
        ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 finished ").arg(Port(com)), kUpdateDeadlineMs))
            << line.Output().toStdString();
    line.Signal(SIGTERM);
    ASSERT_TRUE(line.Finish(kEndDeadlineMs)) << line.Output().toStdString();
    EXPECT_EQ(line.ExitCode(), 3) << line.Output().toStdString();
    for (int com : {first, second}) {
        EXPECT_EQ(line.Count(QStringLiteral("^NG: record lost: %1 \\(/dev/\\S+\\) is not in the records file: it was "
                                            "still not written when the line ended .*next start$")
                                 .arg(Port(com))),
                  1)
            << line.Output().toStdString();
        EXPECT_EQ(line.Count(QStringLiteral("^NG: %1（.*次回の起動時に書き込みます$").arg(Port(com))), 1);
    }
    EXPECT_TRUE(line.Output().contains(QStringLiteral(" - tally OK 2 / NG 0 / 最新 0 / 対応外 0 / 記録できず 2\n")))
        << line.Output().toStdString();
    EXPECT_TRUE(line.Records().empty());
    const std::vector<QJsonObject> finished = line.Events(QStringLiteral("finished"));
    ASSERT_EQ(finished.size(), 2u);

    lock.reset();
    // Watching a port nothing is on: the readers still connected are not taken again.
    LineProcess next(DataHome(), Journal());
    ASSERT_TRUE(next.Start({QStringLiteral("--ports"), QStringLiteral("250")})) << next.Output().toStdString();
    const std::vector<QJsonObject> recovered = next.Events(QStringLiteral("recovered"));
    ASSERT_EQ(recovered.size(), 2u) << next.Output().toStdString();
    const std::vector<QJsonObject> records = next.Records();
    ASSERT_EQ(records.size(), 2u);
    const QJsonObject schema = Schema();
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(records[i], recovered[i]);
        EXPECT_TRUE(records[i].value(QStringLiteral("recovered")).toBool());
        QJsonObject asFinished = records[i];
        asFinished[QStringLiteral("recovered")] = false;
        EXPECT_EQ(asFinished, finished[i]) << "the record the first line made, in its order";
        EXPECT_EQ(zel::test::SchemaProblems(schema, records[i]), QStringList());
    }
    next.Signal(SIGUSR1);
    ASSERT_TRUE(next.WaitForLine(QStringLiteral(" - tally OK 2 / NG 0 / 最新 0 / 対応外 0$"), kEventDeadlineMs))
        << next.Output().toStdString();
    next.Signal(SIGTERM);
    ASSERT_TRUE(next.Finish(kEndDeadlineMs));
    EXPECT_EQ(next.ExitCode(), 0) << next.Output().toStdString();
    EXPECT_TRUE(next.PendingFolders().isEmpty()) << next.PendingFolders().join(' ').toStdString();
}

// Something else at the day's file's name: each record is said when it is held back, kept and
// tried again; at the end each is said lost and the line ends with 3; what stands there is left
// as it was.
TEST_F(LineRecords, ARecordsFileThatIsNoFileIsSaidForEachRecordAndEndsWithThree)
{
    struct Case {
        const char* what;
        int readers;
        std::function<bool(const QString&)> make;
        std::function<bool(const QString&)> untouched;
    };
    const QString target = FTemp.filePath(QStringLiteral("elsewhere.jsonl"));
    const Case cases[] = {
        {"a FIFO", 1, [](const QString& day) { return ::mkfifo(QFile::encodeName(day).constData(), 0640) == 0; },
         [](const QString& day) {
             struct stat st {};
             return ::lstat(QFile::encodeName(day).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
         }},
        {"a folder", 2, [](const QString& day) { return QDir().mkpath(day); },
         [](const QString& day) { return QFileInfo(day).isDir() && QDir(day).isEmpty(); }},
        {"a link", 1,
         [&target](const QString& day) { return QFile(target).open(QIODevice::WriteOnly) && QFile::link(target, day); },
         [&target](const QString&) { return QFileInfo(target).size() == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineProcess line(DataHome(QString::fromLatin1(c.what).replace(' ', '-')), Journal());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(line.RecordsFile()).path()));
        for (int day : {0, 1}) ASSERT_TRUE(c.make(line.RecordsFile(day)));
        ASSERT_TRUE(line.Start()) << line.Output().toStdString();
        std::vector<int> coms;
        for (int i = 0; i < c.readers; ++i) coms.push_back(FPorts.Start());
        for (int com : coms) {
            ASSERT_GT(com, 0) << FPorts.LastError().toStdString();
            ASSERT_TRUE(line.WaitForLine(QStringLiteral("^NG: the record of %1 .*kept and tried again").arg(Port(com)),
                                         kUpdateDeadlineMs))
                << line.Output().toStdString();
        }
        line.Signal(SIGTERM);
        ASSERT_TRUE(line.Finish(kEndDeadlineMs));
        EXPECT_EQ(line.ExitCode(), 3) << line.Output().toStdString();
        for (int com : coms) {
            EXPECT_EQ(line.Count(QStringLiteral("^NG: the record of %1 ").arg(Port(com))), 1) << "said once";
            EXPECT_EQ(line.Count(QStringLiteral("^NG: record lost: %1 ").arg(Port(com))), 1)
                << line.Output().toStdString();
        }
        EXPECT_EQ(line.Events(QStringLiteral("finished")).size(), coms.size());
        EXPECT_TRUE(line.Output().contains(QStringLiteral(" / 記録できず %1\n").arg(coms.size())));
        EXPECT_TRUE(c.untouched(line.RecordsFile()));
        for (int com : coms) FPorts.Stop(com);
    }
}

// A journal socket whose queue is full (nobody reads it): the record still goes into the file,
// the line answers its signals, and the drop is said in the log file; the file holds the record,
// so nothing is lost and the line ends with 0.
TEST_F(LineRecords, AJournalThatStoppedReadingHoldsNothingUp)
{
    const zel::test::FullJournal journal(Journal());
    ASSERT_TRUE(journal.Full()) << journal.Queued() << " queued";
    LineProcess line(DataHome(), Journal());
    ASSERT_TRUE(line.Start()) << line.Output().toStdString();
    const int com = FPorts.Start();
    ASSERT_GT(com, 0);
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" %1 finished ").arg(Port(com)), kUpdateDeadlineMs))
        << line.Output().toStdString();
    line.Signal(SIGUSR1);
    ASSERT_TRUE(line.WaitForLine(QStringLiteral(" - tally OK 1 / NG 0 / 最新 0 / 対応外 0$"), kEventDeadlineMs));
    ASSERT_EQ(line.Records().size(), 1u);
    EXPECT_EQ(line.Records()[0].value(QStringLiteral("port")).toString(), Port(com));
    line.Signal(SIGTERM);
    ASSERT_TRUE(line.Finish(kEndDeadlineMs));
    EXPECT_EQ(line.ExitCode(), 0) << line.Output().toStdString();
    EXPECT_TRUE(
        line.Log().contains(QStringLiteral("Journal: the entry of %1 ").arg(Port(com)) + QStringLiteral("(/dev/")))
        << line.Log().toStdString();
    EXPECT_TRUE(line.Log().contains(QStringLiteral("(1 dropped so far)")));
}

// Killed while programming: its worker's report and the run's marker stay in the data folder. A
// second line started beside the first while it runs leaves them alone; the next start makes
// them a record marked recovered (interrupted, with the rewrite advice), sends its journal entry,
// leaves the reader in boot mode to a person, and clears the folder.
TEST_F(LineRecords, ALineKilledWhileProgrammingIsRecoveredByTheNextStartOnly)
{
    zel::test::JournalListener journal(Journal());
    ASSERT_TRUE(journal.Bound());
    LineProcess first(DataHome(), Journal());
    ASSERT_TRUE(first.Start()) << first.Output().toStdString();
    // Paced at the line rate, programming takes long enough to be caught in the middle.
    const int com = FPorts.Start({QStringLiteral("--pace")});
    ASSERT_GT(com, 0);
    ASSERT_TRUE(first.WaitForLine(QStringLiteral(" %1 step program$").arg(Port(com)), kUpdateDeadlineMs))
        << first.Output().toStdString();

    LineProcess beside(DataHome(), Journal());
    ASSERT_TRUE(beside.Start({QStringLiteral("--ports"), QStringLiteral("250")})) << beside.Output().toStdString();
    EXPECT_EQ(beside.PendingFolders().size(), 2) << "one folder for each running line";
    beside.Signal(SIGTERM);
    ASSERT_TRUE(beside.Finish(kEndDeadlineMs));
    EXPECT_EQ(beside.ExitCode(), 0) << beside.Output().toStdString();
    EXPECT_EQ(beside.Count(QStringLiteral(" recovered ")), 0) << beside.Output().toStdString();
    EXPECT_EQ(beside.PendingFolders().size(), 1) << "the running line's folder stays, the ended one's goes";

    first.Signal(SIGKILL);
    ASSERT_TRUE(first.Finish(kEndDeadlineMs));
    EXPECT_TRUE(first.Events(QStringLiteral("finished")).empty());

    LineProcess again(DataHome(), Journal());
    ASSERT_TRUE(again.Start()) << again.Output().toStdString();
    ASSERT_TRUE(again.WaitForLine(QStringLiteral(" %1 recovered ").arg(Port(com)), kEventDeadlineMs))
        << again.Output().toStdString();
    const std::vector<QJsonObject> recovered = again.Events(QStringLiteral("recovered"));
    ASSERT_EQ(recovered.size(), 1u);
    const QJsonObject& record = recovered[0];
    EXPECT_EQ(record.value(QStringLiteral("port")).toString(), Port(com));
    EXPECT_EQ(record.value(QStringLiteral("result")).toString(), QStringLiteral("interrupted"));
    EXPECT_TRUE(record.value(QStringLiteral("recovered")).toBool());
    const QString advice = QJsonDocument(record.value(QStringLiteral("advice")).toArray()).toJson();
    EXPECT_TRUE(advice.contains(QStringLiteral("ZELFWUpdate boot --auto --port %1").arg(com))) << advice.toStdString();
    EXPECT_EQ(zel::test::SchemaProblems(Schema(), record), QStringList());
    const std::vector<QJsonObject> records = again.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], record);

    // Its journal entry, with the field that says it was recovered.
    std::vector<std::map<std::string, std::string>> entries;
    for (const QByteArray& datagram : journal.Take()) {
        const auto fields = zel::test::ParseJournalEntry(datagram);
        ASSERT_TRUE(fields.has_value());
        entries.emplace_back(fields->begin(), fields->end());
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["ZEL_RECOVERED"], "true");
    EXPECT_EQ(entries[0]["ZEL_RESULT"], "interrupted");
    EXPECT_EQ(entries[0]["ZEL_PORT"], Port(com).toStdString());
    EXPECT_EQ(entries[0]["PRIORITY"], "3");

    again.Signal(SIGUSR1);
    ASSERT_TRUE(again.WaitForLine(QStringLiteral(" - tally OK 0 / NG 1 / 最新 0 / 対応外 0$"), kEventDeadlineMs));
    again.Signal(SIGTERM);
    ASSERT_TRUE(again.Finish(kEndDeadlineMs));
    EXPECT_EQ(again.ExitCode(), 0) << "a record recovered is not a reader of this line: "
                                   << again.Output().toStdString();
    EXPECT_EQ(again.Count(QStringLiteral(" %1 started").arg(Port(com))), 0) << "rewrite mode is for a person";
    EXPECT_TRUE(again.PendingFolders().isEmpty()) << again.PendingFolders().join(' ').toStdString();
}

}  // namespace
