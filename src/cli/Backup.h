#pragma once
// What a device held before vantor-cli changed it, kept as a file the user can write
// back by hand: one folder per device serial number, one file per change.

#include <string>
#include <string_view>

namespace vantor {

// "backups" in UserDataFolder(): $XDG_DATA_HOME/vantor/backups, or
// $HOME/.local/share/vantor/backups; %LOCALAPPDATA%\Vantor\backups on Windows. ""
// when the environment names no folder (it must be an absolute path).
std::string DefaultBackupRoot();

// Saves `bytes` as root/SERIAL/YYYYMMDD-HHMMSS.mmm-PORT-WHAT + extension, where SERIAL
// is "unknown" for a device without one and PORT is the port's last path element;
// folders are made as needed and a name already taken gets "-2", "-3", ... The file's
// path, or why it could not be kept.
struct KeptFile {
    std::string path;    // "" when it could not be kept
    std::string problem; // why, then
};
KeptFile KeepBackup(const std::string& root, const std::string& serial, const std::string& port,
                    const std::string& what, std::string_view extension, std::string_view bytes);

} // namespace vantor
