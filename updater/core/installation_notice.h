#pragma once
// The text shown at start when the installation file lacks a value a normal update needs:
// each missing or malformed key, the places looked at and how the file is installed.
// Keys and places only; a value never enters it.
#include <string>
#include <vector>

namespace zel {

struct InstallationProblem {
    std::string key;
    bool present = false;  // written in the file, but not in its form (malformed)
};

// places: where the file was looked for, in order; usedFile: the file that was read, empty
// when none was found. Empty when there is no problem.
std::string InstallationNoticeText(const std::vector<InstallationProblem>& problems,
                                   const std::vector<std::string>& places, const std::string& usedFile);

// The caption of the box that shows it.
inline constexpr const char* kInstallationNoticeCaption = "インストール設定ファイル";

}  // namespace zel
