/*
 * Loads the settings file and rewrites only the serial window's keys, so other keys survive; a
 * missing file starts fresh with likefwupd first, while an unreadable or oversized one is refused
 * untouched.
 */
#include "app/SaveSerialSettings.h"

#include "app/SettingsFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace vantor {

SaveResult SaveSerialSettings(const std::string& path, const ProgramSettings& settings) {
    SettingsFile file;
    switch (file.loadStatus(path)) {
    case FileRead::Status::Ok:
        break;
    case FileRead::Status::TooLarge:
        return {SaveStatus::Failed, EFBIG, path};
    case FileRead::Status::CannotOpen: {
        std::error_code ec;
        // A failed existence check counts as present, so a file that may exist is never replaced.
        if (std::filesystem::exists(path, ec) || ec)
            return {SaveStatus::PermissionDenied, EACCES, path};
        file.clear();
        WriteSetting(file, SettingKey::LikeFwUpd, settings);
        break;
    }
    }
    for (SettingKey key : SerialWindowKeys())
        WriteSetting(file, key, settings);
    return file.save(path);
}

} // namespace vantor
