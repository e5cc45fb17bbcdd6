// Where the updater keeps its data folder and settings file, and the write probe that
// sends it to the user's data folder when the program's own folder will not do.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <unistd.h>

#include "platform/files.h"
#include "updater/SDIMAIN.h"
#include "updater/core/data_folder.h"

namespace {

TEST(DataFolderRule, ProgramFolderIsCutAtTheLastSlashAndLosesDotSegments)
{
    struct Case {
        const char* programPath;
        const char* folder;
    };
    const Case cases[] = {
        {"/opt/zel/bin/ZELFWUpdate", "/opt/zel/bin"},
        {"/opt/./zel/././bin/./ZELFWUpdate", "/opt/zel/bin"},
        {"/a/.//b/ZELFWUpdate", "/a//b"},
        {"/ZELFWUpdate", "/ZELFWUpdate"},  // the only "/" lies before the third character
        {"ab/ZELFWUpdate", "ab"},
        {"ZELFWUpdate", "ZELFWUpdate"},
    };
    for (const Case& c : cases) EXPECT_EQ(zel::ProgramFolderOf(c.programPath), c.folder) << c.programPath;
    EXPECT_EQ(zel::PreferredDataFolder("/opt/./zel/ZELFWUpdate"), "/opt/zel/ZELCHIPFWUpdate");
    EXPECT_EQ(zel::FallbackDataFolder("/home/u/.local/share"), "/home/u/.local/share/NORVEK/ZELFWUpdate");
}

TEST(DataFolderRule, SettingsFileReplacesTheExtensionOfTheFileNameOnly)
{
    struct Case {
        const char* programPath;
        const char* iniFile;
    };
    const Case cases[] = {
        {"/opt/zel/ZELFWUpdate", "/opt/zel/ZELFWUpdate.ini"},
        {"/opt/zel/ZELFWUpdate.exe", "/opt/zel/ZELFWUpdate.ini"},
        {"/opt/zel-1.2/ZELFWUpdate", "/opt/zel-1.2/ZELFWUpdate.ini"},
        {"/opt/zel/ZELFWUpdate.", "/opt/zel/ZELFWUpdate.ini"},
        {"ZELFWUpdate.bin", "ZELFWUpdate.ini"},
    };
    for (const Case& c : cases) EXPECT_EQ(zel::IniFileNameOf(c.programPath), c.iniFile) << c.programPath;
}

class DataFolderChoice : public testing::Test {
protected:
    QTemporaryDir FRoot;
    QString Bin() const { return FRoot.path() + "/bin"; }
    QString UserData() const { return FRoot.path() + "/xdg"; }
    TAppPaths Paths() const { return {Bin() + "/ZELFWUpdate", UserData()}; }
    QString Fallback() const { return UserData() + "/NORVEK/ZELFWUpdate"; }
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        ASSERT_TRUE(QDir().mkpath(Bin()));
    }
};

TEST_F(DataFolderChoice, WritableProgramFolderHoldsTheDataFolderAndNoProbeFileStays)
{
    const QString folder = ChooseDataFolder(Paths());
    EXPECT_EQ(folder, Bin() + "/ZELCHIPFWUpdate");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(QFile::exists(folder + "/test.dat"));
    EXPECT_FALSE(QFileInfo::exists(Fallback()));
}

TEST_F(DataFolderChoice, FolderThatCannotBeMadeFallsBackToTheUserDataFolder)
{
    // A file in the way, as in a build folder where the chip updater itself has that name.
    QFile blocker(Bin() + "/ZELCHIPFWUpdate");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const QString folder = ChooseDataFolder(Paths());
    EXPECT_EQ(folder, Fallback());
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(DataFolderChoice, ReadOnlyProgramFolderFallsBackToTheUserDataFolder)
{
    if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
    ASSERT_TRUE(QDir().mkpath(Bin() + "/ZELCHIPFWUpdate"));
    QFile::setPermissions(Bin() + "/ZELCHIPFWUpdate", QFile::ReadOwner | QFile::ExeOwner);
    QFile::setPermissions(Bin(), QFile::ReadOwner | QFile::ExeOwner);

    EXPECT_EQ(ChooseDataFolder(Paths()), Fallback());

    QFile::setPermissions(Bin(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(Bin() + "/ZELCHIPFWUpdate", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(DataFolderChoice, InstalledProgramUsesTheUserFoldersEvenWhereItCouldWriteBesideItself)
{
    TAppPaths paths = Paths();
    paths.installed = true;
    paths.userConfigFolder = FRoot.path() + "/config";
    EXPECT_EQ(ChooseDataFolder(paths), Fallback());
    EXPECT_TRUE(QFileInfo(Fallback()).isDir());
    EXPECT_EQ(paths.SettingsFile(), FRoot.path() + "/config/NORVEK/ZELFWUpdate.ini");
    EXPECT_TRUE(QDir(Bin()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << QDir(Bin()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();

    paths.installed = false;
    EXPECT_EQ(paths.SettingsFile(), Bin() + "/ZELFWUpdate.ini");
}

TEST_F(DataFolderChoice, ProbeFailsWhereTheProbeFileCannotBeCreated)
{
    EXPECT_TRUE(zel::platform::ProbeFolder(Bin()));
    EXPECT_FALSE(zel::platform::ProbeFolder(FRoot.path() + "/missing"));
    ASSERT_TRUE(QDir().mkpath(Bin() + "/test.dat"));  // a folder where the file should go
    EXPECT_FALSE(zel::platform::ProbeFolder(Bin()));
}

}  // namespace
