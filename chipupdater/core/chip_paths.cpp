/*
 * Builds the updater's settings and log paths from strings. ChipFilesOf chooses the pair: names
 * derived from the program path, or fixed names under the user's folders when installed.
 */
#include "chipupdater/core/chip_paths.h"

#include "common/install_layout.h"

namespace zel {
namespace {

std::size_t FileNameStart(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    // Without a slash the name starts at 0, so the log path becomes a bare, relative file name.
    return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::string ChipIniFileNameOf(std::string_view programPath)
{
    const std::size_t nameStart = FileNameStart(programPath);
    const std::size_t dot = programPath.rfind('.');
    // In "/opt/v1.2/tool" the dot is at 7 and the name starts at 10, so ".ini" is appended.
    if (dot == std::string_view::npos || dot < nameStart) return std::string(programPath) + ".ini";
    return std::string(programPath.substr(0, dot + 1)) + "ini";
}

std::string ChipLogFileNameOf(std::string_view programPath)
{
    return std::string(programPath.substr(0, FileNameStart(programPath))) + "ZELCHIPFWUpdate.log";
}

ChipFiles ChipFilesOf(std::string_view programPath, bool installed, std::string_view userConfigFolder,
                      std::string_view userDataFolder)
{
    if (!installed) return {ChipIniFileNameOf(programPath), ChipLogFileNameOf(programPath)};
    return {InstalledSettingsFolder(userConfigFolder) + "/ZELCHIPFWUpdate.ini",
            UserDataFolderOf(userDataFolder) + "/ZELCHIPFWUpdate.log"};
}

}  // namespace zel
