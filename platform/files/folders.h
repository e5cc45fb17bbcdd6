#pragma once
// Where the programs and their data live.
#include <QString>

namespace zel::platform {

QString ProgramFilePath();  // the running executable
QString ProgramFolder();    // its folder
// $XDG_DATA_HOME / $XDG_CONFIG_HOME when it is an absolute path, else ~/.local/share /
// ~/.config; empty when neither that variable nor $HOME is an absolute path.
QString UserDataFolder();
QString UserConfigFolder();
// Creates the folder and its parents; true when it exists afterwards as a folder.
bool MakeFolders(const QString& path);

}  // namespace zel::platform
