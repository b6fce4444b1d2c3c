/*
 * Reads a command-line input whole into memory, from standard input when the path is "-" and
 * otherwise through ReadFileBounded, and refuses anything above the caller's byte limit. When a
 * file cannot be opened, it asks the file system why and puts the reason in plain words.
 * ScriptRowsFromBytes turns a script file's bytes into trimmed rows. It splits them itself when
 * they begin with the UTF-8 mark and leaves the rest to ParseScript.
 */
#include "hall/InputFile.h"

#include "app/FileIo.h"
#include "app/KeyText.h"
#include "script/ScriptFile.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace vantor {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Why `path`, which could not be read as a regular file, could not.
std::string WhyNotRead(const std::string& path) {
    namespace fs = std::filesystem;
    // The error_code form of status reports a failure here instead of throwing, so a missing or
    // unreachable path becomes one of the texts below.
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory)
            return "no such file";
        if (ec == std::errc::filename_too_long)
            return "the name is too long";
        if (ec == std::errc::permission_denied)
            return "permission denied (a folder on the way may not be entered)";
        if (ec == std::errc::not_a_directory)
            return "a part of the path is not a folder";
        return ec.message();
    }
    switch (status.type()) {
    case fs::file_type::directory:
        return "a folder, not a file";
    case fs::file_type::fifo:
        return "a FIFO, not a file (use - to read standard input)";
    case fs::file_type::character:
    case fs::file_type::block:
        return "a device, not a file";
    case fs::file_type::socket:
        return "a socket, not a file";
    default:
        break;
    }
    // A regular file that did not open: ask the system why.
    errno = 0;
    // The file opens now although the bounded read could not open it, so no cause can be named
    // beyond its not being readable.
    if (std::FILE* file = std::fopen(path.c_str(), "rb"); file != nullptr) {
        std::fclose(file);
        return "cannot be read";
    }
    if (errno == EACCES || errno == EPERM)
        return "permission denied";
    return std::generic_category().message(errno);
}

// Rounds down to whole units: 65536 bytes gives "64 KiB", three and a half MiB gives "3 MiB", and
// anything below 1 KiB gives "0 KiB".
std::string SizeText(std::size_t bytes) {
    return bytes >= 1024 * 1024 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
                                : std::to_string(bytes / 1024) + " KiB";
}

} // namespace

InputFile ReadInputFile(const std::string& path, std::size_t maxBytes, const std::string& kind) {
    const std::string tooLarge = path + ": larger than " + SizeText(maxBytes) + ", too large for " + kind;
    if (path == "-") {
        std::string data;
        char buffer[4096];
        for (;;) {
            const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
            data.append(buffer, n);
            // Checked after each chunk, so at most maxBytes plus one chunk is held, and exactly
            // maxBytes is accepted.
            if (data.size() > maxBytes)
                return {false, "", "standard input: larger than " + SizeText(maxBytes) + ", too large for " + kind};
            // A short read means end of input or an error; ferror below tells them apart.
            if (n < sizeof buffer)
                break;
        }
        if (std::ferror(stdin))
            return {false, "", "standard input: cannot be read"};
        return {true, std::move(data), ""};
    }
    FileRead read = ReadFileBounded(path, maxBytes);
    switch (read.status) {
    case FileRead::Status::Ok:
        return {true, std::move(read.data), ""};
    case FileRead::Status::TooLarge:
        return {false, "", tooLarge};
    case FileRead::Status::CannotOpen:
        break;
    }
    return {false, "", path + ": " + WhyNotRead(path)};
}

std::vector<std::string> ScriptRowsFromBytes(const std::string& bytes) {
    std::vector<std::string> rows;
    if (std::string_view(bytes).substr(0, kBom.size()) == kBom) {
        // UTF-8 already: split the lines as ParseScript does, without converting.
        const std::string_view text = std::string_view(bytes).substr(kBom.size());
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find_first_of("\r\n", start);
            if (end == std::string_view::npos)
                end = text.size();
            rows.emplace_back(text.substr(start, end - start));
            // CR LF counts as one line end, and a lone CR or LF as one each. "a\r\nb\n" gives rows
            // "a" and "b", "a\n\nb" gives "a", "" and "b", and a final line end adds no empty row.
            if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
                ++end;
            start = end + 1;
        }
    } else {
        rows = ParseScript(bytes);
    }
    // Trimming after splitting keeps a blank line as an empty row instead of removing it.
    for (std::string& row : rows)
        row = std::string(TrimBlanks(row));
    return rows;
}

} // namespace vantor
