// What the programs meet around them: a station's temporary folder left by a station that
// died, files at a name that are not what they seem, no display.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/app/app_init.h"
#include "platform/files/files.h"
#include "platform/files/run_folder.h"

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool WriteText(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A device node of the test's own where one may be made (root), so that a program at fault
// replaces that one and never the system's /dev/null; else /dev/null, which a user without
// root cannot replace.
QString DeviceNode(const QString& folder)
{
    const QString path = folder + QStringLiteral("/null-device");
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0) return path;
    return QStringLiteral("/dev/null");
}

// A pid no process has: above any pid_max the kernel allows.
constexpr qint64 kDeadPid = 2147483600;

TEST(RunFolder, OnlyFoldersOfDeadStationsAreRemoved)
{
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QDir dir(parent.path());
    const QString dead = QStringLiteral("zel-fwupdate-%1-AbC123").arg(kDeadPid);
    const QString alive = QStringLiteral("zel-fwupdate-%1-XyZ789").arg(::getpid());
    const QString deadFile = QStringLiteral("zel-fwupdate-%1-file").arg(kDeadPid);
    const QString foreign = QStringLiteral("zel-fwupdate-notapid-1");
    const QString other = QStringLiteral("other-%1").arg(kDeadPid);
    for (const QString& name : {dead, alive, foreign, other}) ASSERT_TRUE(dir.mkdir(name)) << name.toStdString();
    ASSERT_TRUE(WriteText(dir.filePath(dead + QStringLiteral("/COM3.json")), "{}"));
    ASSERT_TRUE(WriteText(dir.filePath(deadFile), "x"));

    EXPECT_EQ(zel::platform::RunFolder::RemoveLeftovers(parent.path()), QStringList{dead});
    QStringList left = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QStringList kept{other, foreign, deadFile, alive};
    left.sort();
    kept.sort();
    EXPECT_EQ(left, kept);
}

TEST(RunFolder, IsMadeForThisProcessAndGoesWithTheObject)
{
    QString path;
    {
        const zel::platform::RunFolder folder;
        ASSERT_TRUE(folder.IsValid());
        path = folder.Path();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("zel-fwupdate-%1-").arg(::getpid())));
        EXPECT_TRUE(WriteText(path + QStringLiteral("/COM1.json"), "{}"));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A name where a file is to be written: only a missing name or a regular file with write
// bits is taken; a link is not followed, a FIFO or a device is not written into, and what
// stood there is left as it was. A regular file keeps its permissions.
TEST(Files, OnlyAMissingNameOrARegularFileIsWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(WriteText(target, "target\n"));
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString readOnly = dir.filePath(QStringLiteral("read-only"));
    ASSERT_TRUE(WriteText(readOnly, "old\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    const QString regular = dir.filePath(QStringLiteral("regular"));
    ASSERT_TRUE(WriteText(regular, "old\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(regular).constData(), 0640), 0);

    const QString device = DeviceNode(dir.path());
    struct Case {
        QString path;
        bool accepted;
        QString why;  // part of the reason when refused
    };
    const Case cases[] = {
        {link, false, QStringLiteral("is a symbolic link")},
        {fifo, false, QStringLiteral("is a FIFO")},
        {device, false, QStringLiteral("is a device")},
        {readOnly, false, QStringLiteral("is read-only")},
        {dir.path(), false, QStringLiteral("is a folder")},
        {dir.filePath(QStringLiteral("missing/report.json")), false, QStringLiteral("does not exist")},
        {regular, true, QString()},
        {dir.filePath(QStringLiteral("new.json")), true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString why;
        EXPECT_EQ(zel::platform::CanWriteFileAt(c.path, &why), c.accepted) << why.toStdString();
        EXPECT_TRUE(why.contains(c.why)) << why.toStdString();
    }
    // The write itself refuses the same names, whatever was checked before.
    for (const QString& path : {link, fifo, device}) {
        QString error;
        EXPECT_FALSE(zel::platform::WriteFileAtomically(path, "new\n", &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    QString error;
    EXPECT_TRUE(zel::platform::WriteFileAtomically(regular, "new\n", &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(regular), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(regular).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    EXPECT_EQ(ReadAll(target), "target\n");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(QFile::encodeName(device).constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".tmp")),
              QStringList{})
        << "no temporary file left behind";
}

TEST(NoDisplay, OffscreenOnlyWhenNoDisplayAndNoPlatformWasChosen)
{
    struct Case {
        QByteArray display, wayland, platform;
        bool offscreen;
    };
    const Case cases[] = {
        {"", "", "", true},     {":0", "", "", false},          {"", "wayland-0", "", false},
        {"", "", "xcb", false}, {":0", "wayland-0", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zel::platform::NeedsOffscreen(c.display, c.wayland, c.platform), c.offscreen)
            << c.display.constData() << "|" << c.wayland.constData() << "|" << c.platform.constData();
}

}  // namespace
