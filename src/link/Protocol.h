#pragma once
// The vocabulary of the device protocol: fields, the number-text rule and IPv4 text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// Field n (counted from 1) of `text` split at `sep`; adjacent separators give an
// empty field, a field beyond the end is "".
std::string Field(std::string_view text, char sep, int n);

// The number-text rule: leading blanks and tabs skipped, optional sign, "$" for
// hexadecimal, "%" for binary, else decimal; stops at the first character that does
// not fit; 0 without digits. Overflow wraps instead of failing.
int64_t NumberValue(std::string_view text);

// The same rule with a decimal point and fraction (decimal digits only after the sign).
double DecimalValue(std::string_view text);

// Dotted text to an address value: part 1 + part 2 * 2^8 + part 3 * 2^16 + part 4 * 2^24,
// each part read by the number-text rule, computed by addition (so it wraps at 32 bits).
uint32_t Ipv4Value(std::string_view dotted);

// The four bytes of `value`, lowest first, in decimal joined by dots.
std::string Ipv4Text(uint32_t value);

// ASCII upper-casing; other bytes are left as they are.
std::string ToUpperAscii(std::string_view text);

// UTF-8, one rule for the whole program: a character is the shortest form of a code up
// to U+10FFFF that is no surrogate. Overlong forms, surrogates, larger values, stray
// continuation bytes and sequences cut short are not.
struct Utf8Char {
    uint32_t code = 0;
    std::size_t length = 1; // the bytes it takes; for a broken sequence, the bytes to skip
    bool ok = false;
};
// The character that starts at `text[at]` (`at` < text.size()).
Utf8Char Utf8CharAt(std::string_view text, std::size_t at);
// The offset of the first byte that starts no character, or npos when `text` is UTF-8.
std::size_t Utf8ProblemAt(std::string_view text);
// The characters in `text`, a broken sequence counting as one: its width in a table.
std::size_t Utf8Width(std::string_view text);
// `code` (a character) appended as UTF-8.
void AppendUtf8(std::string& out, uint32_t code);

// Device bytes are 8-bit characters (code = byte value); inside the program texts are UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);
// The same, appended to `out` (whose capacity a caller can keep from line to line).
void AppendLatin1AsUtf8(std::string_view bytes, std::string& out);
// Characters above 255 become '?', as does each byte sequence that is not UTF-8.
std::string Utf8ToLatin1(std::string_view text);
// The same, strictly: nullopt when `text` is not UTF-8 or holds a character above 255.
std::optional<std::string> Utf8ToLatin1Exact(std::string_view text);

} // namespace vantor
