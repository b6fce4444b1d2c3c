#include "cli/Backup.h"

#include "app/DataFolder.h"
#include "app/FileIo.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace vantor {

namespace {

// A name part from device or port text: no way out of the folder, nothing hidden.
std::string NamePart(std::string text) {
    for (char& c : text)
        if (c == '/' || c == '\0' || c == ':' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    while (!text.empty() && text.front() == '.')
        text.front() = '_';
    return text.empty() ? "unknown" : text;
}

std::string Stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[96];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
    return text;
}

} // namespace

std::string DefaultBackupRoot() {
    // Without a data folder, a backup would land below whatever folder the run started in.
    const std::string folder = UserDataFolder();
    return folder.empty() ? "" : JoinPath(folder, "backups");
}

KeptFile KeepBackup(const std::string& root, const std::string& serial, const std::string& port,
                    const std::string& what, std::string_view extension, std::string_view bytes) {
    const std::string folder = root + "/" + NamePart(serial);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return {"", "cannot make " + folder + ": " + ec.message()};
    const std::size_t slash = port.rfind('/');
    const std::string base = folder + "/" + Stamp() + "-" +
                             NamePart(slash == std::string::npos ? port : port.substr(slash + 1)) + "-" + what;
    // Devices of one serial number on several ports share the folder: a name is
    // claimed by creating it, so two threads never write one file.
    static std::mutex claiming;
    const std::lock_guard lock(claiming);
    for (int n = 1; n < 1000; ++n) {
        const std::string path = base + (n == 1 ? "" : "-" + std::to_string(n)) + std::string(extension);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {"", "cannot keep a backup in " + folder + ": " + std::generic_category().message(errno)};
        }
        ::close(fd);
        const SaveResult saved = SaveFile(path, bytes);
        if (!saved)
            return {"", "cannot write " + path + ": " + SaveErrorText(saved)};
        return {path, ""};
    }
    return {"", "cannot keep a backup in " + folder + ": no free name"};
}

} // namespace vantor
