#pragma once
// One history per device, shared by the window and vantor-cli: below one data folder, a
// folder per serial number holds the backups both programs keep before a write and
// "history.jsonl", one JSON object per line for every write, successful or not.

#include "app/Json.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

inline constexpr std::string_view kHistoryFileName = "history.jsonl";

// The folder that holds one folder per device: $VANTOR_DATA/devices, else "devices" in
// UserDataFolder() ($XDG_DATA_HOME/vantor, $HOME/.local/share/vantor; %LOCALAPPDATA%\Vantor
// on Windows); "" when none of them is an absolute path (a store below whatever folder
// a run starts in would be a different one each time).
std::string DefaultDevicesRoot();

// The serial number as a folder name: letters, digits, "-", "." and "_"; anything else
// becomes "_", a leading dot too; a device without a serial number is "unknown".
std::string DeviceFolderName(std::string_view serial);
std::string DeviceFolder(const std::string& root, std::string_view serial);

// A backup file kept, or why it could not be.
struct KeptFile {
    std::string path;    // "" when it could not be kept
    std::string problem; // why, then
};

// Saves `bytes` as root/SERIAL/YYYYMMDD-HHMMSS.mmm-PORT-WHAT + extension (PORT is the
// port's last path element, WHAT says what it was kept before: "before-write",
// "script3-before-delete"). Folders are made as needed; a name already taken gets "-2",
// "-3", ...: a backup never replaces another, also across programs.
KeptFile KeepDeviceBackup(const std::string& root, std::string_view serial, const std::string& port,
                          const std::string& what, std::string_view extension, std::string_view bytes);

// One field a write touched, its values as the device is sent them (dotted address,
// decimal number); `before` is nullopt when the device was not read first.
struct HistoryField {
    std::string name; // the configuration file's key: "DeviceIP"
    std::optional<std::string> before;
    std::string after;
};

inline constexpr std::string_view kProgramWindow = "vantor-config";
inline constexpr std::string_view kProgramCli = "vantor-cli";

// The results a write ends with.
inline constexpr std::string_view kResultVerified = "verified";
inline constexpr std::string_view kResultRestored = "restored";
inline constexpr std::string_view kResultHalfProgrammed = "half-programmed";
inline constexpr std::string_view kResultFailed = "failed";

struct HistoryEntry {
    std::string time; // local time with its offset: "2026-12-13T15:28:01.123+0100"
    std::string serial;
    std::string program; // kProgramWindow or kProgramCli
    std::string command; // vantor-cli's command ("write", "script delete"); "" for the window
    std::string port;
    std::string user;
    std::string what; // "configuration" or "script"
    std::vector<HistoryField> fields;
    std::vector<int> scriptSlots; // the script slots the write changed ("slots" in the line)
    // A script write's steps before and after, by position ("" for an empty one).
    std::optional<std::vector<std::string>> stepsBefore;
    std::optional<std::vector<std::string>> stepsAfter;
    std::string result;  // one of the kResult words
    std::string backup;  // the file kept before the write; "" when none was
    std::string message; // how it ended, in the program's words
};

// The time for an entry made now (the user: CurrentUserName in HistoryFile.h).
std::string HistoryTimeNow();

// The entry as JSON, and as one line of it ended by "\n"; and back (nullopt for a line
// that is not an entry: broken, cut short by a crash, or not UTF-8).
Json HistoryJson(HistoryEntry entry);
std::string HistoryLine(const HistoryEntry& entry);
std::optional<HistoryEntry> ParseHistoryLine(std::string_view line);

// Appends the entry to its device's history file, making folders as needed: "" or why
// it could not. The line goes out in one write() to a file opened for appending, under
// an exclusive lock of the file, so the lines of two programs (or two threads) that
// append at once never mix and none is lost.
std::string AppendHistory(const std::string& root, const HistoryEntry& entry);

// An entry is a few hundred bytes: a line longer than this is none.
inline constexpr std::size_t kMaxHistoryLineBytes = std::size_t{16} << 20;

struct DeviceHistory {
    std::vector<HistoryEntry> entries;     // newest first
    int unreadable = 0;                    // lines that are no entry, those in tooLong too
    std::vector<std::string> unreadableAt; // each of them as "FILE:LINE"
    std::vector<std::size_t> tooLong;      // the numbers of the lines longer than kMaxHistoryLineBytes
};
// The device's history; empty when it has none. Read line by line: a line too long
// or broken is counted, the others are read.
DeviceHistory ReadDeviceHistory(const std::string& root, std::string_view serial);

// The device folders below `root` that hold a history or a backup, sorted.
std::vector<std::string> HistorySerials(const std::string& root);

// A backup file with the time it was written.
struct BackupFile {
    std::string path;
    std::time_t when = 0;
};
// The device's backups no entry names, newest first: those in its folder, those the
// window kept in "backups/" of `windowFolder` before the store existed, and those
// vantor-cli kept in the "backups" folder beside `root`.
std::vector<BackupFile> LooseBackups(const std::string& root, std::string_view serial, const std::string& windowFolder,
                                     const DeviceHistory& history);

} // namespace vantor
