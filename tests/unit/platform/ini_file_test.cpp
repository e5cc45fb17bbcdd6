/*
 * Exercises IniFile on real files in a temporary folder, mostly by comparing the raw bytes before
 * and after an update. A test writes a file, opens it through IniFile, changes values in memory
 * and calls UpdateFile, which alone brings them to disk. The failure tests check three things
 * together: UpdateFile returns false, LastError gives the reason, and what was on disk is still
 * there.
 */
#include "platform/files/ini_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QFileInfo>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using zel::platform::IniFile;

namespace {

// The marker text keeps a file that can't be opened distinct from an empty one, so a comparison
// fails with a visible reason.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A failed ASSERT here leaves just this helper; the calling test is marked as failed but runs on.
// The QFile destructor closes the file, so the bytes are on disk when the helper returns.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// GoogleTest builds a new fixture for each test, so every test has a temporary folder of its own,
// removed with the fixture.
class IniFileTest : public ::testing::Test {
protected:
    QString PathOf(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(IniFileTest, RoundTripKeepsUnknownSectionsKeysCommentsAndOrder)
{
    const QString path = PathOf("prog.ini");
    // The names are deliberately unsorted, and Alpha has spaces on both sides of its value:
    // reading trims them, while the untouched line must keep them in the file.
    WriteAll(path,
             "; written by hand\r\n"
             "[Other]\r\n"
             "Zeta=1\r\n"
             "Alpha = some text \r\n"
             "\r\n"
             "[Option]\r\n"
             "Port=3\r\n"
             "Unknown=keep me\r\n"
             "\r\n"
             "[Last]\r\n"
             "x=y\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.Sections(), (QStringList{"Other", "Option", "Last"}));
    EXPECT_EQ(ini.Keys("Other"), (QStringList{"Zeta", "Alpha"}));
    EXPECT_EQ(ini.ReadString("Other", "Alpha", "-"), "some text");
    EXPECT_EQ(ini.ReadInteger("option", "PORT", 0), 3) << "sections and keys ignore case";

    // Three kinds of write: a changed value stays on its line, a new key goes after the last key
    // of its section and before the blank line that follows, and a new section goes to the end of
    // the file.
    ini.WriteInteger("Option", "Port", 7);
    ini.WriteInteger("Option", "BaudRate", 115200);
    ini.WriteString("New", "Key", "日本語");
    ASSERT_TRUE(ini.UpdateFile()) << ini.LastError().toStdString();

    // The file's CR LF ends stay, and new lines take them too.
    EXPECT_EQ(ReadAll(path),
              "; written by hand\r\n"
              "[Other]\r\n"
              "Zeta=1\r\n"
              "Alpha = some text \r\n"
              "\r\n"
              "[Option]\r\n"
              "Port=7\r\n"
              "Unknown=keep me\r\n"
              "BaudRate=115200\r\n"
              "\r\n"
              "[Last]\r\n"
              "x=y\r\n"
              "[New]\r\n"
              "Key=日本語\r\n");
    // A second object reads from disk, so this checks what was saved and not what the first one
    // holds in memory.
    IniFile again(path);
    EXPECT_EQ(again.ReadString("New", "Key", ""), QString::fromUtf8("日本語"));
    EXPECT_EQ(again.ReadInteger("Option", "BaudRate", 0), 115200);
}

TEST_F(IniFileTest, MalformedLinesAreKeptAndTheRestIsRead)
{
    const QString path = PathOf("bad.ini");
    // An unclosed bracket opens no section, and a line without a key or an equals sign yields no
    // key. The "[]" line still ends [Option], as "odd" must not show up among its keys below.
    const QByteArray text =
        "\xEF\xBB\xBF"
        "garbage before any section\n"
        "[Option\n"
        "=no key\n"
        "[Option]\n"
        "no equals sign here\n"
        "Port=12\n"
        "Empty=\n"
        "[]\n"
        "odd=1";  // no final line end
    WriteAll(path, text);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Option", "Port", 0), 12);
    EXPECT_EQ(ini.ReadString("Option", "Empty", "default"), "") << "present but empty is not missing";
    EXPECT_EQ(ini.Keys("Option"), (QStringList{"Port", "Empty"}));
    // Nothing was set, yet the file is still written: the line end added after "odd=1" shows it.
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadAll(path), text + "\n") << "only the final line end is added";
}

// A settings file edited on Windows: a byte-order mark, CR LF, comments and a value of a key
// the program does not own in Shift-JIS, a line with LF alone. Rewriting the keys the program
// owns changes those lines and nothing else, byte for byte.
TEST_F(IniFileTest, LinesTheProgramDoesNotOwnSurviveARewriteByteForByte)
{
    const QString path = PathOf("sjis.ini");
    const QByteArray shiftJis = "\x83\x65\x83\x58\x83\x67\x97\x70";  // "テスト用" in Shift-JIS
    const QByteArray before = "\xEF\xBB\xBF; " + shiftJis + "\r\n" +
                              "[Option]\r\n"
                              "ComPort=3\r\n"
                              "Memo=" +
                              shiftJis + "\r\n" +
                              "# \xff\xfe not UTF-8 at all\n"
                              "TCPPort=9004\r\n";
    WriteAll(path, before);
    IniFile ini(path);
    EXPECT_TRUE(ini.LoadError().isEmpty());
    EXPECT_EQ(ini.ReadString("Option", "ComPort", ""), "3");
    ini.WriteString("Option", "ComPort", "7");
    // The value is the one already there, so this line must come out unchanged; of the two writes
    // only ComPort alters a byte.
    ini.WriteInteger("Option", "TCPPort", 9004);
    ASSERT_TRUE(ini.UpdateFile()) << ini.LastError().toStdString();
    QByteArray expected = before;
    expected.replace("ComPort=3", "ComPort=7");
    EXPECT_EQ(ReadAll(path), expected);
}

// Only a regular file of at most 64 KiB is read, and opening never blocks: a FIFO without a
// writer, a folder or a larger file gives the defaults and a load error naming the file, and
// is never written over.
TEST_F(IniFileTest, WhatIsNoSmallRegularFileIsNeitherReadNorReplaced)
{
    // Opening a FIFO for reading normally waits for a writer, so a regression here would show as a
    // hanging test rather than a failed check.
    const QString fifo = PathOf("fifo.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString folder = PathOf("folder.ini");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
    const QString large = PathOf("large.ini");
    // The text is 16 + kMaxBytes + 1 bytes, 17 over the limit. Port=3 stands at the very start, so
    // reading just the first part of the file would give 3 instead of the default.
    const QByteArray largeText = "[Option]\nPort=3\n" + QByteArray(IniFile::kMaxBytes, ';') + "\n";
    WriteAll(large, largeText);
    struct Case {
        QString path;
        const char* error;
    };
    const Case cases[] = {{fifo, "a FIFO"}, {folder, "a folder"}, {large, "larger than 65536 bytes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        IniFile ini(c.path);
        EXPECT_EQ(ini.ReadInteger("Option", "Port", -1), -1);
        EXPECT_TRUE(ini.LoadError().contains(c.path)) << ini.LoadError().toStdString();
        EXPECT_TRUE(ini.LoadError().contains(QLatin1String(c.error))) << ini.LoadError().toStdString();
        ini.WriteInteger("Option", "Port", 9);
        EXPECT_FALSE(ini.UpdateFile());
        EXPECT_TRUE(ini.LastError().startsWith("cannot write " + c.path)) << ini.LastError().toStdString();
    }
    // After a replacement by rename, a regular file would stand at this path. lstat looks at the
    // entry itself and does not follow a link.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still there";
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(ReadAll(large), largeText);
}

TEST_F(IniFileTest, ReadIntegerTakesDecimalOnlyElseTheDefault)
{
    struct Case {
        const char* text;
        int expected;
    };
    // Blanks around the number and a sign are accepted. Hex, trailing letters, fractions, an empty
    // value and a number too large for int give the default, -1, which no valid row uses.
    const Case cases[] = {
        {"42", 42}, {" -7 ", -7}, {"+5", 5}, {"0x10", -1}, {"12abc", -1}, {"", -1}, {"1.5", -1}, {"99999999999", -1},
    };
    for (const Case& c : cases) {
        WriteAll(PathOf("n.ini"), QByteArray("[S]\nk=") + c.text + "\n");
        EXPECT_EQ(IniFile(PathOf("n.ini")).ReadInteger("S", "k", -1), c.expected) << c.text;
    }
    // The file of the last row is still there, so the section exists and just the key is missing.
    EXPECT_EQ(IniFile(PathOf("n.ini")).ReadInteger("S", "missing", 9), 9);
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsCreatedOnUpdate)
{
    const QString path = PathOf("new.ini");
    IniFile ini(path);
    EXPECT_TRUE(ini.Sections().isEmpty());
    EXPECT_EQ(ini.ReadString("Option", "Port", "d"), "d");
    ini.WriteInteger("Option", "Port", 1);
    ASSERT_TRUE(ini.UpdateFile());
    // With no existing line ends to follow, a new file gets plain LF.
    EXPECT_EQ(ReadAll(path), "[Option]\nPort=1\n");
}

TEST_F(IniFileTest, ReadOnlyFileIsNeverChanged)
{
    const QString path = PathOf("ro.ini");
    const QByteArray before = "[Option]\nPort=3\n";
    WriteAll(path, before);
    // The folder itself stays writable, and replacing a file by rename needs no more than that.
    // The file's own mode therefore has to be respected for the update to be refused.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    IniFile ini(path);
    ini.WriteInteger("Option", "Port", 9);
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_TRUE(ini.LastError().contains("read-only")) << ini.LastError().toStdString();
    EXPECT_TRUE(ini.LastError().contains(path));
    EXPECT_EQ(ReadAll(path), before);
}

TEST_F(IniFileTest, WriteIntoMissingOrBlockedFolderFailsWithReason)
{
    // A folder that vanished after the file was read, and a "folder" that is a regular file.
    const QString vanished = PathOf("gone/prog.ini");
    ASSERT_TRUE(QDir(dir.path()).mkdir("gone"));
    WriteAll(vanished, "[Option]\nPort=3\n");
    // Built while the folder still exists, so the file has been read and the trouble starts with
    // the write.
    IniFile fromVanished(vanished);
    ASSERT_TRUE(QDir(PathOf("gone")).removeRecursively());

    WriteAll(PathOf("plain"), "x");
    IniFile underFile(PathOf("plain/prog.ini"));

    for (IniFile* ini : {&fromVanished, &underFile}) {
        ini->WriteInteger("Option", "Port", 4);
        EXPECT_FALSE(ini->UpdateFile());
        EXPECT_TRUE(ini->LastError().startsWith("cannot write " + ini->FileName())) << ini->LastError().toStdString();
    }
    EXPECT_EQ(ReadAll(PathOf("plain")), "x");
}

// The write itself fails halfway (file size limit, which holds for every user):
// the old file must come through whole.
TEST_F(IniFileTest, FailedWriteKeepsTheOldFile)
{
    const QString path = PathOf("keep.ini");
    const QByteArray before = "[Option]\nPort=3\n";
    WriteAll(path, before);
    IniFile ini(path);
    // Makes the new content more than 4096 bytes, far beyond the 64-byte limit set below, while
    // the old file fits under it.
    ini.WriteString("Option", "Long", QString(4096, QLatin1Char('x')));

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call returns an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowering the soft limit alone lets the process raise it again afterwards without privileges.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, because the limit holds for the whole process and
    // would also hit files written by the test framework. Limit and handler go back first.
    const bool written = ini.UpdateFile();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_TRUE(ini.LastError().startsWith("cannot write " + path)) << ini.LastError().toStdString();
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.ini"}) << "no temporary file left behind";
}

}  // namespace
