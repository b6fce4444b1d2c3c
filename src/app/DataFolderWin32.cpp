#include "app/DataFolder.h"

#include <cstdlib>

namespace vantor {

namespace {

// "C:\..." or a share "\\server\...": a folder that does not hang on the current one.
bool Absolute(const char* path) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return path != nullptr && ((letter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
                               (path[0] == '\\' && path[1] == '\\'));
}

} // namespace

std::string UserDataFolder() {
    const char* local = std::getenv("LOCALAPPDATA");
    if (!Absolute(local))
        return "";
    std::string folder(local);
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder + "\\Vantor";
}

std::string UserDataFolderMissing() { return "LOCALAPPDATA is not set to an absolute path"; }

std::string JoinPath(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

} // namespace vantor
