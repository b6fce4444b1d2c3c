#include "app/SaveSerialSettings.h"

#include "app/SettingsFile.h"

#include <filesystem>
#include <system_error>

namespace vantor {

bool SaveSerialSettings(const std::string& path, const ProgramSettings& settings) {
    SettingsFile file;
    if (!file.load(path)) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec) || ec) {
            return false;
        }
        file.clear();
        WriteSetting(file, SettingKey::LikeFwUpd, settings);
    }
    for (SettingKey key : SerialWindowKeys())
        WriteSetting(file, key, settings);
    return file.save(path);
}

} // namespace vantor
