/*
 * Checks the text built for an installation file that is not there or lacks needed values. Each
 * test passes the problem keys, the searched places and the path in use as plain arguments, then
 * looks at the returned string. The two tests share one list of places, so the path in use, empty
 * or set, decides how the notice opens and which place is marked.
 */
#include <gtest/gtest.h>

#include "updater/core/installation_notice.h"

namespace {

const std::vector<std::string> kPlaces = {"/opt/zel/installation.ini", "/home/u/.config/NORVEK/installation.ini",
                                          "/etc/NORVEK/installation.ini"};

TEST(InstallationNotice, NamesEachKeyTheFileAndTheCommandThatInstallsIt)
{
    // The flag beside each key picks its wording: true gives the wrong-format text, false the
    // not-set text.
    const std::string text = zel::InstallationNoticeText({{"ProgramModeCode", true}, {"IdCode1", false}}, kPlaces,
                                                         "/etc/NORVEK/installation.ini");
    for (const char* line :
         {"インストール設定ファイル (installation.ini) に、更新に必要な値がありません。\n",
          "  ProgramModeCode : 値の形式が正しくありません\n", "  IdCode1 : 未設定\n",
          "探した場所:\n  /opt/zel/installation.ini\n  /home/u/.config/NORVEK/installation.ini\n"
          "  /etc/NORVEK/installation.ini  (使用中)\n",
          "  sudo install -D -m 640 -o root -g dialout installation.ini /etc/NORVEK/installation.ini\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

TEST(InstallationNotice, NoFileSaysSoAndNoProblemGivesNoText)
{
    const std::string text = zel::InstallationNoticeText({{"ProgramModeCode", false}}, kPlaces, "");
    // rfind from position 0 can match only at the very start, so this is a prefix check.
    EXPECT_EQ(text.rfind("インストール設定ファイル (installation.ini) が見つかりません。\n", 0), 0u) << text;
    EXPECT_EQ(text.find("(使用中)"), std::string::npos) << text;
    EXPECT_EQ(zel::InstallationNoticeText({}, kPlaces, "/etc/NORVEK/installation.ini"), "");
}

}  // namespace
