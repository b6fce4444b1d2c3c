/*
 * Reads and writes the one "portsfile" key of the settings file through a SettingsFile that each
 * call loads fresh from `settingsPath`.
 */
#include "app/PortsFileSetting.h"

#include "app/SettingsFile.h"

namespace vantor {

namespace {

constexpr const char* kPortsFileKey = "portsfile";

} // namespace

std::string ReadPortsFileSetting(const std::string& settingsPath) {
    SettingsFile file;
    if (!file.load(settingsPath))
        return {};
    return file.readString(kPortsFileKey, "");
}

SaveResult SavePortsFileSetting(const std::string& settingsPath, const std::string& portsFile) {
    SettingsFile file;
    // Any status but Ok, whether the file is missing or not read whole, returns a SaveResult with
    // only its target set, so the file on disk stays as it was.
    if (file.loadStatus(settingsPath) != FileRead::Status::Ok) {
        SaveResult refused;
        refused.target = settingsPath;
        return refused;
    }
    file.writeString(kPortsFileKey, portsFile);
    return file.save(settingsPath);
}

} // namespace vantor
