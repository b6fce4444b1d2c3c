#pragma once
// What a device held before vantor-cli changed it, kept as a file the user can write
// back by hand, in the device's folder of the store the window shares (DeviceHistory).

#include "app/DeviceHistory.h"

#include <string>
#include <string_view>

namespace vantor {

// The folder of the device folders (DefaultDevicesRoot): $VANTOR_DATA/devices, else
// "devices" in UserDataFolder() ($XDG_DATA_HOME/vantor, $HOME/.local/share/vantor;
// %LOCALAPPDATA%\Vantor on Windows); "" when none names a folder (each must be an
// absolute path).
std::string DefaultBackupRoot();

// Saves `bytes` as root/SERIAL/YYYYMMDD-HHMMSS.mmm-PORT-WHAT + extension, where SERIAL
// is "unknown" for a device without one and PORT is the port's last path element;
// folders are made as needed and a name already taken gets "-2", "-3", ... The file's
// path, or why it could not be kept.
KeptFile KeepBackup(const std::string& root, const std::string& serial, const std::string& port,
                    const std::string& what, std::string_view extension, std::string_view bytes);

} // namespace vantor
