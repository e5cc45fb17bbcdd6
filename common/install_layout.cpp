/*
 * Builds folder paths and tests containment by comparing text alone.
 */
#include "common/install_layout.h"

namespace zel {

bool IsUnderPrefix(std::string_view realPath, std::string_view prefix)
{
    while (prefix.size() > 1 && prefix.back() == '/') prefix.remove_suffix(1);
    if (prefix.empty() || realPath.size() <= prefix.size()) return false;
    // The root keeps its slash after trimming, so the test below would want a second slash at
    // index 1 and reject "/bin".
    if (prefix == "/") return realPath.front() == '/';
    return realPath.substr(0, prefix.size()) == prefix && realPath[prefix.size()] == '/';
}

std::string InstalledSettingsFolder(std::string_view userConfigFolder)
{
    return std::string(userConfigFolder) + "/NORVEK";
}

std::string UserDataFolderOf(std::string_view userDataFolder)
{
    return std::string(userDataFolder) + "/NORVEK/ZELFWUpdate";
}

}  // namespace zel
