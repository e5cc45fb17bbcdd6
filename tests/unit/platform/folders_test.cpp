#include "platform/folders.h"
#include "platform/unattended.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

using namespace zel::platform;

namespace {

void SetOrClear(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

std::optional<QByteArray> Current(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
}

TEST(Folders, UserFoldersFollowXdgElseHome)
{
    const auto oldData = Current("XDG_DATA_HOME"), oldConfig = Current("XDG_CONFIG_HOME"), oldHome = Current("HOME");
    qputenv("HOME", "/home/op");
    struct Case {
        std::optional<QByteArray> xdg;
        QString data, config;
    };
    const Case cases[] = {
        {std::nullopt, "/home/op/.local/share", "/home/op/.config"},
        {QByteArray("/srv/x/"), "/srv/x", "/srv/x"},
        {QByteArray(""), "/home/op/.local/share", "/home/op/.config"},
        {QByteArray("relative/dir"), "/home/op/.local/share", "/home/op/.config"},  // must be absolute
    };
    for (const Case& c : cases) {
        SetOrClear("XDG_DATA_HOME", c.xdg);
        SetOrClear("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(UserDataFolder(), c.data) << c.xdg.value_or("<unset>").toStdString();
        EXPECT_EQ(UserConfigFolder(), c.config) << c.xdg.value_or("<unset>").toStdString();
    }
    SetOrClear("XDG_DATA_HOME", oldData);
    SetOrClear("XDG_CONFIG_HOME", oldConfig);
    SetOrClear("HOME", oldHome);
}

TEST(Folders, ProgramPathIsTheRunningExecutable)
{
    // Before and after the application object exists.
    const QString early = ProgramFilePath();
    static int argc = 1;
    static char name[] = "folders_test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    EXPECT_EQ(QFileInfo(early).canonicalFilePath(), QFileInfo(ProgramFilePath()).canonicalFilePath());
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
    const auto old = Current("ZEL_UNATTENDED");
    struct Case {
        std::optional<QByteArray> value;
        bool expected;
    };
    const Case cases[] = {{QByteArray("1"), true},  {QByteArray("0"), false},   {QByteArray(""), false},
                          {QByteArray("yes"), false}, {std::nullopt, false}, {QByteArray("10"), false}};
    for (const Case& c : cases) {
        SetOrClear("ZEL_UNATTENDED", c.value);
        EXPECT_EQ(IsUnattended(), c.expected) << c.value.value_or("<unset>").toStdString();
    }
    qunsetenv("ZEL_UNATTENDED");
    SetUnattended();
    EXPECT_TRUE(IsUnattended());
    EXPECT_EQ(qgetenv("ZEL_UNATTENDED"), "1") << "set in the environment, for child processes";
    SetOrClear("ZEL_UNATTENDED", old);
}

}  // namespace
