/*
 * Keeps each device's write history and backups on disk below a root folder, one folder per serial
 * number. KeepDeviceBackup claims a fresh time-stamped file name by exclusive creation and then
 * writes the bytes into it. AppendHistory turns an entry into one JSON line through HistoryJson
 * and appends it to the device's history file. ReadDeviceHistory reads that file in 64 KiB chunks,
 * splits it into lines and parses each one with the streaming EntryReader, returning entries
 * newest first with the unreadable lines noted. HistorySerials and LooseBackups scan folders to
 * list the devices and the backups that no entry names.
 */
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
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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

// Text for an errno value, used when open fails for a reason other than a taken name.
std::string ErrorText(int error) { return std::generic_category().message(error); }

// Gives local time as YYYYMMDD-HHMMSS.mmm for backup names; the fixed-width digits make names in
// one folder sort by time. The milliseconds are the epoch milliseconds modulo 1000, so 1234 ms
// past a second prints .234.
std::string Stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    // localtime_r fills the caller's tm, so threads keeping backups at once do not share static
    // storage.
    localtime_r(&seconds, &local);
    char text[96];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
    return text;
}

// A port as part of a file name: its last path element, nothing that leads elsewhere.
std::string PortPart(const std::string& port) {
    // Everything up to the last slash is dropped, so "/dev/ttyUSB0" becomes "ttyUSB0". Colons,
    // backslashes and control characters become underscores, so "COM3:" gives "COM3_".
    const std::size_t slash = port.rfind('/');
    std::string part = slash == std::string::npos ? port : port.substr(slash + 1);
    for (char& c : part)
        if (c == ':' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    // Only the first character can be replaced, because after one pass it is "_", so ".." becomes
    // "_.". An empty part, as from a trailing slash, becomes "noport".
    while (!part.empty() && part.front() == '.')
        part.front() = '_';
    return part.empty() ? "noport" : part;
}

// Reads one history line into an entry as nlohmann's parser goes through it, without a
// tree in between: a store of years is read at every `history`. Members it does not know
// and values of another kind than an entry's are passed over (a text then is ""); a
// member given twice counts as its last.
class EntryReader : public nlohmann::json_sax<Json> {
public:
    // The reader writes straight into the caller's entry, which must outlive it.
    explicit EntryReader(HistoryEntry& entry) : e_(entry) {}

    // Nulls, booleans, floats and binary values still pass through scalar so that begins() resets
    // the member they stand in for. They then set nothing, which turns a null "before" back into
    // nullopt and leaves a text empty.
    bool null() override { return scalar(nullptr, nullptr); }
    bool boolean(bool) override { return scalar(nullptr, nullptr); }
    bool number_integer(number_integer_t value) override { return scalar(nullptr, &value); }
    bool number_unsigned(number_unsigned_t value) override {
        // Values above INT64_MAX are clamped to it; scalar's int range check then drops them from
        // the slots.
        const auto small = static_cast<number_integer_t>(std::min<number_unsigned_t>(value, INT64_MAX));
        return scalar(nullptr, &small);
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(nullptr, nullptr); }
    bool string(string_t& value) override { return scalar(&value, nullptr); }
    bool binary(binary_t&) override { return scalar(nullptr, nullptr); }

    // top_ is set only by an object that opens at depth 0, so a line that is an array or a plain
    // value is never an entry.
    bool start_object(std::size_t) override {
        begins();
        top_ = top_ || depth_ == 0;
        ++depth_;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    // At depth 1 the array is a member of the entry, and its key decides where the elements go. A
    // steps list is made present even if it stays empty, so "steps_before": [] differs from a
    // missing member.
    bool start_array(std::size_t) override {
        begins();
        if (depth_ == 1) {
            list_ = ListOf(key_);
            if (list_ == List::StepsBefore)
                e_.stepsBefore.emplace();
            else if (list_ == List::StepsAfter)
                e_.stepsAfter.emplace();
        }
        ++depth_;
        return true;
    }
    // Only the closing of a member's own array ends the list; a nested array inside it leaves
    // list_ as it is.
    bool end_array() override {
        if (--depth_ == 1)
            list_ = List::None;
        return true;
    }
    // At depth 1 a key names the entry member whose value follows, and text_ points at it when it
    // is a text or is null otherwise. At depth 3 inside "fields" it names a member of the current
    // field.
    bool key(string_t& name) override {
        if (depth_ == 1) {
            key_ = name;
            text_ = TextMember(name);
        } else if (depth_ == 3 && list_ == List::Fields)
            fieldKey_ = name;
        return true;
    }
    // Returning false makes sax_parse stop and return false, so a broken line yields no entry.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    // An entry needs only to be an object with a non-empty time and result; every other member may
    // be missing.
    bool isEntry() const { return top_ && !e_.time.empty() && !e_.result.empty(); }

private:
    enum class List { None, Fields, Slots, StepsBefore, StepsAfter, Other };
    static List ListOf(const std::string& key) {
        return key == "fields"         ? List::Fields
               : key == "slots"        ? List::Slots
               : key == "steps_before" ? List::StepsBefore
               : key == "steps_after"  ? List::StepsAfter
                                       : List::Other;
    }

    // A value begins, `depth_` deep: what it stands for starts afresh.
    void begins() {
        // A member seen again is cleared before its new value, which is how the last of two wins.
        // A list key with a scalar value only empties the list, so "steps_before": "x" leaves it
        // nullopt.
        if (depth_ == 1) {
            if (text_)
                text_->clear();
            else if (key_ == "fields")
                e_.fields.clear();
            else if (key_ == "slots")
                e_.scriptSlots.clear();
            else if (key_ == "steps_before")
                e_.stepsBefore.reset();
            else if (key_ == "steps_after")
                e_.stepsAfter.reset();
        } else if (depth_ == 2 && list_ == List::Fields) {
            // Any element of "fields", object or not, adds a field; an element that is not an
            // object leaves that field empty.
            e_.fields.emplace_back();
        } else if (depth_ == 2 && (list_ == List::StepsBefore || list_ == List::StepsAfter)) {
            (list_ == List::StepsBefore ? e_.stepsBefore : e_.stepsAfter)->emplace_back();
        } else if (depth_ == 3 && list_ == List::Fields) {
            // Values three deep belong to the field last added; an unknown key inside a field
            // changes nothing.
            HistoryField& field = e_.fields.back();
            if (fieldKey_ == "field")
                field.name.clear();
            else if (fieldKey_ == "before")
                field.before.reset();
            else if (fieldKey_ == "after")
                field.after.clear();
        }
    }

    // A value other than an object or an array: `text` when it is a string, `number`
    // when it is an integer.
    bool scalar(string_t* text, const number_integer_t* number) {
        // begins() runs first to make room or clear, so the branches below only assign. A step
        // given as a number stays the "" that begins() appended.
        begins();
        // Only a string reaches a text member, so a number given for "time" leaves it cleared.
        if (depth_ == 1 && text) {
            if (text_)
                *text_ = std::move(*text);
        } else if (depth_ == 2 && list_ == List::Slots) {
            // Slots outside int range are skipped rather than cut, so 4294967296 adds nothing.
            if (number && *number >= std::numeric_limits<int>::min() && *number <= std::numeric_limits<int>::max())
                e_.scriptSlots.push_back(static_cast<int>(*number));
        } else if (depth_ == 2 && text && (list_ == List::StepsBefore || list_ == List::StepsAfter)) {
            (list_ == List::StepsBefore ? e_.stepsBefore : e_.stepsAfter)->back() = std::move(*text);
        } else if (depth_ == 3 && text && list_ == List::Fields) {
            HistoryField& field = e_.fields.back();
            if (fieldKey_ == "field")
                field.name = std::move(*text);
            else if (fieldKey_ == "before")
                field.before = std::move(*text);
            else if (fieldKey_ == "after")
                field.after = std::move(*text);
        }
        // Always true: values of the wrong kind are skipped, never treated as errors.
        return true;
    }
    // Maps a key to one of the entry's string members through member pointers. Keys such as
    // "fields", "slots" and the steps lists give nullptr.
    std::string* TextMember(const std::string& key) {
        static const std::pair<const char*, std::string HistoryEntry::*> kTexts[] = {
            {"time", &HistoryEntry::time},       {"serial", &HistoryEntry::serial}, {"program", &HistoryEntry::program},
            {"command", &HistoryEntry::command}, {"port", &HistoryEntry::port},     {"user", &HistoryEntry::user},
            {"what", &HistoryEntry::what},       {"result", &HistoryEntry::result}, {"backup", &HistoryEntry::backup},
            {"message", &HistoryEntry::message}};
        for (const auto& [name, member] : kTexts)
            if (key == name)
                return &(e_.*member);
        return nullptr;
    }

    HistoryEntry& e_;
    // The number of open objects and arrays; the members of the line's own object are read at
    // depth 1.
    int depth_ = 0;
    bool top_ = false;            // the line is an object
    std::string key_;             // the member of the entry whose value comes
    std::string* text_ = nullptr; // its text, when it is one of the entry's texts
    // The key of the member that is coming inside the current field object.
    std::string fieldKey_;
    List list_ = List::None;
};

// Returns 0 when stat fails, so such a file sorts as the oldest in LooseBackups.
std::time_t ModifiedAt(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.string().c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Requires at least one character before the extension, so a file named just ".vntdev" is not a
// backup.
bool IsBackupName(const std::string& name) {
    const auto ends = [&name](std::string_view tail) {
        return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    return ends(".vntdev") || ends(".vntscr");
}

} // namespace

// VANTOR_DATA is used only when it is absolute; a relative one is passed over and the user data
// folder decides, "" passing through as no store.
std::string DefaultDevicesRoot() {
    if (const char* data = std::getenv("VANTOR_DATA"); data != nullptr && std::filesystem::path(data).is_absolute())
        return JoinPath(data, "devices");
    const std::string folder = UserDataFolder();
    return folder.empty() ? "" : JoinPath(folder, "devices");
}

// Only the first 64 characters count, so two long serials that share them share a folder. For
// example, "AB/12 x" becomes "AB_12_x".
std::string DeviceFolderName(std::string_view serial) {
    std::string name;
    for (const char c : serial.substr(0, kMaxSerialInName)) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_';
        name += plain ? c : '_';
    }
    // Only the first dot is replaced: ".." gives "_.", which can never name the parent folder.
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
    // With port "/dev/ttyUSB0" and what "before-write", the base ends in "-ttyUSB0-before-write".
    const std::string base = folder + "/" + Stamp() + "-" + PortPart(port) + "-" + what;
    // Devices of one serial number on several ports, and both programs, share the
    // folder: a name is claimed by creating it, so no two writers take one file.
    static std::mutex claiming;
    // The static mutex orders claims only among this process's threads; O_EXCL is what keeps other
    // processes off a name already taken.
    const std::lock_guard lock(claiming);
    for (int n = 1; n < 1000; ++n) {
        // The candidates run from base+extension through base-2+extension up to
        // base-999+extension.
        const std::string path = base + (n == 1 ? "" : "-" + std::to_string(n)) + std::string(extension);
        // O_EXCL makes creation fail with EEXIST when the name exists, so success means this call
        // alone created the empty file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // A taken name moves on to the next number; any other error ends the search at once.
            if (errno == EEXIST)
                continue;
            return {"", "cannot keep a backup in " + folder + ": " + ErrorText(errno)};
        }
        ::close(fd);
        // The descriptor only claimed the name; the contents are written through SaveFile by path.
        const SaveResult saved = SaveFile(path, bytes);
        if (!saved)
            return {"", "cannot write " + path + ": " + SaveErrorText(saved)};
        return {path, ""};
    }
    // Reached only when every name from 1 to 999 is taken.
    return {"", "cannot keep a backup in " + folder + ": no free name"};
}

// Reads the clock as Stamp does but formats it in ISO style, with the %z offset such as +0100
// after the milliseconds.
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

// The entry is taken by value so that its strings and lists can be moved into the JSON.
Json HistoryJson(HistoryEntry e) {
    // Members are added in their order, each once: no look-up of the ones before.
    Json::object_t members;
    members.reserve(15);
    const auto add = [&members](const char* key, Json value) {
        // Members go straight into the object's underlying container, so they come out in the
        // order added and no existing key is searched.
        members.Json::object_t::Container::emplace_back(key, std::move(value));
    };
    add("time", std::move(e.time));
    add("serial", std::move(e.serial));
    add("program", std::move(e.program));
    // "command" is left out when it is empty and the steps lists when they are nullopt; every
    // other member is always written, empty or not.
    if (!e.command.empty())
        add("command", std::move(e.command));
    add("port", std::move(e.port));
    add("user", std::move(e.user));
    add("what", std::move(e.what));
    Json fields = Json::array();
    for (HistoryField& f : e.fields)
        fields.push_back({{"field", std::move(f.name)},
                          {"before", f.before ? Json(std::move(*f.before)) : Json()},
                          {"after", std::move(f.after)}});
    add("fields", std::move(fields));
    add("slots", e.scriptSlots);
    if (e.stepsBefore)
        add("steps_before", std::move(*e.stepsBefore));
    if (e.stepsAfter)
        add("steps_after", std::move(*e.stepsAfter));
    add("result", std::move(e.result));
    add("backup", std::move(e.backup));
    add("message", std::move(e.message));
    return members;
}

// Passes a copy, since HistoryJson consumes its argument.
std::string HistoryLine(const HistoryEntry& entry) { return JsonLine(HistoryJson(entry)) + "\n"; }

std::optional<HistoryEntry> ParseHistoryLine(std::string_view line) {
    HistoryEntry e;
    EntryReader reader(e);
    // A parse failure and an object without a time or a result both give nullopt.
    if (!Json::sax_parse(line.begin(), line.end(), &reader) || !reader.isEntry())
        return std::nullopt;
    return e;
}

std::string AppendHistory(const std::string& root, const HistoryEntry& entry) {
    // An empty root gives an error text rather than a write below the current folder; otherwise
    // the result is AppendWhole's.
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
    // A missing file, or a path that is no regular file, gives an empty history, not an error.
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
    // Ends one line by counting it and then parsing it, unless it was too long or holds only
    // spaces, tabs and CRs. Blank lines are still counted, so the numbers in unreadableAt match
    // the file's own.
    const auto finish = [&] {
        ++number;
        if (tooLong)
            history.tooLong.push_back(number);
        // A too-long line goes into both tooLong and unreadableAt, so unreadable includes it.
        if (tooLong || line.find_first_not_of(" \t\r") != std::string::npos) {
            if (std::optional<HistoryEntry> entry = tooLong ? std::nullopt : ParseHistoryLine(line))
                history.entries.push_back(std::move(*entry));
            else
                history.unreadableAt.push_back(path + ":" + std::to_string(number));
        }
        line.clear();
        tooLong = false;
    };
    std::vector<char> buffer(std::size_t{1} << 16);
    // read sets failbit at the end of the file, but gcount still reports the last partial chunk,
    // so that chunk is handled before the loop ends.
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::size_t got = static_cast<std::size_t>(file.gcount());
        std::size_t start = 0;
        while (start < got) {
            const char* end = static_cast<const char*>(std::memchr(buffer.data() + start, '\n', got - start));
            const std::size_t stop = end ? static_cast<std::size_t>(end - buffer.data()) : got;
            // Once a line would pass kMaxHistoryLineBytes, its text is dropped and its memory
            // released. The rest of that line is skipped up to its newline, so no more than that
            // limit is held at once.
            if (!tooLong && line.size() + (stop - start) > kMaxHistoryLineBytes) {
                tooLong = true;
                line.clear();
                line.shrink_to_fit();
            }
            if (!tooLong)
                line.append(buffer.data() + start, stop - start);
            if (end)
                finish();
            // stop + 1 steps over the newline. Without a newline, stop equals got and the loop
            // ends, keeping the partial line for the next chunk.
            start = stop + 1;
        }
    }
    // A last line without a trailing newline is finished here; a file ending in "\n" adds no extra
    // count.
    if (tooLong || !line.empty())
        finish();
    // Lines are collected oldest first, so reversing them gives newest first.
    std::reverse(history.entries.begin(), history.entries.end());
    history.unreadable = static_cast<int>(history.unreadableAt.size());
    return history;
}

// Lists the folder names as they stand on disk, so a serial appears in its DeviceFolderName form.
// A folder counts as soon as one history file or backup name turns up, and an unreadable root
// gives an empty list.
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
    // A backup is left out only when its full path text equals an entry's backup text exactly.
    std::set<std::string> named;
    for (const HistoryEntry& entry : history.entries)
        if (!entry.backup.empty())
            named.insert(entry.backup);
    std::vector<BackupFile> files;
    const auto take = [&](const std::filesystem::path& folder, const std::string& prefix) {
        std::error_code ec;
        for (const auto& file : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = file.path().filename().string();
            // rfind(prefix, 0) == 0 tests that the name starts with the prefix, and the empty
            // prefix takes every backup name.
            if (!file.is_regular_file(ec) || !IsBackupName(name) || name.rfind(prefix, 0) != 0 ||
                named.count(file.path().string()) != 0)
                continue;
            files.push_back({file.path().string(), ModifiedAt(file.path())});
        }
    };
    if (!root.empty()) {
        // The device's own folder below the root, where KeepDeviceBackup writes.
        take(DeviceFolder(root, serial), "");
        // vantor-cli kept its backups in a "backups" folder beside the devices' folder.
        take(std::filesystem::path(root).parent_path() / "backups" / DeviceFolderName(serial), "");
    }
    // The window named its backups "<serial>_<time>" and "<serial>_slotN_<time>".
    const std::string stem = BackupFileName(serial, 0, "");
    // The name BackupFileName gives for this serial is cut after its last "_" to get the start
    // that the window's names for this serial share.
    take(std::filesystem::path(windowFolder) / kBackupFolder, stem.substr(0, stem.rfind('_') + 1));
    // Newest first by modification time; equal times fall back to descending path, so the order
    // does not vary between runs.
    std::sort(files.begin(), files.end(), [](const BackupFile& a, const BackupFile& b) {
        return a.when != b.when ? a.when > b.when : a.path > b.path;
    });
    return files;
}

} // namespace vantor
