#pragma once
// The files vantor-cli reads from its command line: bounded in size, "-" for standard
// input, and a refusal that says why a file could not be read.

#include <cstddef>
#include <string>
#include <vector>

namespace vantor {

struct InputFile {
    bool ok = false;
    std::string data;    // the bytes, with ok
    std::string problem; // "FILE: no such file", "FILE: a folder, not a file", ...
};

// Reads `path` whole, at most `maxBytes`; "-" reads standard input. `kind` names what
// the file should be, for a file that is too large ("a configuration file").
InputFile ReadInputFile(const std::string& path, std::size_t maxBytes, const std::string& kind);

// The rows of a script file's bytes, read as a configuration file is read: with the
// UTF-8 mark the text is UTF-8, without it one byte a character; lines end at CR, LF or
// CR LF; spaces and tabs around a line are dropped. An empty line keeps its row, so a
// step keeps its position.
std::vector<std::string> ScriptRowsFromBytes(const std::string& bytes);

} // namespace vantor
