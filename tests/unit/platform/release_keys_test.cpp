// The folders and files release keys are read from: only a folder and files that belong to
// root (or, in the user's own folder, to the user) and that nobody else may write; links
// and other names are left unread, each with a line that says why.
#include "platform/files/release_key_files.h"
#include "platform/files/release_key_rules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/scoped_env.h"

using namespace zel::platform;

namespace {

using zel::test::ScopedEnv;

// Works on made-up facts alone, with no file on disk, so root's entries and those of users 1000
// and 1001 can be judged whoever runs the test. An empty reason means the entry passes; otherwise
// the exact wording is checked.
TEST(ReleaseKeyRules, OwnerKindAndWriteBitsDecide)
{
    // These lists are declared before the table because Case keeps a reference to one of them;
    // they have to outlive the rows. The second has the user first and root last, the order in
    // which the reason names them: "not by user 1000 or root".
    const std::vector<uint32_t> rootOnly{0};
    const std::vector<uint32_t> userOrRoot{1000, 0};
    struct Case {
        const char* what;
        EntryFacts facts;
        EntryKind expected;
        const std::vector<uint32_t>& owners;
        const char* reason;  // empty: trusted
    };
    // The write bits that count are 0020 for the group and 0002 for others: 0664 has the first,
    // 0646 the second and 0777 both. The sticky bit changes nothing either way, so 01755 passes
    // and 01777 fails like 0777. The link row has mode 0777 too, yet expects the reason about its
    // kind alone, so a wrong kind must win over the write bits.
    const Case cases[] = {
        {"root's file 0644", {EntryKind::RegularFile, 0, 0644}, EntryKind::RegularFile, rootOnly, ""},
        {"root's file 0444", {EntryKind::RegularFile, 0, 0444}, EntryKind::RegularFile, rootOnly, ""},
        {"root's file 0600", {EntryKind::RegularFile, 0, 0600}, EntryKind::RegularFile, rootOnly, ""},
        {"root's folder 0755", {EntryKind::Folder, 0, 0755}, EntryKind::Folder, rootOnly, ""},
        {"root's folder 01755", {EntryKind::Folder, 0, 01755}, EntryKind::Folder, rootOnly, ""},
        {"a user's file where root must own it",
         {EntryKind::RegularFile, 1000, 0644},
         EntryKind::RegularFile,
         rootOnly,
         "owned by user 1000, not by root"},
        {"a user's folder where root must own it",
         {EntryKind::Folder, 1000, 0755},
         EntryKind::Folder,
         rootOnly,
         "owned by user 1000, not by root"},
        {"root's file, group-writable",
         {EntryKind::RegularFile, 0, 0664},
         EntryKind::RegularFile,
         rootOnly,
         "writable by its group"},
        {"root's file, writable by others",
         {EntryKind::RegularFile, 0, 0646},
         EntryKind::RegularFile,
         rootOnly,
         "writable by others"},
        {"root's folder 0777",
         {EntryKind::Folder, 0, 0777},
         EntryKind::Folder,
         rootOnly,
         "writable by its group and by others"},
        {"root's folder 01777 (sticky)",
         {EntryKind::Folder, 0, 01777},
         EntryKind::Folder,
         rootOnly,
         "writable by its group and by others"},
        {"the user's file in the user's folder",
         {EntryKind::RegularFile, 1000, 0644},
         EntryKind::RegularFile,
         userOrRoot,
         ""},
        {"root's file in the user's folder", {EntryKind::RegularFile, 0, 0644}, EntryKind::RegularFile, userOrRoot, ""},
        {"another user's file in the user's folder",
         {EntryKind::RegularFile, 1001, 0644},
         EntryKind::RegularFile,
         userOrRoot,
         "owned by user 1001, not by user 1000 or root"},
        {"the user's file, group-writable",
         {EntryKind::RegularFile, 1000, 0620},
         EntryKind::RegularFile,
         userOrRoot,
         "writable by its group"},
        {"a link where a file belongs",
         {EntryKind::SymbolicLink, 0, 0777},
         EntryKind::RegularFile,
         rootOnly,
         "a symbolic link, not a regular file"},
        {"a folder where a file belongs",
         {EntryKind::Folder, 0, 0755},
         EntryKind::RegularFile,
         rootOnly,
         "a folder, not a regular file"},
        {"a FIFO where a file belongs",
         {EntryKind::Other, 0, 0644},
         EntryKind::RegularFile,
         rootOnly,
         "a device, FIFO or socket, not a regular file"},
        {"a file where a folder belongs",
         {EntryKind::RegularFile, 0, 0755},
         EntryKind::Folder,
         rootOnly,
         "a regular file, not a folder"},
    };
    // EXPECT lets the loop go on after a failed row, and the row's label tells which one it was.
    for (const Case& c : cases) EXPECT_EQ(UntrustedReason(c.facts, c.expected, c.owners), c.reason) << c.what;
}

TEST(ReleaseKeyRules, KeyFilesAreNamedPub)
{
    // A leading dot is no obstacle as long as something stands before the ending.
    for (const char* name : {"release.pub", "a.pub", ".hidden.pub"}) EXPECT_TRUE(IsKeyFileName(name)) << name;
    // The ending must be exactly ".pub" in lower case, at the very end and with a name before it:
    // ".pub" alone has none, and "release.pub~" and "release.pub.bak" carry on after it.
    for (const char* name : {".pub", "release.pub~", "release.pub.bak", "release.PUB", "release", "minisign.key"})
        EXPECT_FALSE(IsKeyFileName(name)) << name;
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder of its
// own, which QTemporaryDir removes again at the end.
class ReleaseKeyFilesTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a folder
    // that could not be made.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // A folder below the test's own, with the given mode.
    QString Folder(const QString& relative, mode_t mode = 0755)
    {
        const QString path = dir_.filePath(relative);
        // EXPECT is used because ASSERT can only leave a function that returns void. Missing
        // parents are created as well, but just the last folder gets the asked mode.
        EXPECT_TRUE(QDir().mkpath(path));
        // The mode is set in a separate step because the umask cuts down what mkpath gives; with a
        // umask of 022, a wanted 0775 would come out as 0755 and the test would check the wrong
        // thing.
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }

    // The folder must exist already. The returned path is what the tests put into the notes they
    // expect.
    static QString File(const QString& folder, const QString& name, const QByteArray& text, mode_t mode = 0644)
    {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closing writes out what QFile still buffers, so the reader under test finds the whole
        // text.
        file.close();
        // Set last, after the text is in, so that a mode without write permission such as 0444
        // does not stand in the way, and so that the umask has no say in the result.
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }

    // What a test creates belongs to the effective user, so with this owner list the owner check
    // passes for whoever runs the test, and the other rules decide.
    static std::vector<uint32_t> Me() { return {static_cast<uint32_t>(::geteuid())}; }

    QTemporaryDir dir_;
};

// Puts eight entries in one folder: two are to be read, and the other six must each leave one
// note.
TEST_F(ReleaseKeyFilesTest, OnlyPubFilesTheRuleTrustsAreRead)
{
    const QString keys = Folder(QStringLiteral("keys"));
    const QString good = File(keys, QStringLiteral("a.pub"), "key a\n");
    File(keys, QStringLiteral("b.pub"), "key b\n", 0444);
    const QString groupWritable = File(keys, QStringLiteral("c.pub"), "key c\n", 0664);
    const QString othersWritable = File(keys, QStringLiteral("d.pub"), "key d\n", 0646);
    const QString backup = File(keys, QStringLiteral("a.pub~"), "key a\n");
    // The link points to a.pub, which passes by itself. It still has to be refused, so the link
    // itself is judged and not its target; if it were followed, a third file would be read.
    ASSERT_EQ(::symlink(QFile::encodeName(good).constData(), QFile::encodeName(keys + "/link.pub").constData()), 0);
    // The folder bears a name that passes the name rule, so its kind is what turns it away.
    Folder(QStringLiteral("keys/sub.pub"));
    // One byte over the limit, the smallest size that must be refused. Owner, mode and name are
    // all in order here.
    File(keys, QStringLiteral("e.pub"), QByteArray(kMaxKeyFileBytes + 1, 'x'));

    const ReleaseKeyFiles read = ReadReleaseKeyFiles({KeyFolder{keys, Me()}});
    // Fatal, because the lines below index the list.
    ASSERT_EQ(read.files.size(), 2);
    EXPECT_EQ(read.files[0].path, good);
    EXPECT_EQ(read.files[0].text, "key a\n");
    EXPECT_EQ(read.files[1].text, "key b\n");
    EXPECT_EQ(read.folders, QStringList{keys});
    // The whole list is compared, so its order counts: by file name, not by creation. "a.pub~" was
    // made after c.pub and d.pub but is noted first.
    const QStringList expected{
        QStringLiteral("release key file %1 ignored: not named *.pub").arg(backup),
        QStringLiteral("release key file %1 ignored: writable by its group").arg(groupWritable),
        QStringLiteral("release key file %1 ignored: writable by others").arg(othersWritable),
        QStringLiteral("release key file %1/e.pub ignored: larger than 4096 bytes").arg(keys),
        QStringLiteral("release key file %1/link.pub ignored: a symbolic link, not a regular file").arg(keys),
        QStringLiteral("release key file %1/sub.pub ignored: a folder, not a regular file").arg(keys),
    };
    EXPECT_EQ(read.notes, expected);
}

TEST_F(ReleaseKeyFilesTest, AFolderOthersMayWriteIsNotReadAtAll)
{
    // 0775 lets the group write, 0757 others and 01777 both, with the sticky bit on top.
    for (mode_t mode : {0775, 0757, 01777}) {
        // The mode goes into the name in octal, as in "keys775", so each pass has a folder of its
        // own.
        const QString keys = Folder(QStringLiteral("keys%1").arg(mode, 0, 8), mode);
        File(keys, QStringLiteral("a.pub"), "key a\n");
        const ReleaseKeyFiles read = ReadReleaseKeyFiles({KeyFolder{keys, Me()}});
        // The mode is printed in decimal on failure: 0775 shows as 509.
        EXPECT_TRUE(read.files.isEmpty()) << mode;
        // The one note is about the folder. The file inside would pass by itself, so a second note
        // or a read file would mean that the folder had been entered.
        ASSERT_EQ(read.notes.size(), 1) << mode;
        // Just the start is compared, since the end differs with the mode: its group, others, or
        // both.
        EXPECT_TRUE(read.notes[0].startsWith(QStringLiteral("release key folder %1 ignored: writable by").arg(keys)))
            << read.notes[0].toStdString();
    }
    // A missing folder is the usual case of no key: nothing to say.
    const ReleaseKeyFiles none = ReadReleaseKeyFiles({KeyFolder{dir_.filePath(QStringLiteral("none")), Me()}});
    EXPECT_TRUE(none.files.isEmpty());
    EXPECT_TRUE(none.notes.isEmpty());
    // A missing folder is still listed among the folders looked in.
    EXPECT_EQ(none.folders.size(), 1);
}

// Root may list any folder, so this holds only for another user.
TEST_F(ReleaseKeyFilesTest, AFolderThisUserMayNotReadIsNamed)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root may read every folder";
    const QString keys = Folder(QStringLiteral("keys"));
    File(keys, QStringLiteral("a.pub"), "key a\n");
    // 0311 lets the owner enter and write but not list. Group and others get no write bit, so the
    // folder passes the owner and mode rules and fails when it is listed. The mode goes back to
    // 0755 after the read, because the temporary folder must be listed to be removed.
    ASSERT_EQ(::chmod(QFile::encodeName(keys).constData(), 0311), 0);
    const ReleaseKeyFiles read = ReadReleaseKeyFiles({KeyFolder{keys, Me()}});
    ::chmod(QFile::encodeName(keys).constData(), 0755);
    EXPECT_TRUE(read.files.isEmpty());
    EXPECT_EQ(read.notes,
              QStringList{QStringLiteral("release key folder %1 ignored: this user may not read it").arg(keys)});
}

// Files that belong to another user are left unread; making them needs root, so without
// root this part cannot be set up.
TEST_F(ReleaseKeyFilesTest, FilesOfAnotherOwnerAreLeftUnread)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const QString keys = Folder(QStringLiteral("keys"));
    const QString foreign = File(keys, QStringLiteral("a.pub"), "key a\n");
    File(keys, QStringLiteral("b.pub"), "key b\n");
    // chown takes a bare number, so no account 4321 has to exist. b.pub stays root's and shows
    // that one foreign file does not spoil its neighbours.
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 4321, 4321), 0);
    const ReleaseKeyFiles read = ReadReleaseKeyFiles({KeyFolder{keys, {0}}});
    ASSERT_EQ(read.files.size(), 1);
    EXPECT_EQ(read.files[0].text, "key b\n");
    EXPECT_EQ(read.notes,
              QStringList{QStringLiteral("release key file %1 ignored: owned by user 4321, not by root").arg(foreign)});

    const QString foreignFolder = Folder(QStringLiteral("theirs"));
    File(foreignFolder, QStringLiteral("c.pub"), "key c\n");
    // Changes the folder alone; c.pub inside still belongs to root and would pass. The folder's
    // owner is enough to keep it unread.
    ASSERT_EQ(::chown(QFile::encodeName(foreignFolder).constData(), 4321, 4321), 0);
    const ReleaseKeyFiles theirs = ReadReleaseKeyFiles({KeyFolder{foreignFolder, {0}}});
    EXPECT_TRUE(theirs.files.isEmpty());
    EXPECT_EQ(theirs.notes,
              QStringList{
                  QStringLiteral("release key folder %1 ignored: owned by user 4321, not by root").arg(foreignFolder)});
}

// Every copy reads the system folder below $ZEL_INSTALL_ROOT; only a copy that is not
// installed also reads the user's folder, which may belong to the user.
TEST_F(ReleaseKeyFilesTest, TheFoldersOfAnInstalledCopyAndOfAnother)
{
    // Both variables point into the test's own folder, so the machine's real system and user
    // folders play no part.
    const ScopedEnv root("ZEL_INSTALL_ROOT", dir_.filePath(QStringLiteral("root")).toStdString());
    const ScopedEnv config("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toStdString());
    const QString system = dir_.filePath(QStringLiteral("root/etc/NORVEK/release-keys"));
    const QString user = dir_.filePath(QStringLiteral("config/NORVEK/release-keys"));

    const QList<KeyFolder> installed = ReleaseKeyFolders(true);
    ASSERT_EQ(installed.size(), 1);
    EXPECT_EQ(installed[0].path, system);
    EXPECT_EQ(installed[0].owners, std::vector<uint32_t>{0});

    const QList<KeyFolder> elsewhere = ReleaseKeyFolders(false);
    ASSERT_EQ(elsewhere.size(), 2);
    EXPECT_EQ(elsewhere[0].path, system);
    EXPECT_EQ(elsewhere[1].path, user);
    const uint32_t me = ::geteuid();
    // For user 1000 the list is {1000, 0}; for root it is a single 0, not the same number twice.
    EXPECT_EQ(elsewhere[1].owners, me == 0 ? std::vector<uint32_t>{0} : std::vector<uint32_t>({me, 0}));

    // The user's files are read from the user's folder; in the system folder they count only
    // when the user is root.
    File(Folder(QStringLiteral("root/etc/NORVEK/release-keys")), QStringLiteral("system.pub"), "system key\n");
    File(Folder(QStringLiteral("config/NORVEK/release-keys")), QStringLiteral("user.pub"), "user key\n");
    // Both folders were made by whoever runs the test. For an ordinary user the system folder thus
    // has the wrong owner and its key is left out; for root both keys come back, the system
    // folder's first.
    const ReleaseKeyFiles read = ReadReleaseKeyFiles(elsewhere);
    QStringList texts;
    for (const KeyFileText& file : read.files) texts.append(QString::fromLatin1(file.text));
    if (me == 0)
        EXPECT_EQ(texts, (QStringList{QStringLiteral("system key\n"), QStringLiteral("user key\n")}));
    else
        EXPECT_EQ(texts, QStringList{QStringLiteral("user key\n")});
    EXPECT_EQ(ReadReleaseKeyFiles(installed).files.size(), me == 0 ? 1 : 0);
}

TEST_F(ReleaseKeyFilesTest, ARelativeConfigHomeCountsForNothing)
{
    const ScopedEnv root("ZEL_INSTALL_ROOT", dir_.filePath(QStringLiteral("root")).toStdString());
    const ScopedEnv home("HOME", dir_.filePath(QStringLiteral("home")).toStdString());
    // A relative path, an unset variable and an empty one must all lead to .config below HOME. A
    // relative one would otherwise name a different folder with each working directory.
    for (const std::optional<std::string>& value : {std::optional<std::string>("relative/config"),
                                                    std::optional<std::string>(), std::optional<std::string>("")}) {
        // Lives for one pass, so one value is gone before the next is set.
        const ScopedEnv config("XDG_CONFIG_HOME", value);
        const QList<KeyFolder> folders = ReleaseKeyFolders(false);
        ASSERT_EQ(folders.size(), 2);
        EXPECT_EQ(folders[1].path, dir_.filePath(QStringLiteral("home/.config/NORVEK/release-keys")));
    }
    // Hides the HOME set above for the rest of the test. With neither variable there is no place
    // for a user's folder, so it is dropped and the system folder is the one entry left.
    const ScopedEnv noHome("HOME", std::nullopt);
    const ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(ReleaseKeyFolders(false).size(), 1);
}

}  // namespace
