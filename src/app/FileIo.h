#pragma once
// Whole-file reads and writes for the files the user keeps: bounded on the way in,
// atomic on the way out. The system calls behind them are in FileIoPosix and
// FileIoWin32.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

struct FileRead {
    enum class Status { Ok, CannotOpen, TooLarge };
    Status status = Status::CannotOpen;
    std::string data;
};

// Reads the regular file `path` whole when it holds at most `maxBytes`. A FIFO, a
// folder or a device is refused as CannotOpen (opened without blocking, so a FIFO
// cannot hang the caller); a larger file is TooLarge and nothing of it is read.
FileRead ReadFileBounded(const std::string& path, std::size_t maxBytes);

// Reads at most the first `maxBytes` of the regular file `path`; nullopt when it
// cannot be opened or is not a regular file.
std::optional<std::string> ReadFileHead(const std::string& path, std::size_t maxBytes);

// Why a save did not happen, or Ok.
enum class SaveStatus {
    Ok,
    NotRegular,       // a folder, device node, FIFO or socket sits at the name
    PermissionDenied, // the file (or its folder) is not the user's to write
    Failed,           // anything else: a missing folder, a full disk, a link loop
};

struct SaveResult {
    SaveStatus status = SaveStatus::Failed;
    int error = 0;      // errno of the step that failed, when there was one
    std::string target; // the file written (a link's target), or would have been
    explicit operator bool() const { return status == SaveStatus::Ok; }
};

// The rules of every save of a file the user keeps (settings, configurations,
// scripts, monitor text, backups), shared by the window and the command line:
// - a symlink is followed to its target, which is replaced; the link stays a link;
// - only a regular file is replaced: a folder, device node or FIFO is refused;
// - a file the user may not write is refused, also for root (a file without any
//   write permission is read-only on purpose), and so is a folder the user may not
//   write in;
// - the data goes to a temporary file beside the target and is renamed over it, so a
//   crash or a full disk leaves the old file or the new one, never half of each;
// - the target keeps its mode (and, for root, its owner); a new file gets 0644.
SaveResult SaveFile(const std::string& path, std::string_view data);

// SaveFile, told only whether it worked.
bool WriteFileAtomically(const std::string& path, std::string_view data);

// A short reason for a failed save, for a message: "Permission denied", "not a
// regular file", or the system's text of the error.
std::string SaveErrorText(const SaveResult& result);

// The size of the regular file `path`, or nullopt when there is none.
std::optional<std::size_t> RegularFileSize(const std::string& path);

// Creates the folder `path` (not its parents): 0 when it was made or is there already,
// else the errno of the failure.
int MakeFolder(const std::string& path);

// Whether anything (a file, a folder, a dangling link) has the name `path`.
bool NameTaken(const std::string& path);

} // namespace vantor
