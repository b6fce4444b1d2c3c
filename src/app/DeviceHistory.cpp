#include "app/DeviceHistory.h"

#include "app/Backups.h"
#include "app/DataFolder.h"
#include "app/FileIo.h"
#include "app/HistoryFile.h"
#include "app/Json.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vantor {

namespace {

// Up to this many characters of a serial number name its folder.
constexpr std::size_t kMaxSerialInName = 64;
// A history grows by a few hundred bytes a write: this is years of daily writes.
constexpr std::size_t kMaxHistoryBytes = std::size_t{16} << 20;

std::string ErrorText(int error) { return std::generic_category().message(error); }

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

// A port as part of a file name: its last path element, nothing that leads elsewhere.
std::string PortPart(const std::string& port) {
    const std::size_t slash = port.rfind('/');
    std::string part = slash == std::string::npos ? port : port.substr(slash + 1);
    for (char& c : part)
        if (c == ':' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    while (!part.empty() && part.front() == '.')
        part.front() = '_';
    return part.empty() ? "noport" : part;
}

std::optional<std::vector<std::string>> StringsOf(const Json& json, std::string_view key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_array())
        return std::nullopt;
    std::vector<std::string> texts;
    for (const Json& item : *it)
        texts.push_back(item.is_string() ? item.get<std::string>() : std::string());
    return texts;
}

std::time_t ModifiedAt(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.string().c_str(), &st) == 0 ? st.st_mtime : 0;
}

bool IsBackupName(const std::string& name) {
    const auto ends = [&name](std::string_view tail) {
        return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    return ends(".vntdev") || ends(".vntscr");
}

} // namespace

std::string DefaultDevicesRoot() {
    if (const char* data = std::getenv("VANTOR_DATA"); data != nullptr && std::filesystem::path(data).is_absolute())
        return JoinPath(data, "devices");
    const std::string folder = UserDataFolder();
    return folder.empty() ? "" : JoinPath(folder, "devices");
}

std::string DeviceFolderName(std::string_view serial) {
    std::string name;
    for (const char c : serial.substr(0, kMaxSerialInName)) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_';
        name += plain ? c : '_';
    }
    if (!name.empty() && name[0] == '.')
        name[0] = '_';
    return name.empty() ? "unknown" : name;
}

std::string DeviceFolder(const std::string& root, std::string_view serial) {
    return root + "/" + DeviceFolderName(serial);
}

KeptFile KeepDeviceBackup(const std::string& root, std::string_view serial, const std::string& port,
                          const std::string& what, std::string_view extension, std::string_view bytes) {
    const std::string folder = DeviceFolder(root, serial);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return {"", "cannot make " + folder + ": " + ec.message()};
    const std::string base = folder + "/" + Stamp() + "-" + PortPart(port) + "-" + what;
    // Devices of one serial number on several ports, and both programs, share the
    // folder: a name is claimed by creating it, so no two writers take one file.
    static std::mutex claiming;
    const std::lock_guard lock(claiming);
    for (int n = 1; n < 1000; ++n) {
        const std::string path = base + (n == 1 ? "" : "-" + std::to_string(n)) + std::string(extension);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {"", "cannot keep a backup in " + folder + ": " + ErrorText(errno)};
        }
        ::close(fd);
        const SaveResult saved = SaveFile(path, bytes);
        if (!saved)
            return {"", "cannot write " + path + ": " + SaveErrorText(saved)};
        return {path, ""};
    }
    return {"", "cannot keep a backup in " + folder + ": no free name"};
}

std::string HistoryTimeNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[32];
    char offset[8];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(offset, sizeof offset, "%z", &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03d%s", date, static_cast<int>(ms), offset);
    return text;
}

Json HistoryJson(const HistoryEntry& e) {
    Json json = {{"time", e.time}, {"serial", e.serial}, {"program", e.program}};
    if (!e.command.empty())
        json["command"] = e.command;
    json["port"] = e.port;
    json["user"] = e.user;
    json["what"] = e.what;
    Json& fields = json["fields"] = Json::array();
    for (const HistoryField& f : e.fields)
        fields.push_back({{"field", f.name}, {"before", f.before ? Json(*f.before) : Json()}, {"after", f.after}});
    json["slots"] = e.scriptSlots;
    if (e.stepsBefore)
        json["steps_before"] = *e.stepsBefore;
    if (e.stepsAfter)
        json["steps_after"] = *e.stepsAfter;
    json["result"] = e.result;
    json["backup"] = e.backup;
    json["message"] = e.message;
    return json;
}

std::string HistoryLine(const HistoryEntry& entry) { return JsonLine(HistoryJson(entry)) + "\n"; }

std::optional<HistoryEntry> ParseHistoryLine(std::string_view line) {
    const std::optional<Json> json = ParseJson(line);
    if (!json || !json->is_object() || JsonTextOf(*json, "time").empty() || JsonTextOf(*json, "result").empty())
        return std::nullopt;
    HistoryEntry e;
    e.time = JsonTextOf(*json, "time");
    e.serial = JsonTextOf(*json, "serial");
    e.program = JsonTextOf(*json, "program");
    e.command = JsonTextOf(*json, "command");
    e.port = JsonTextOf(*json, "port");
    e.user = JsonTextOf(*json, "user");
    e.what = JsonTextOf(*json, "what");
    if (const auto fields = json->find("fields"); fields != json->end() && fields->is_array())
        for (const Json& f : *fields) {
            HistoryField field{JsonTextOf(f, "field"), std::nullopt, JsonTextOf(f, "after")};
            if (const auto before = f.find("before"); f.is_object() && before != f.end() && before->is_string())
                field.before = before->get<std::string>();
            e.fields.push_back(std::move(field));
        }
    if (const auto slots = json->find("slots"); slots != json->end() && slots->is_array())
        for (const Json& s : *slots)
            if (s.is_number_integer() && s.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                s.get<std::int64_t>() <= std::numeric_limits<int>::max())
                e.scriptSlots.push_back(s.get<int>());
    e.stepsBefore = StringsOf(*json, "steps_before");
    e.stepsAfter = StringsOf(*json, "steps_after");
    e.result = JsonTextOf(*json, "result");
    e.backup = JsonTextOf(*json, "backup");
    e.message = JsonTextOf(*json, "message");
    return e;
}

std::string AppendHistory(const std::string& root, const HistoryEntry& entry) {
    if (root.empty())
        return "no folder for the device history";
    const std::string folder = DeviceFolder(root, entry.serial);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return "cannot make " + folder + ": " + ec.message();
    return AppendWhole(folder + "/" + std::string(kHistoryFileName), HistoryLine(entry));
}

DeviceHistory ReadDeviceHistory(const std::string& root, std::string_view serial) {
    DeviceHistory history;
    if (root.empty())
        return history;
    const std::string path = DeviceFolder(root, serial) + "/" + std::string(kHistoryFileName);
    const FileRead read = ReadFileBounded(path, kMaxHistoryBytes);
    if (read.status != FileRead::Status::Ok)
        return history;
    std::size_t start = 0;
    int number = 0;
    while (start < read.data.size()) {
        ++number;
        std::size_t end = read.data.find('\n', start);
        if (end == std::string::npos)
            end = read.data.size();
        const std::string_view line(read.data.data() + start, end - start);
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
            if (std::optional<HistoryEntry> entry = ParseHistoryLine(line))
                history.entries.push_back(std::move(*entry));
            else
                history.unreadableAt.push_back(path + ":" + std::to_string(number));
        }
        start = end + 1;
    }
    std::reverse(history.entries.begin(), history.entries.end());
    history.unreadable = static_cast<int>(history.unreadableAt.size());
    return history;
}

std::vector<std::string> HistorySerials(const std::string& root) {
    std::vector<std::string> serials;
    std::error_code ec;
    if (root.empty())
        return serials;
    for (const auto& folder : std::filesystem::directory_iterator(root, ec)) {
        if (!folder.is_directory(ec))
            continue;
        bool holds = false;
        for (const auto& file : std::filesystem::directory_iterator(folder.path(), ec)) {
            const std::string name = file.path().filename().string();
            if (name == kHistoryFileName || IsBackupName(name)) {
                holds = true;
                break;
            }
        }
        if (holds)
            serials.push_back(folder.path().filename().string());
    }
    std::sort(serials.begin(), serials.end());
    return serials;
}

std::vector<BackupFile> LooseBackups(const std::string& root, std::string_view serial, const std::string& windowFolder,
                                     const DeviceHistory& history) {
    std::set<std::string> named;
    for (const HistoryEntry& entry : history.entries)
        if (!entry.backup.empty())
            named.insert(entry.backup);
    std::vector<BackupFile> files;
    const auto take = [&](const std::filesystem::path& folder, const std::string& prefix) {
        std::error_code ec;
        for (const auto& file : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = file.path().filename().string();
            if (!file.is_regular_file(ec) || !IsBackupName(name) || name.rfind(prefix, 0) != 0 ||
                named.count(file.path().string()) != 0)
                continue;
            files.push_back({file.path().string(), ModifiedAt(file.path())});
        }
    };
    if (!root.empty()) {
        take(DeviceFolder(root, serial), "");
        // vantor-cli kept its backups in a "backups" folder beside the devices' folder.
        take(std::filesystem::path(root).parent_path() / "backups" / DeviceFolderName(serial), "");
    }
    // The window named its backups "<serial>_<time>" and "<serial>_slotN_<time>".
    const std::string stem = BackupFileName(serial, 0, "");
    take(std::filesystem::path(windowFolder) / kBackupFolder, stem.substr(0, stem.rfind('_') + 1));
    std::sort(files.begin(), files.end(), [](const BackupFile& a, const BackupFile& b) {
        return a.when != b.when ? a.when > b.when : a.path > b.path;
    });
    return files;
}

} // namespace vantor
