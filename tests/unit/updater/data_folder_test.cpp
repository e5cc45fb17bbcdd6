// Where the updater keeps its data folder and settings file, and the write probe that
// sends it to the user's data folder when the program's own folder will not do.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/files/files.h"
#include "updater/window/SDIMAIN.h"
#include "updater/core/data_folder.h"

namespace {

TEST(DataFolderRule, ProgramFolderIsCutAtTheLastSlashAndLosesDotSegments)
{
    struct Case {
        const char* programPath;
        const char* folder;
    };
    // The rule works on the text of the path. "/a/.//b/ZELFWUpdate" is cut to "/a/.//b", loses its
    // "/." and keeps the double slash, giving "/a//b". The slash in "ab/ZELFWUpdate" is the third
    // character, just far enough along to count, and a path with no slash that counts comes back
    // whole.
    const Case cases[] = {
        {"/opt/zel/bin/ZELFWUpdate", "/opt/zel/bin"},
        {"/opt/./zel/././bin/./ZELFWUpdate", "/opt/zel/bin"},
        {"/a/.//b/ZELFWUpdate", "/a//b"},
        {"/ZELFWUpdate", "/ZELFWUpdate"},  // the only "/" lies before the third character
        {"ab/ZELFWUpdate", "ab"},
        {"ZELFWUpdate", "ZELFWUpdate"},
    };
    for (const Case& c : cases) EXPECT_EQ(zel::ProgramFolderOf(c.programPath), c.folder) << c.programPath;
    // The same cut and clean-up applies before the data folder's name is added, so "/opt/./zel"
    // has already become "/opt/zel" here.
    EXPECT_EQ(zel::PreferredDataFolder("/opt/./zel/ZELFWUpdate"), "/opt/zel/ZELCHIPFWUpdate");
    EXPECT_EQ(zel::FallbackDataFolder("/home/u/.local/share"), "/home/u/.local/share/NORVEK/ZELFWUpdate");
}

TEST(DataFolderRule, SettingsFileReplacesTheExtensionOfTheFileNameOnly)
{
    struct Case {
        const char* programPath;
        const char* iniFile;
    };
    // In "/opt/zel-1.2/ZELFWUpdate" the only dot belongs to the folder, and a search for the last
    // dot over the whole path would give "/opt/zel-1.ini". A name ending in a bare dot has an
    // empty extension, so the result has one dot, not two.
    const Case cases[] = {
        {"/opt/zel/ZELFWUpdate", "/opt/zel/ZELFWUpdate.ini"},
        {"/opt/zel/ZELFWUpdate.exe", "/opt/zel/ZELFWUpdate.ini"},
        {"/opt/zel-1.2/ZELFWUpdate", "/opt/zel-1.2/ZELFWUpdate.ini"},
        {"/opt/zel/ZELFWUpdate.", "/opt/zel/ZELFWUpdate.ini"},
        {"ZELFWUpdate.bin", "ZELFWUpdate.ini"},
    };
    for (const Case& c : cases) EXPECT_EQ(zel::IniFileNameOf(c.programPath), c.iniFile) << c.programPath;
}

// Each test gets its own temporary root, removed with the fixture. Only the program's folder is
// made beforehand; the user data folder is left missing, so a test can tell from its existence
// whether the fallback was used.
class DataFolderChoice : public testing::Test {
protected:
    QTemporaryDir FRoot;
    QString Bin() const { return FRoot.path() + "/bin"; }
    QString UserData() const { return FRoot.path() + "/xdg"; }
    // Only the text of the program path matters, as no test creates that file. The installed flag
    // is left at its default, and the test for installed programs sets it itself.
    TAppPaths Paths() const { return {Bin() + "/ZELFWUpdate", UserData()}; }
    QString Fallback() const { return UserData() + "/NORVEK/ZELFWUpdate"; }
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running. An invalid QTemporaryDir has an
        // empty path, which would turn Bin() into the real "/bin".
        ASSERT_TRUE(FRoot.isValid());
        ASSERT_TRUE(QDir().mkpath(Bin()));
    }
};

TEST_F(DataFolderChoice, WritableProgramFolderHoldsTheDataFolderAndNoProbeFileStays)
{
    QString note;
    const QString folder = ChooseDataFolder(Paths(), &note);
    EXPECT_EQ(folder, Bin() + "/ZELCHIPFWUpdate");
    EXPECT_EQ(note, "Data folder: " + folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Hidden files are listed too, so a probe file whose name starts with a dot would also be
    // noticed.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // The fallback is not made in advance: while the preferred folder works, nothing appears under
    // the user data folder.
    EXPECT_FALSE(QFileInfo::exists(Fallback()));
}

TEST_F(DataFolderChoice, FolderThatCannotBeMadeFallsBackToTheUserDataFolder)
{
    // A file in the way, as in a build folder where the chip updater itself has that name.
    QFile blocker(Bin() + "/ZELCHIPFWUpdate");
    // Opening for writing is enough to create the empty file, and a folder cannot be made under a
    // name that a file holds.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QString note;
    const QString folder = ChooseDataFolder(Paths(), &note);
    EXPECT_EQ(folder, Fallback());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(note,
              "Data folder: " + Fallback() + " (" + Bin() + "/ZELCHIPFWUpdate cannot be used: it cannot be made)");

    // No user data folder to fall back to ($HOME unset): none is chosen and nothing is made.
    QString none;
    // With no second candidate the result is an empty string, which callers have to treat as no
    // data folder at all.
    EXPECT_EQ(ChooseDataFolder(TAppPaths{Bin() + "/ZELFWUpdate", QString()}, &none), QString());
    EXPECT_TRUE(none.startsWith("No data folder: " + Bin() + "/ZELCHIPFWUpdate cannot be used (it cannot be made)"))
        << none.toStdString();
}

TEST_F(DataFolderChoice, ReadOnlyProgramFolderFallsBackToTheUserDataFolder)
{
    // The superuser could write to the folders locked below, so the program's folder would be
    // chosen and the expectation would fail.
    if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
    // The data folder exists before it is locked, so making it is no obstacle and the refusal has
    // to come from the write probe. Both folders keep their execute bit and can still be entered.
    ASSERT_TRUE(QDir().mkpath(Bin() + "/ZELCHIPFWUpdate"));
    QFile::setPermissions(Bin() + "/ZELCHIPFWUpdate", QFile::ReadOwner | QFile::ExeOwner);
    QFile::setPermissions(Bin(), QFile::ReadOwner | QFile::ExeOwner);

    EXPECT_EQ(ChooseDataFolder(Paths()), Fallback());

    // Deleting an entry needs write permission on the folder that holds it, so without this FRoot
    // could not clean up. The check above is an EXPECT, not an ASSERT, so that these lines run
    // even when it fails.
    QFile::setPermissions(Bin(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(Bin() + "/ZELCHIPFWUpdate", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(DataFolderChoice, InstalledProgramUsesTheUserFoldersEvenWhereItCouldWriteBesideItself)
{
    // Bin() stays writable throughout, so only the installed flag can explain why the fallback is
    // chosen.
    TAppPaths paths = Paths();
    paths.installed = true;
    paths.userConfigFolder = FRoot.path() + "/config";
    EXPECT_EQ(ChooseDataFolder(paths), Fallback());
    EXPECT_TRUE(QFileInfo(Fallback()).isDir());
    EXPECT_EQ(paths.SettingsFile(), FRoot.path() + "/config/NORVEK/ZELFWUpdate.ini");
    EXPECT_TRUE(QDir(Bin()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << QDir(Bin()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();

    // The user's config folder is still set, which shows that the flag alone decides where the
    // settings file goes.
    paths.installed = false;
    EXPECT_EQ(paths.SettingsFile(), Bin() + "/ZELFWUpdate.ini");
}

TEST_F(DataFolderChoice, ProbeFailsWhereTheProbeFileCannotBeCreated)
{
    QString why;
    EXPECT_TRUE(zel::platform::ProbeFolder(Bin(), &why));
    EXPECT_TRUE(why.isEmpty());
    // The probe does not make a missing folder; it reports that the file could not be created.
    EXPECT_FALSE(zel::platform::ProbeFolder(FRoot.path() + "/missing", &why));
    EXPECT_TRUE(why.startsWith("a file cannot be created there")) << why.toStdString();
    QFile file(Bin() + "/plain");  // a file where the folder should be
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(zel::platform::ProbeFolder(file.fileName(), &why));
    // The name filter passes over "plain", made above, and looks only for leftovers whose names
    // start with "test".
    EXPECT_TRUE(QDir(Bin()).entryList({"test*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// Many probes of one folder at once (each process of a station probes it as it starts): none
// touches another's probe file, so every one succeeds and none is left behind.
TEST_F(DataFolderChoice, ConcurrentProbesOfOneFolderAllSucceed)
{
    // 32 threads with 20 rounds each make 640 probes of the same folder.
    constexpr int kProbes = 32;
    constexpr int kRounds = 20;
    // Atomic because the threads count failures in it at the same time. The threads also use the
    // fixture through references, so they must be joined before the test returns.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kProbes; ++i)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round)
                if (!zel::platform::ProbeFolder(Bin())) ++failures;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(QDir(Bin()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Whether the data folder's chip updater can be started, and why not.
TEST_F(DataFolderChoice, RunnableFileIsARegularFileThatMayBeRun)
{
    // Makes a small script in Bin() and returns its full path. Permissions are set last, after the
    // content is written. The checks are EXPECTs because gtest's ASSERT macros need a function
    // that returns void.
    auto make = [this](const QString& name, QFileDevice::Permissions permissions) {
        QFile file(Bin() + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        EXPECT_TRUE(file.setPermissions(permissions));
        return file.fileName();
    };
    const auto rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QString runnable = make("runnable", rw | QFileDevice::ExeOwner);
    const QString plain = make("plain", rw);
    ASSERT_TRUE(QFile::link(runnable, Bin() + "/link"));
    struct Case {
        QString path;
        const char* why;  // empty: runnable
    };
    // Bin() carries an execute bit as any folder that can be entered does, so testing that bit
    // alone would accept it; the folder case guards against this.
    const Case cases[] = {
        {runnable, ""},
        {Bin() + "/link", ""},  // a link to a runnable file is what the start reaches
        {plain, "it cannot be run ("},
        {Bin(), "it is a folder"},
        {Bin() + "/missing", "No such file or directory"},
        {QString(), "no file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The starting text shows that a successful call clears the reason instead of leaving the
        // old one in place.
        QString why = "unchanged";
        EXPECT_EQ(zel::platform::IsRunnableFile(c.path, &why), *c.why == '\0');
        EXPECT_TRUE(*c.why == '\0' ? why.isEmpty() : why.contains(QLatin1String(c.why))) << why.toStdString();
    }
}

}  // namespace
