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
// The absolute path of the folder a file is (or would be) in.
QString FolderOf(const QString& filePath);
// Makes the folder a file is to be written in; true when it exists afterwards.
bool MakeFoldersFor(const QString& filePath);

}  // namespace zel::platform
