#pragma once
// Where the updater keeps its data and its settings, derived from the program's path.
#include <string>
#include <string_view>

namespace zel {

// The program's folder: the path with every "/./" made "/", cut before its last "/"
// (searched from the end down to the third character; without one it stays as it is).
std::string ProgramFolderOf(std::string_view programPath);

// The folder beside the program that the chip updater is written into.
std::string PreferredDataFolder(std::string_view programPath);

// The fallback when that folder cannot be written: under the user's data folder.
std::string FallbackDataFolder(std::string_view userDataFolder);

// The settings file: the program path with the extension of its file name replaced by
// "ini", or with ".ini" appended when the file name has no "." (a folder's dots do not count).
std::string IniFileNameOf(std::string_view programPath);

// The settings file this updater writes: IniFileNameOf(programPath) for a copy that is not
// installed, <userConfigFolder>/NORVEK/ZELFWUpdate.ini for an installed one.
std::string UpdaterSettingsFileOf(std::string_view programPath, bool installed, std::string_view userConfigFolder);

}  // namespace zel
