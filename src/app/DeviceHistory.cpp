#include "app/DeviceHistory.h"

#include "app/Backups.h"
#include "app/DataFolder.h"
#include "app/FileIo.h"
#include "app/HistoryFile.h"
#include "app/JsonText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vantor {

namespace {

// Up to this many characters of a serial number name its folder.
constexpr std::size_t kMaxSerialInName = 64;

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

std::string Strings(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i)
        out += (i ? "," : "") + JsonQuoted(texts[i]);
    return out + "]";
}

std::optional<std::vector<std::string>> StringsOf(const JsonValue* value) {
    if (!value || value->kind != JsonValue::Kind::Array)
        return std::nullopt;
    std::vector<std::string> texts;
    for (const JsonValue& item : value->items)
        texts.push_back(item.text);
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

std::string HistoryLine(const HistoryEntry& e) {
    std::string line = "{\"time\":" + JsonQuoted(e.time) + ",\"serial\":" + JsonQuoted(e.serial) +
                       ",\"program\":" + JsonQuoted(e.program);
    if (!e.command.empty())
        line += ",\"command\":" + JsonQuoted(e.command);
    line += ",\"port\":" + JsonQuoted(e.port) + ",\"user\":" + JsonQuoted(e.user) + ",\"what\":" + JsonQuoted(e.what);
    line += ",\"fields\":[";
    for (std::size_t i = 0; i < e.fields.size(); ++i) {
        const HistoryField& f = e.fields[i];
        line += std::string(i ? "," : "") + "{\"field\":" + JsonQuoted(f.name) +
                ",\"before\":" + (f.before ? JsonQuoted(*f.before) : "null") + ",\"after\":" + JsonQuoted(f.after) +
                "}";
    }
    line += "],\"slots\":[";
    for (std::size_t i = 0; i < e.scriptSlots.size(); ++i)
        line += (i ? "," : "") + std::to_string(e.scriptSlots[i]);
    line += "]";
    if (e.stepsBefore)
        line += ",\"steps_before\":" + Strings(*e.stepsBefore);
    if (e.stepsAfter)
        line += ",\"steps_after\":" + Strings(*e.stepsAfter);
    line += ",\"result\":" + JsonQuoted(e.result) + ",\"backup\":" + JsonQuoted(e.backup) +
            ",\"message\":" + JsonQuoted(e.message) + "}\n";
    return line;
}

std::optional<HistoryEntry> ParseHistoryLine(std::string_view line) {
    const std::optional<JsonValue> json = ParseJson(line);
    if (!json || json->kind != JsonValue::Kind::Object || json->textOf("time").empty() ||
        json->textOf("result").empty())
        return std::nullopt;
    HistoryEntry e;
    e.time = json->textOf("time");
    e.serial = json->textOf("serial");
    e.program = json->textOf("program");
    e.command = json->textOf("command");
    e.port = json->textOf("port");
    e.user = json->textOf("user");
    e.what = json->textOf("what");
    if (const JsonValue* fields = json->find("fields"); fields && fields->kind == JsonValue::Kind::Array)
        for (const JsonValue& f : fields->items) {
            HistoryField field{f.textOf("field"), std::nullopt, f.textOf("after")};
            if (const JsonValue* before = f.find("before"); before && before->kind == JsonValue::Kind::String)
                field.before = before->text;
            e.fields.push_back(std::move(field));
        }
    if (const JsonValue* slots = json->find("slots"); slots && slots->kind == JsonValue::Kind::Array)
        for (const JsonValue& s : slots->items)
            if (s.kind == JsonValue::Kind::Number)
                e.scriptSlots.push_back(static_cast<int>(s.number));
    e.stepsBefore = StringsOf(json->find("steps_before"));
    e.stepsAfter = StringsOf(json->find("steps_after"));
    e.result = json->textOf("result");
    e.backup = json->textOf("backup");
    e.message = json->textOf("message");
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
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return history;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return history;
    // Read line by line: a line too long for an entry (a broken write, a file that is no
    // history) is counted and named, and the lines around it are still read.
    std::size_t number = 0;
    std::string line;
    bool tooLong = false;
    const auto finish = [&] {
        ++number;
        if (tooLong)
            history.tooLong.push_back(number);
        if (tooLong || line.find_first_not_of(" \t\r") != std::string::npos) {
            if (std::optional<HistoryEntry> entry = tooLong ? std::nullopt : ParseHistoryLine(line))
                history.entries.push_back(std::move(*entry));
            else
                ++history.unreadable;
        }
        line.clear();
        tooLong = false;
    };
    std::vector<char> buffer(std::size_t{1} << 16);
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::size_t got = static_cast<std::size_t>(file.gcount());
        std::size_t start = 0;
        while (start < got) {
            const char* end = static_cast<const char*>(std::memchr(buffer.data() + start, '\n', got - start));
            const std::size_t stop = end ? static_cast<std::size_t>(end - buffer.data()) : got;
            if (!tooLong && line.size() + (stop - start) > kMaxHistoryLineBytes) {
                tooLong = true;
                line.clear();
                line.shrink_to_fit();
            }
            if (!tooLong)
                line.append(buffer.data() + start, stop - start);
            if (end)
                finish();
            start = stop + 1;
        }
    }
    if (tooLong || !line.empty())
        finish();
    std::reverse(history.entries.begin(), history.entries.end());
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
