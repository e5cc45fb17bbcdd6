/*
 * Checks folder lookup, folder creation and the unattended switch against environments the tests
 * set up themselves. The table tests create their ScopedEnv objects inside the loop body, so the
 * variables are in place before the functions are queried and the objects are gone before the next
 * row. The last test also changes the process environment through SetUnattended.
 */
#include "platform/files/folders.h"
#include "platform/app/unattended.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/scoped_env.h"

using namespace zel::platform;

namespace {

using zel::test::ScopedEnv;

TEST(Folders, UserFoldersFollowXdgElseHome)
{
    const ScopedEnv home("HOME", "/home/op");
    struct Case {
        std::optional<std::string> xdg;
        QString data, config;
    };
    // Both variables get the same value. A trailing slash is dropped ("/srv/x/" gives "/srv/x"),
    // and an empty or relative value counts as unset, so the answer falls back to $HOME.
    const Case cases[] = {
        {std::nullopt, "/home/op/.local/share", "/home/op/.config"},
        {"/srv/x/", "/srv/x", "/srv/x"},
        {"", "/home/op/.local/share", "/home/op/.config"},
        {"relative/dir", "/home/op/.local/share", "/home/op/.config"},  // must be absolute
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg.value_or("<unset>"));
        const ScopedEnv data("XDG_DATA_HOME", c.xdg);
        const ScopedEnv config("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(UserDataFolder(), c.data);
        EXPECT_EQ(UserConfigFolder(), c.config);
    }
}

// Without an absolute $HOME the defaults have no place: empty, never a folder below "/".
TEST(Folders, NoUserFolderWithoutAnAbsoluteHome)
{
    struct Case {
        std::optional<std::string> home, xdg;
        QString data;
    };
    // The last row shows that an absolute XDG value is enough by itself, with no $HOME.
    const Case cases[] = {
        {std::nullopt, std::nullopt, ""},    {"", std::nullopt, ""}, {"relative/home", std::nullopt, ""},
        {std::nullopt, "relative/data", ""}, {std::nullopt, "", ""}, {std::nullopt, "/srv/data", "/srv/data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home.value_or("<unset>") + " / " + c.xdg.value_or("<unset>"));
        const ScopedEnv home("HOME", c.home);
        const ScopedEnv data("XDG_DATA_HOME", c.xdg);
        const ScopedEnv config("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(UserDataFolder(), c.data);
        // One column serves both folders, as the variables share a value and no row reaches a
        // default below $HOME.
        EXPECT_EQ(UserConfigFolder(), c.data);
    }
}

TEST(Folders, ProgramPathIsTheRunningExecutable)
{
    // Before and after the application object exists.
    const QString early = ProgramFilePath();
    // QCoreApplication keeps references to argc and argv, which must stay valid as long as the
    // application object lives.
    static int argc = 1;
    static char name[] = "folders_test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Canonical paths resolve symbolic links, so two spellings of one file compare equal.
    EXPECT_EQ(QFileInfo(early).canonicalFilePath(), QFileInfo(ProgramFilePath()).canonicalFilePath());
    // The name differs from the argv[0] given above, so the path can't have been taken from there.
    EXPECT_EQ(QFileInfo(ProgramFilePath()).fileName(), "platform_folders_test");
    EXPECT_EQ(ProgramFolder(), QFileInfo(ProgramFilePath()).absolutePath());
}

TEST(Folders, MakeFoldersCreatesParentsAndFailsOnAFile)
{
    QTemporaryDir dir;
    EXPECT_TRUE(MakeFolders(dir.filePath("a/b/c")));
    EXPECT_TRUE(QFileInfo(dir.filePath("a/b/c")).isDir());
    EXPECT_TRUE(MakeFolders(dir.filePath("a/b/c"))) << "an existing folder is fine";

    QFile file(dir.filePath("ZELCHIPFWUpdate"));  // a file where the folder should go
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(MakeFolders(dir.filePath("ZELCHIPFWUpdate")));
    EXPECT_FALSE(MakeFolders(dir.filePath("ZELCHIPFWUpdate/sub")));
    EXPECT_FALSE(MakeFolders(QString()));
}

TEST(Unattended, OnlyOneMeansUnattended)
{
    struct Case {
        std::optional<std::string> value;
        bool expected;
    };
    // Just the exact text "1" counts; "10" catches a comparison by prefix.
    const Case cases[] = {{"1", true}, {"0", false}, {"", false}, {"yes", false}, {std::nullopt, false}, {"10", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("<unset>"));
        const ScopedEnv unattended("ZEL_UNATTENDED", c.value);
        EXPECT_EQ(IsUnattended(), c.expected);
    }
    // Starting from unset, a true result below must come from SetUnattended.
    const ScopedEnv attended("ZEL_UNATTENDED", std::nullopt);
    SetUnattended();
    EXPECT_TRUE(IsUnattended());
    EXPECT_EQ(qgetenv("ZEL_UNATTENDED"), "1") << "set in the environment, for child processes";
}

}  // namespace
