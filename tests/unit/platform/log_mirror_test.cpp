/*
 * Follows log lines to their two destinations, standard output and the log file, by capturing the
 * one and reading back the other. LogMirror is used through static calls, so its open file is
 * shared by the whole process: a test opens it, writes, and must close it again before the next
 * test. Lines are bare on standard output and carry a time stamp in the file. The last test goes
 * through MemoLog, whose lines reach the same two places.
 */
#include "platform/log/log_mirror.h"
#include "platform/log/memo_log.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using zel::platform::LogMirror;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class LogMirrorTest : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT, so no open log is carried over into the next test.
    void TearDown() override { LogMirror::Close(); }
    QTemporaryDir dir;
};

TEST_F(LogMirrorTest, LineGoesToStdoutAndWithTimestampToTheFile)
{
    const QString path = dir.filePath("ZELFWUpdate.log");
    QFile::remove(path);
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier run\n");
    old.close();

    LogMirror::Open(path);
    testing::internal::CaptureStdout();
    LogMirror::Write(QString::fromUtf8("書込設定   : OK"));
    LogMirror::Write(QString());
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, "書込設定   : OK\n\n");
    // Splitting gives the old line, the two new ones and an empty part after the final line end,
    // four in all.
    const QStringList lines = QString::fromUtf8(ReadAll(path)).split('\n');
    ASSERT_EQ(lines.size(), 4) << "appended to what was there";
    EXPECT_EQ(lines[0], "earlier run");
    // The blank after the milliseconds is required, so an empty message still leaves the stamp and
    // one blank.
    const QRegularExpression stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$)");
    const auto first = stamped.match(lines[1]);
    ASSERT_TRUE(first.hasMatch()) << lines[1].toStdString();
    EXPECT_EQ(first.captured(1), QString::fromUtf8("書込設定   : OK"));
    EXPECT_TRUE(stamped.match(lines[2]).hasMatch()) << "an empty line is stamped too";
    EXPECT_EQ(lines[3], "");
}

TEST_F(LogMirrorTest, NotOpenedOrUnwritableStillWritesStdout)
{
    // The empty path stands for a log that was not opened at all; the other can't be opened, as
    // its folders don't exist.
    for (const QString& path : {QString(), dir.filePath("no/such/folder/x.log")}) {
        if (!path.isEmpty()) LogMirror::Open(path);
        testing::internal::CaptureStdout();
        LogMirror::Write("NG: Port Open");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "NG: Port Open\n");
        LogMirror::Close();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("no/such/folder/x.log")));
}

TEST_F(LogMirrorTest, RotatesBeforeCrossingOneMebibyteReplacingTheOlderCopy)
{
    const QString path = dir.filePath("r.log");
    LogMirror::Open(path);
    // A line in the file takes 24 bytes for stamp and blank, 6 for the number, 1000 of filler and
    // 1 line end: 1031 in all.
    const QString filler(1000, QLatin1Char('x'));
    // Enough lines for two rotations: ~1024 bytes each, about 1000 fit into one file.
    testing::internal::CaptureStdout();
    int written = 0;
    auto writeUntil = [&](auto done) {
        // The cap ends the loop if the awaited rotation doesn't come.
        while (!done() && written < 5000)
            LogMirror::Write(QString("%1 ").arg(written++, 5, 10, QLatin1Char('0')) + filler);
    };
    writeUntil([&] { return QFile::exists(path + ".1"); });
    const int firstRotationAt = written;
    const QByteArray firstOlder = ReadAll(path + ".1");
    writeUntil([&] { return written >= 2 * firstRotationAt + 5; });
    testing::internal::GetCapturedStdout();

    ASSERT_GT(firstRotationAt, 900);
    EXPECT_LE(firstOlder.size(), LogMirror::kRotateBytes);
    // The margin of 1100 is a little more than one line of 1031 bytes.
    EXPECT_GT(firstOlder.size(), LogMirror::kRotateBytes - 1100) << "rotated only when the next line did not fit";
    EXPECT_TRUE(firstOlder.contains(" 00000 x")) << "the first file became .1";

    const QByteArray older = ReadAll(path + ".1");
    const QByteArray current = ReadAll(path);
    EXPECT_FALSE(older.contains(" 00000 x")) << "the second rotation replaced the older copy";
    EXPECT_LE(older.size(), LogMirror::kRotateBytes);
    EXPECT_LE(current.size(), LogMirror::kRotateBytes);
    // The counter is raised after use, so the newest line carries written - 1.
    EXPECT_TRUE(current.contains(QString(" %1 x").arg(written - 1, 5, 10, QLatin1Char('0')).toUtf8()));
    EXPECT_FALSE(current.contains(" 00000 x"));
}

}  // namespace

namespace {

// A line this project adds goes out in Japanese first, then in English, to standard output
// and the log file alike; the English line stays what a report takes as its cause, and the
// debug filter holds both back together.
TEST_F(LogMirrorTest, TwoLanguageLineGoesJapaneseFirstEverywhere)
{
    const QString path = dir.filePath("two.log");
    LogMirror::Open(path);
    zel::platform::MemoLog log(nullptr, {});
    const zel::platform::TwoLanguageLine line{QString::fromUtf8("NG: 機種名の要求に応答がありません"),
                                              QStringLiteral("NG: no reply to the model name request")};
    testing::internal::CaptureStdout();
    log.Add(line, true);
    // Passed false, this line must stay out of both outputs. It must not become the last NG line
    // either, although it starts with "NG:" and comes later.
    log.Add(zel::platform::TwoLanguageLine{QString::fromUtf8("NG: 表示しない"), QStringLiteral("NG: not shown")},
            false);
    const std::string out = testing::internal::GetCapturedStdout();
    LogMirror::Close();

    EXPECT_EQ(QString::fromStdString(out), line.japanese + '\n' + line.english + '\n')
        << "no colour into a file either";
    const QStringList fileLines = QString::fromUtf8(ReadAll(path)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(fileLines.size(), 2);
    // Compared from the end, because a time stamp stands before the text.
    EXPECT_TRUE(fileLines[0].endsWith(line.japanese));
    EXPECT_TRUE(fileLines[1].endsWith(line.english));
    EXPECT_EQ(log.LastNgLine(), line.english);
}

}  // namespace
