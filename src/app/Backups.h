#pragma once
// What a device held before the tool wrote over it, kept as a file the user can load
// again: in "backups/" of the working folder, named by the device's serial number and
// the time.

#include "app/FileIo.h"

#include <ctime>
#include <string>
#include <string_view>

namespace vantor {

inline constexpr std::string_view kBackupFolder = "backups";

// The file name for a backup of device `serial` taken at `when` (local time):
// "<serial>_<yyyymmdd>-<hhmmss><extension>". Characters a file name should not carry
// become "_"; a device without a serial number is "noserial".
std::string BackupFileName(std::string_view serial, std::time_t when, std::string_view extension);

// Saves `data` as a new backup under `folder`/backups, creating that folder when it is
// missing. A name already taken in the same second gets "-2", "-3"... before the
// extension: a backup never replaces another. The result's target is the path written
// ("backups/..." when `folder` is ".").
SaveResult SaveBackup(const std::string& folder, std::string_view serial, std::time_t when, std::string_view extension,
                      std::string_view data);

} // namespace vantor
