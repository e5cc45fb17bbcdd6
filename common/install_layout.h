#pragma once
// Where the programs keep their files when they are installed: the pure rules, no I/O.
// Installed means the program's real path lies under the install prefix it was built for;
// such a program writes nothing beside itself, for root as for anybody else.
#include <string>
#include <string_view>

namespace zel {

// Whether realPath lies inside the folder prefix (at any depth). Both are absolute paths
// without "." or ".." segments; a trailing "/" on prefix does not matter, and "/usrx/bin"
// does not lie under "/usr".
bool IsUnderPrefix(std::string_view realPath, std::string_view prefix);

// The folder of the user's settings of our programs: <configuration folder>/NORVEK.
std::string InstalledSettingsFolder(std::string_view userConfigFolder);

// The updater's data folder under the user's data folder: <data folder>/NORVEK/ZELFWUpdate.
// It holds the updater's log, the chip updater it carries, and the log of a chip updater
// that an installed copy runs by hand.
std::string UserDataFolderOf(std::string_view userDataFolder);

}  // namespace zel
