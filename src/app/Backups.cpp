/*
 * Builds backup file names from a device serial and the local time, and writes each backup as a
 * new file in the backups folder under a given folder. SaveBackup creates that folder first, then
 * counts up a numbered suffix until the name is free, so an existing backup is never overwritten.
 */
#include "app/Backups.h"

#include <cerrno>

namespace vantor {

namespace {

// Up to this many characters of the serial number go into the name.
constexpr std::size_t kMaxSerialInName = 64;

// Keeps at most the first 64 bytes, keeps ASCII letters, digits, '-' and '.', and turns every
// other byte into '_'. For example "AB 12/3" becomes "AB_12_3", and each byte of a multi-byte
// UTF-8 character becomes its own '_'.
std::string NamePart(std::string_view serial) {
    std::string part;
    for (const char c : serial.substr(0, kMaxSerialInName)) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        part += plain ? c : '_';
    }
    // A leading dot would hide the file.
    if (!part.empty() && part[0] == '.')
        part[0] = '_';
    return part.empty() ? "noserial" : part;
}

} // namespace

std::string BackupFileName(std::string_view serial, std::time_t when, std::string_view extension) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return NamePart(serial) + "_" + stamp + std::string(extension);
}

SaveResult SaveBackup(const std::string& folder, std::string_view serial, std::time_t when, std::string_view extension,
                      std::string_view data) {
    // A folder of "." gives the relative path "backups" rather than "./backups", so the reported
    // target reads "backups/...".
    const std::string dir = (folder == "." ? std::string() : folder + "/") + std::string(kBackupFolder);
    if (const int err = MakeFolder(dir); err != 0)
        return {.status = err == EACCES || err == EPERM ? SaveStatus::PermissionDenied : SaveStatus::Failed,
                .error = err,
                .target = dir};
    const std::string name = BackupFileName(serial, when, extension);
    // The stem is the full name with the extension cut off again, so a suffix can go before the
    // extension: "S_20240101-120000" plus "-2" plus ".ext".
    const std::string stem = dir + "/" + name.substr(0, name.size() - extension.size());
    std::string path = stem + std::string(extension);
    // The first free name wins. When both the plain name and "-2" exist, the loop tries "-3".
    for (int n = 2; NameTaken(path); ++n)
        path = stem + "-" + std::to_string(n) + std::string(extension);
    SaveResult saved = SaveFile(path, data);
    saved.target = path;
    return saved;
}

} // namespace vantor
