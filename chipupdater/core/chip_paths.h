#pragma once
// Files the chip updater keeps beside itself, named after its own path.
#include <string>
#include <string_view>

namespace zel {

// The settings file: the program path with its file name's extension replaced by "ini",
// or ".ini" appended when the file name has no "." (dots in folder names do not count,
// as programs here usually have no extension).
std::string ChipIniFileNameOf(std::string_view programPath);

// The log file beside the program: its folder and "ZELCHIPFWUpdate.log".
std::string ChipLogFileNameOf(std::string_view programPath);

// Where this chip updater keeps its files. Not installed (a build folder, a portable copy,
// the updater's data folder): beside itself, as above. Installed, run by hand: the settings
// file in <userConfigFolder>/NORVEK, the log in the updater's data folder under
// userDataFolder; nothing beside the program.
struct ChipFiles {
    std::string settingsFile;
    std::string logFile;
};
ChipFiles ChipFilesOf(std::string_view programPath, bool installed, std::string_view userConfigFolder,
                      std::string_view userDataFolder);

}  // namespace zel
