#include "updater/core/data_folder.h"

#include "common/install_layout.h"

namespace zel {

std::string ProgramFolderOf(std::string_view programPath)
{
    std::string path(programPath);
    // Collapsed before the cut, so that a "/./" just before the file name cannot survive
    // as a trailing "/." and come back once the data folder's name is appended.
    for (std::size_t at = path.find("/./"); at != std::string::npos; at = path.find("/./")) path.erase(at, 2);
    for (std::size_t i = path.size(); i >= 3; --i) {
        if (path[i - 1] == '/') {
            path.resize(i - 1);
            break;
        }
    }
    return path;
}

std::string PreferredDataFolder(std::string_view programPath)
{
    return ProgramFolderOf(programPath) + "/ZELCHIPFWUpdate";
}

std::string FallbackDataFolder(std::string_view userDataFolder)
{
    return UserDataFolderOf(userDataFolder);
}

std::string IniFileNameOf(std::string_view programPath)
{
    const std::size_t slash = programPath.rfind('/');
    const std::size_t dot = programPath.rfind('.');
    const bool dotInName = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
    if (!dotInName) return std::string(programPath) + ".ini";
    return std::string(programPath.substr(0, dot + 1)) + "ini";
}

std::string UpdaterSettingsFileOf(std::string_view programPath, bool installed, std::string_view userConfigFolder)
{
    if (!installed) return IniFileNameOf(programPath);
    return InstalledSettingsFolder(userConfigFolder) + "/ZELFWUpdate.ini";
}

}  // namespace zel
