#pragma once
// CSV as spreadsheets save it, for the inventory of a hall.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantor {

struct CsvRecord {
    int line = 0; // the line the record starts on
    std::vector<std::string> cells;
};

// Where `text` first is not UTF-8 text (by the rule of Utf8CharAt; a NUL byte is no
// text either): its line and its column in characters, from 1. nullopt when it is.
struct TextPlace {
    int line = 0;
    int column = 0;
};
std::optional<TextPlace> NotUtf8At(std::string_view text);

// The records of a CSV text: the separator is the header's (the first line that is not
// empty or a comment), a semicolon when it has more of them than commas, else a comma.
// Cells in double quotes may hold the separator, line ends and doubled quotes; blanks
// around an unquoted cell are dropped; lines that are empty or start with "#" are
// skipped, and so are records whose cells are all empty. Why it cannot be read, naming
// `file` and the line, otherwise.
std::variant<std::vector<CsvRecord>, std::string> CsvRecords(const std::string& file, std::string_view text);

} // namespace vantor
