/*
 * Reads spreadsheet CSV text into records, and finds where text stops being UTF-8. Separator picks
 * the delimiter once, from the header line. CsvRecords then walks the whole text with one index
 * and one line counter through comment lines, quoted cells (which may span lines) and unquoted
 * cells. It returns either every record or the first problem, as a message naming the file and the
 * line. NotUtf8At stands apart and turns a byte offset into a line and a column counted from 1.
 */
#include "hall/CsvRecords.h"

#include "app/KeyText.h"
#include "link/Protocol.h"

#include <algorithm>

namespace vantor {

namespace {

// The separator of the header line: the semicolon when it outnumbers the comma.
char Separator(std::string_view text) {
    // The header is the first line that is neither empty nor a comment.
    for (std::size_t start = 0; start < text.size();) {
        // find gives npos when the last line has no newline; min clamps that to the text's end, so
        // substr and the next start stay in range.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = TrimBlanks(text.substr(start, end - start));
        // A line holding only "\r" is the empty line of a CRLF file, so it is skipped like an
        // empty one.
        if (!line.empty() && line != "\r" && line.front() != '#') {
            // Dropping what precedes the header makes the count below start at it; when no header
            // is found, counting starts at the text's beginning.
            text.remove_prefix(start);
            break;
        }
        start = end + 1;
    }
    int commas = 0, semicolons = 0;
    // Separators inside quotes are not counted, and a line end inside quotes does not end the
    // header: the header name;"a,b";port counts 2 semicolons and 0 commas, giving ';'.
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted && c == ',')
            ++commas;
        else if (!quoted && c == ';')
            ++semicolons;
    }
    // Ties go to the comma: "a;b,c" has one of each and gives ','.
    return semicolons > commas ? ';' : ',';
}

} // namespace

std::optional<TextPlace> NotUtf8At(std::string_view text) {
    // The earlier of the first bad byte and the first NUL; the result is npos, and so nullopt,
    // only when neither is found.
    const std::size_t at = std::min(Utf8ProblemAt(text), text.find('\0'));
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view before = text.substr(0, at);
    const std::size_t lineStart = before.rfind('\n') + 1; // npos + 1 is 0
    return TextPlace{static_cast<int>(std::count(before.begin(), before.end(), '\n')) + 1,
                     static_cast<int>(Utf8Width(before.substr(lineStart))) + 1};
}

std::variant<std::vector<CsvRecord>, std::string> CsvRecords(const std::string& file, std::string_view text) {
    const char separator = Separator(text);
    std::vector<CsvRecord> records;
    // Every line end consumed advances this counter, including those inside quoted cells, so each
    // record keeps the line it started on and errors name the current line.
    int line = 1;
    std::size_t i = 0;
    // A line ends at "\r", "\n" or the end of the text; skipLineEnd takes "\r\n", "\r" or "\n" as
    // a single end and counts it once.
    const auto atLineEnd = [&] { return i >= text.size() || text[i] == '\r' || text[i] == '\n'; };
    const auto skipLineEnd = [&] {
        if (i < text.size() && text[i] == '\r')
            ++i;
        if (i < text.size() && text[i] == '\n')
            ++i;
        ++line;
    };
    while (i < text.size()) {
        // "#" marks a comment only as the very first character of a record; after blanks or inside
        // a cell, it is data.
        if (text[i] == '#') {
            while (!atLineEnd())
                ++i;
            skipLineEnd();
            continue;
        }
        CsvRecord record{line, {}};
        for (;;) {
            while (i < text.size() && IsBlank(text[i]))
                ++i;
            std::string cell;
            if (i < text.size() && text[i] == '"') {
                // Kept so that an unclosed quote is reported on the line where it opened, not at
                // the end of the text.
                const int opened = line;
                ++i;
                for (;;) {
                    if (i >= text.size())
                        return file + ":" + std::to_string(opened) + ": a quoted cell is never closed";
                    // A doubled quote inside a quoted cell is one literal quote, and a single
                    // quote closes the cell.
                    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                        cell += '"';
                        i += 2;
                    } else if (text[i] == '"') {
                        ++i;
                        break;
                    } else {
                        // Line ends kept in the cell still advance the counter, so the next
                        // record's line number stays right.
                        if (text[i] == '\n')
                            ++line;
                        cell += text[i++];
                    }
                }
                while (i < text.size() && IsBlank(text[i]))
                    ++i;
                // After the closing quote, only blanks may come before the separator or the line
                // end, so "x"y is refused.
                if (!atLineEnd() && text[i] != separator)
                    return file + ":" + std::to_string(line) + ": text after the closing quote of \"" + cell + "\"";
            } else {
                // An unquoted cell runs to the separator or the line end; blanks before it were
                // skipped above and TrimBack drops those after it, so " a , b " gives "a" and "b".
                while (!atLineEnd() && text[i] != separator) {
                    if (text[i] == '"')
                        return file + ":" + std::to_string(line) +
                               ": a quote inside a cell that does not start with one; quote the whole cell and "
                               "double the quote";
                    cell += text[i++];
                }
                cell = std::string(TrimBack(cell));
            }
            record.cells.push_back(std::move(cell));
            // A line end after a cell closes the record; otherwise the separator is stepped over
            // and another cell follows, so a trailing separator yields a last, empty cell.
            if (atLineEnd())
                break;
            ++i; // the separator
        }
        // At the end of the text there is no line end to take.
        if (i < text.size())
            skipLineEnd();
        // An empty line yields one empty cell, and ",," yields three; records made only of empty
        // cells are dropped.
        const bool blank =
            std::all_of(record.cells.begin(), record.cells.end(), [](const std::string& cell) { return cell.empty(); });
        if (!blank)
            records.push_back(std::move(record));
    }
    return records;
}

} // namespace vantor
