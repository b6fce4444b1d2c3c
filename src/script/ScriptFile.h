#pragma once
// ".vntscr" script files: one step text per line, each ended by CR LF, one byte per
// character (Latin-1), no header. Rows are UTF-8 in memory.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// A script is a handful of short lines; the bounds only keep a wrong file (a log, an
// image) from filling the steps list.
inline constexpr std::size_t kScriptFileMaxBytes = 64 * 1024;
inline constexpr std::size_t kScriptFileMaxLines = 1000;

inline constexpr std::string_view kScriptFileExtension = ".vntscr";

// The file's bytes: every non-empty row followed by CR LF. Characters above U+00FF
// become '?'. An empty list, or one of empty rows only, gives no bytes at all. A row
// that holds a line end itself comes back from the file as more than one row.
std::string SerializeScript(const std::vector<std::string>& rows);

// The file's bytes with every position kept: each row followed by CR LF, an empty row
// as an empty line, so the steps after a gap keep their numbers when the file is read
// back. Empty rows at the end are left off; no steps give no bytes.
std::string SerializeScriptPositions(const std::vector<std::string>& rows);

// The rows of a file's bytes: lines end at CR, LF or CR LF; every line is kept,
// empty ones included, except that a final line end does not start another row.
// No bytes give no rows.
std::vector<std::string> ParseScript(std::string_view bytes);

struct ScriptLoad {
    enum class Status { Ok, CannotOpen, TooLarge, TooManyLines };
    Status status = Status::CannotOpen;
    std::vector<std::string> rows; // only with Ok
};

// Reads and parses the file `path` within the bounds above.
ScriptLoad LoadScriptFile(const std::string& path);

// Writes SerializeScript(rows) to `path` as named (no extension is added), replacing
// the file atomically. False when it could not be written; an old file is then whole.
bool SaveScriptFile(const std::string& path, const std::vector<std::string>& rows);

} // namespace vantor
