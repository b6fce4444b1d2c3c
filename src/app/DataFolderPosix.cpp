/*
 * Finds the user's data folder from environment values that start with "/" and joins paths with
 * "/".
 */
#include "app/DataFolder.h"

#include <cstdlib>

namespace vantor {

std::string UserDataFolder() {
    // A relative XDG_DATA_HOME is passed over rather than refused, so HOME still decides.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return std::string(data) + "/vantor";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return "";
    return std::string(home) + "/.local/share/vantor";
}

std::string UserDataFolderMissing() { return "neither XDG_DATA_HOME nor HOME is set to an absolute path"; }

std::string JoinPath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

} // namespace vantor
