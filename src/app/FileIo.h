#pragma once
// Whole-file reads and writes for the files the user keeps: bounded on the way in,
// atomic on the way out.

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

// Writes `data` beside `path` and renames it over `path`, so a crash or a full disk
// leaves the old file or the new one, never half of each. An existing file's mode is
// kept; a new file gets 0644. False when anything failed (the old file is then whole).
bool WriteFileAtomically(const std::string& path, std::string_view data);

// The size of the regular file `path`, or nullopt when there is none.
std::optional<std::size_t> RegularFileSize(const std::string& path);

} // namespace vantor
