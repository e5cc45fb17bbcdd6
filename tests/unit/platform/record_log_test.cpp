// The line's records files: whole lines appended to the file of the UTC day, also by several
// processes at once; the folder and the file made with the right modes; nothing written
// through a link or into a FIFO; the day's file read back; old days removed by the date in
// their names and nothing else removed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>
#include <functional>

#include "platform/log/record_log.h"

namespace {

using zel::platform::RecordLog;

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : FOld(::umask(mask)) {}
    ~ScopedUmask() { ::umask(FOld); }

private:
    mode_t FOld;
};

class RecordLogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Records() const { return dir.filePath("records"); }
    RecordLog Log()
    {
        return RecordLog(Records(), [this] { return now; });
    }

    QTemporaryDir dir;
    QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(21, 4, 5), QTimeZone::utc());
};

TEST_F(RecordLogTest, AppendsWholeLinesToTheFileOfTheUtcDay)
{
    const ScopedUmask open(0);
    RecordLog log = Log();
    QString error;
    ASSERT_TRUE(log.Append("{\"n\":1}\n", &error)) << error.toStdString();
    ASSERT_TRUE(log.Append("{\"n\":2}", &error)) << error.toStdString();  // the newline is added
    const QString file = Records() + "/ZELFWUpdate-2026-12-15.jsonl";
    EXPECT_EQ(ReadAll(file), "{\"n\":1}\n{\"n\":2}\n");
    EXPECT_EQ(log.Today(), ReadAll(file));
    EXPECT_EQ(ModeOf(Records()), 0750u);
    EXPECT_EQ(ModeOf(file), 0640u);

    // Past midnight UTC (morning in Tokyo) the next file begins; the old one stays as it was.
    now = QDateTime(QDate(2026, 12, 16), QTime(9, 0, 1), QTimeZone(9 * 3600));
    ASSERT_TRUE(log.Append("{\"n\":3}\n", &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(file), "{\"n\":1}\n{\"n\":2}\n");
    EXPECT_EQ(ReadAll(Records() + "/ZELFWUpdate-2026-12-16.jsonl"), "{\"n\":3}\n");
    EXPECT_EQ(log.Today(), "{\"n\":3}\n");
    EXPECT_EQ(QDir(Records()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 2)
        << "nothing beside the day files (no temporary file, no rename)";
}

TEST_F(RecordLogTest, ContinuesAFileItDidNotMake)
{
    ASSERT_TRUE(QDir().mkpath(Records()));
    QFile file(Records() + "/ZELFWUpdate-2026-12-15.jsonl");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"earlier\":true}\n");
    file.close();
    QString error;
    RecordLog log = Log();
    ASSERT_TRUE(log.Append("{\"later\":true}\n", &error)) << error.toStdString();
    EXPECT_EQ(log.Today(), "{\"earlier\":true}\n{\"later\":true}\n");
    EXPECT_TRUE(RecordLog(dir.filePath("none"), [this] { return now; }).Today().isEmpty());
}

TEST_F(RecordLogTest, RefusesWhatIsNotAFolderOrARegularFile)
{
    const QString elsewhere = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString target = elsewhere + "/target.jsonl";
    struct Case {
        const char* what;
        std::function<bool()> make;
        QString untouched;  // what must stay empty
    };
    const QString day = Records() + "/ZELFWUpdate-2026-12-15.jsonl";
    const Case cases[] = {
        {"the folder is a link to a folder",
         [&] {
             return ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(Records()).constData()) == 0;
         },
         elsewhere + "/ZELFWUpdate-2026-12-15.jsonl"},
        {"the folder is a file", [&] { return QFile(Records()).open(QIODevice::WriteOnly); }, Records()},
        {"the day's file is a link",
         [&] {
             return QDir().mkpath(Records()) && QFile(target).open(QIODevice::WriteOnly) &&
                    ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(day).constData()) == 0;
         },
         target},
        {"the day's file is a FIFO",
         [&] { return QDir().mkpath(Records()) && ::mkfifo(QFile::encodeName(day).constData(), 0640) == 0; },
         QString()},
        {"the day's file is a folder", [&] { return QDir().mkpath(day); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(QFile::encodeName(Records()).constData());
        QDir(Records()).removeRecursively();
        ::unlink(QFile::encodeName(target).constData());
        ASSERT_TRUE(c.make());
        RecordLog log = Log();
        QString error;
        // A FIFO would block an open for writing without a reader: the refusal must not wait.
        EXPECT_FALSE(log.Append("{\"n\":1}\n", &error));
        EXPECT_FALSE(error.isEmpty());
        if (!c.untouched.isEmpty()) {
            EXPECT_TRUE(ReadAll(c.untouched).isEmpty());
        }
        EXPECT_TRUE(log.Today().isEmpty());
    }
}

// Several processes append to the same day's file at once (a station's workers, two stations
// sharing a data folder): every line arrives whole, none lost. Lines larger than a pipe's
// atomic size so that a split write would show.
TEST_F(RecordLogTest, ProcessesAppendingAtOnceLeaveEveryLineWhole)
{
    constexpr int kProcesses = 6;
    constexpr int kLines = 40;
    constexpr int kPadding = 9000;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            RecordLog log = Log();
            for (int i = 0; i < kLines; ++i) {
                const QByteArray line = QByteArray("{\"p\":") + QByteArray::number(p) +
                                        ",\"i\":" + QByteArray::number(i) + ",\"pad\":\"" +
                                        QByteArray(kPadding + p * 31 + i, char('a' + p)) + "\"}\n";
                if (!log.Append(line, nullptr)) ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process could not append";
    }
    const QList<QByteArray> lines = Log().Today().split('\n');
    ASSERT_EQ(lines.size(), kProcesses * kLines + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    QSet<QByteArray> seen;
    for (qsizetype n = 0; n + 1 < lines.size(); ++n) {
        const QByteArray& line = lines[n];
        const int p = line.mid(5, line.indexOf(',') - 5).toInt();
        const qsizetype iAt = line.indexOf("\"i\":") + 4;
        const int i = line.mid(iAt, line.indexOf(',', iAt) - iAt).toInt();
        const QByteArray expected = QByteArray("{\"p\":") + QByteArray::number(p) + ",\"i\":" + QByteArray::number(i) +
                                    ",\"pad\":\"" + QByteArray(kPadding + p * 31 + i, char('a' + p)) + "\"}";
        ASSERT_EQ(line, expected) << "line " << n << " is not whole";
        seen.insert(line.left(iAt + 3));
    }
    EXPECT_EQ(seen.size(), kProcesses * kLines) << "every line once";
}

TEST_F(RecordLogTest, RemovesOnlyOurDayFilesOlderThanTheDays)
{
    ASSERT_TRUE(QDir().mkpath(Records()));
    const QString outside = dir.filePath("outside.jsonl");
    ASSERT_TRUE(QFile(outside).open(QIODevice::WriteOnly));
    auto make = [&](const QString& name) {
        QFile file(Records() + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write("{}\n");
    };
    // Today is 2026-12-15; with 90 days, 2026-09-16 is the oldest day kept.
    const QStringList removed = {"ZELFWUpdate-2026-09-15.jsonl", "ZELFWUpdate-2025-12-15.jsonl",
                                 "ZELFWUpdate-1999-01-01.jsonl"};
    const QStringList kept = {
        "ZELFWUpdate-2026-09-16.jsonl",
        "ZELFWUpdate-2026-12-15.jsonl",
        "ZELFWUpdate-2027-01-01.jsonl",
        "ZELFWUpdate-2020-01-01.jsonl.bak",
        "ZELFWUpdate-2020-01-01.json",
        "zelfwupdate-2020-01-01.jsonl",
        "ZELFWUpdate-2020-13-01.jsonl",
        "ZELFWUpdate-2020-02-30.jsonl",
        "ZELFWUpdate-20-01-01.jsonl",
        "ZELCHIPFWUpdate-2020-01-01.jsonl",
        "notes.txt",
    };
    for (const QString& name : removed + kept) make(name);
    // An old name that is a folder or a link is left alone; so is what the link points to.
    ASSERT_TRUE(QDir().mkpath(Records() + "/ZELFWUpdate-2001-01-01.jsonl"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(Records() + "/ZELFWUpdate-2001-01-02.jsonl").constData()),
              0);

    RecordLog log = Log();
    EXPECT_EQ(log.RemoveOlderThan(90), removed.size());
    for (const QString& name : removed) EXPECT_FALSE(QFile::exists(Records() + "/" + name)) << name.toStdString();
    for (const QString& name : kept) EXPECT_TRUE(QFile::exists(Records() + "/" + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(Records() + "/ZELFWUpdate-2001-01-01.jsonl").isDir());
    EXPECT_TRUE(QFileInfo(Records() + "/ZELFWUpdate-2001-01-02.jsonl").isSymLink());
    EXPECT_TRUE(QFile::exists(outside));

    // One day kept: yesterday stays, the day before goes; nothing is removed for no days.
    make("ZELFWUpdate-2026-12-14.jsonl");
    make("ZELFWUpdate-2026-12-13.jsonl");
    EXPECT_EQ(log.RemoveOlderThan(0), 0);
    EXPECT_EQ(log.RemoveOlderThan(1), 2);  // 2026-12-13 and 2026-09-16
    EXPECT_TRUE(QFile::exists(Records() + "/ZELFWUpdate-2026-12-14.jsonl"));
    EXPECT_FALSE(QFile::exists(Records() + "/ZELFWUpdate-2026-12-13.jsonl"));
    EXPECT_EQ(RecordLog(dir.filePath("none")).RemoveOlderThan(1), 0);
}

// Another process holding the day's file's lock (a collector, a script's flock) is waited for
// only briefly: the append says Locked and writes nothing; the file is still read for the tally;
// once the lock is let go the line goes in whole. Append, for a process that may wait, waits.
TEST_F(RecordLogTest, ALockHeldElsewhereIsNoWaitForTheLine)
{
    RecordLog log = Log();
    QString error;
    ASSERT_EQ(log.TryAppend("{\"n\":1}\n", &error), zel::platform::AppendResult::Written) << error.toStdString();
    const QString day = Records() + "/ZELFWUpdate-2026-12-15.jsonl";
    // A lock of another open file: flock's locks conflict between open files, as between processes.
    const int holder = ::open(QFile::encodeName(day).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    EXPECT_EQ(log.TryAppend("{\"n\":2}\n", &error), zel::platform::AppendResult::Locked);
    EXPECT_TRUE(error.contains("locked by another process")) << error.toStdString();
    EXPECT_EQ(ReadAll(day), "{\"n\":1}\n");
    EXPECT_EQ(log.Today(), "{\"n\":1}\n");

    ::close(holder);
    EXPECT_EQ(log.TryAppend("{\"n\":2}\n", &error), zel::platform::AppendResult::Written) << error.toStdString();
    EXPECT_EQ(ReadAll(day), "{\"n\":1}\n{\"n\":2}\n");

    // What is not a regular file is a failure, not a lock: it does not pass by itself.
    ASSERT_TRUE(QFile::remove(day));
    ASSERT_EQ(::mkfifo(QFile::encodeName(day).constData(), 0640), 0);
    EXPECT_EQ(log.TryAppend("{\"n\":3}\n", &error), zel::platform::AppendResult::Failed);
    EXPECT_TRUE(error.contains("not a regular file")) << error.toStdString();
}

// No data folder, no records folder: nothing is made anywhere else (never below "/").
TEST_F(RecordLogTest, WithoutAFolderNothingIsWritten)
{
    RecordLog log(QString(), [this] { return now; });
    QString error;
    EXPECT_EQ(log.TryAppend("{\"n\":1}\n", &error), zel::platform::AppendResult::Failed);
    EXPECT_TRUE(error.contains("no records folder")) << error.toStdString();
    EXPECT_TRUE(log.Today().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("records")));
}

// A day's file beyond the reading bound: its end is read, where the tally's last records are.
TEST_F(RecordLogTest, ReadsTheEndOfAnOversizedFile)
{
    ASSERT_TRUE(QDir().mkpath(Records()));
    const QString day = Records() + "/ZELFWUpdate-2026-12-15.jsonl";
    constexpr qint64 kBound = 64LL * 1024 * 1024;
    {
        QFile file(day);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kBound + 4096));  // sparse: costs no disk
    }
    RecordLog log = Log();
    ASSERT_TRUE(log.Append("{\"last\":true}\n", nullptr));
    const QByteArray read = log.Today();
    EXPECT_EQ(read.size(), kBound);
    EXPECT_TRUE(read.endsWith("{\"last\":true}\n"));
}

}  // namespace
