#pragma once
// The small text rules of key files (the settings file and ".vntdev"): blanks are
// spaces and tabs, and keys match without regard to the case of ASCII letters.

#include <cstddef>
#include <string_view>

namespace vantor {

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view TrimFront(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

constexpr std::string_view TrimBack(std::string_view s) {
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

constexpr std::string_view TrimBlanks(std::string_view s) { return TrimBack(TrimFront(s)); }

// The line of `bytes` that starts at `start`, its line end left off, blanks at its
// front trimmed; `start` moves past the line end (CR LF, CR or LF).
constexpr std::string_view NextKeyLine(std::string_view bytes, std::size_t& start) {
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
        ++end;
    const std::string_view line = TrimFront(bytes.substr(start, end - start));
    const bool crlf = end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n';
    start = end + (crlf ? 2 : 1);
    return line;
}

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

} // namespace vantor
