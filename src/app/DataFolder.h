#pragma once
// Where the programs keep what belongs to the user rather than to a working folder
// (the command line's backups): DataFolderPosix and DataFolderWin32 know the place.

#include <string>

namespace vantor {

// $XDG_DATA_HOME/vantor, else $HOME/.local/share/vantor on Linux; %LOCALAPPDATA%\Vantor
// on Windows. "" when the environment names no absolute folder: a relative one would
// put the files below whatever folder a run started in.
std::string UserDataFolder();

// Why UserDataFolder() is "", for a message: "neither XDG_DATA_HOME nor HOME is set to
// an absolute path" or its Windows twin.
std::string UserDataFolderMissing();

// `folder` and `name` joined by the system's separator.
std::string JoinPath(const std::string& folder, const std::string& name);

} // namespace vantor
