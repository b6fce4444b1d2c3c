// What saving a file means on every system; the saving itself is the system's own
// (FileIoPosix.cpp, FileIoWin32.cpp).
#include "app/FileIo.h"

#include <cstring>

namespace vantor {

bool WriteFileAtomically(const std::string& path, std::string_view data) {
    return static_cast<bool>(SaveFile(path, data));
}

std::string SaveErrorText(const SaveResult& result) {
    switch (result.status) {
    case SaveStatus::Ok:
        return {};
    case SaveStatus::NotRegular:
        return "not a regular file";
    case SaveStatus::PermissionDenied:
        return "Permission denied";
    case SaveStatus::Failed:
        break;
    }
    return result.error != 0 ? std::string(std::strerror(result.error)) : std::string("write failed");
}

} // namespace vantor
