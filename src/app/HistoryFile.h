#pragma once
// What the device history needs of the system: a line added to a file whole, however
// many programs add theirs at once, and the names of the user who runs the program and
// of the machine it runs on.
// HistoryFilePosix and HistoryFileWin32 know how.

#include <string>
#include <string_view>

namespace vantor {

// Adds `line` at the end of the file `path` (made when missing) in one piece, under an
// exclusive lock of the file, and flushes it to the disk: "" or why it could not.
std::string AppendWhole(const std::string& path, std::string_view line);

// The user's login name; a number or "unknown" when the system does not say.
std::string CurrentUserName();

// The machine's host name; "unknown" when the system does not say.
std::string CurrentHostName();

} // namespace vantor
