/*
 * Assembles the Japanese notice from a heading, the faulty keys, the searched places and the
 * install commands; without problems the text is empty, whatever the places.
 */
#include "updater/core/installation_notice.h"

namespace zel {

std::string InstallationNoticeText(const std::vector<InstallationProblem>& problems,
                                   const std::vector<std::string>& places, const std::string& usedFile)
{
    if (problems.empty()) return {};
    std::string text = usedFile.empty()
                           ? "インストール設定ファイル (installation.ini) が見つかりません。\n"
                           : "インストール設定ファイル (installation.ini) に、更新に必要な値がありません。\n";
    for (const InstallationProblem& problem : problems)
        text += "  " + problem.key + (problem.present ? " : 値の形式が正しくありません\n" : " : 未設定\n");
    text += "探した場所:\n";
    // The mark for the file in use depends on an exact text match, so usedFile must be spelled
    // just as it is in places.
    for (const std::string& place : places) text += "  " + place + (place == usedFile ? "  (使用中)\n" : "\n");
    text +=
        "インストール方法 (例のファイルに値を記入してから):\n"
        "  cp /usr/share/doc/zel-fwupdate/examples/installation.ini .\n"
        "  sudo install -D -m 640 -o root -g dialout installation.ini /etc/NORVEK/installation.ini\n"
        "値が揃うまで更新は始まりません。このまま続けます。";
    return text;
}

}  // namespace zel
