/*
 * Checks the path rules for an installed program: whether its path lies under the install prefix,
 * and which folders it then uses for settings and user data. The expected results are plain text
 * comparisons.
 */
#include <gtest/gtest.h>

#include "common/install_layout.h"

namespace {

TEST(InstallLayout, ProgramUnderThePrefixAtAnyDepthCountsAsInstalled)
{
    struct Case {
        const char* realPath;
        const char* prefix;
        bool under;
    };
    // A prefix matches whole folder names, so /usr doesn't cover /usrx, and a slash at its end
    // changes nothing. The root covers any path below it, while an empty prefix covers none.
    const Case cases[] = {
        {"/usr/bin/ZELFWUpdate", "/usr", true},
        {"/usr/bin/ZELFWUpdate", "/usr/", true},
        {"/usr/local/bin/ZELFWUpdate", "/usr/local", true},
        {"/usr/local/bin/ZELFWUpdate", "/usr", true},
        {"/usrx/bin/ZELFWUpdate", "/usr", false},  // a neighbour with the same start
        {"/home/u/build/bin/ZELFWUpdate", "/usr/local", false},
        {"/usr", "/usr", false},  // the prefix itself is no program in it
        {"/opt/zel/bin/ZELFWUpdate", "/opt/zel", true},
        {"/opt/zel2/bin/ZELFWUpdate", "/opt/zel", false},
        {"/anything", "/", true},
        {"/usr/bin/ZELFWUpdate", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zel::IsUnderPrefix(c.realPath, c.prefix), c.under) << c.realPath << " under " << c.prefix;
    }
}

TEST(InstallLayout, UserFoldersOfTheInstalledPrograms)
{
    EXPECT_EQ(zel::InstalledSettingsFolder("/home/u/.config"), "/home/u/.config/NORVEK");
    EXPECT_EQ(zel::UserDataFolderOf("/root/.local/share"), "/root/.local/share/NORVEK/ZELFWUpdate");
}

}  // namespace
