#pragma once
// Where the programs and their data live.
#include <QString>

namespace zel::platform {

QString ProgramFilePath();   // the running executable
QString ProgramFolder();     // its folder
QString UserDataFolder();    // $XDG_DATA_HOME, else ~/.local/share
QString UserConfigFolder();  // $XDG_CONFIG_HOME, else ~/.config
// Creates the folder and its parents; true when it exists afterwards as a folder.
bool MakeFolders(const QString& path);

}  // namespace zel::platform
