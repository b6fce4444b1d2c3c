/*
 * Converts between the steps list's UTF-8 rows and the Latin-1, CR LF bytes of a script file, and
 * loads and saves such files. LoadScriptFile reads at most the byte bound, parses the bytes, then
 * checks the line bound. SaveScriptFile writes the compact form atomically.
 */
#include "script/ScriptFile.h"

#include "app/FileIo.h"
#include "link/Protocol.h"

#include <utility>

namespace vantor {

std::string SerializeScript(const std::vector<std::string>& rows) {
    std::string bytes;
    for (const std::string& row : rows) {
        // Dropping empty rows shifts later steps up: {"a", "", "b"} gives "a\r\nb\r\n", which
        // reads back as two rows.
        if (row.empty())
            continue;
        bytes += Utf8ToLatin1(row);
        bytes += "\r\n";
    }
    return bytes;
}

std::string SerializeScriptPositions(const std::vector<std::string>& rows) {
    std::size_t count = rows.size();
    // Only trailing empty rows are cut: {"a", "", ""} leaves count 1 and gives "a\r\n".
    while (count > 0 && rows[count - 1].empty())
        --count;
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes += Utf8ToLatin1(rows[i]) + "\r\n";
    return bytes;
}

std::vector<std::string> ParseScript(std::string_view bytes) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = bytes.size();
        rows.push_back(Latin1ToUtf8(bytes.substr(start, end - start)));
        // A CR directly followed by LF is one line end. So "a\r\n\nb" gives "a", "", "b", and a
        // final line end leaves start at the size, which ends the loop without another row.
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return rows;
}

ScriptLoad LoadScriptFile(const std::string& path) {
    FileRead file = ReadFileBounded(path, kScriptFileMaxBytes);
    switch (file.status) {
    case FileRead::Status::Ok:
        break;
    case FileRead::Status::CannotOpen:
        return {ScriptLoad::Status::CannotOpen, {}};
    case FileRead::Status::TooLarge:
        return {ScriptLoad::Status::TooLarge, {}};
    }
    std::vector<std::string> rows = ParseScript(file.data);
    if (rows.size() > kScriptFileMaxLines)
        return {ScriptLoad::Status::TooManyLines, {}};
    return {ScriptLoad::Status::Ok, std::move(rows)};
}

bool SaveScriptFile(const std::string& path, const std::vector<std::string>& rows) {
    return WriteFileAtomically(path, SerializeScript(rows));
}

} // namespace vantor
