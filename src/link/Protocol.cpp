/*
 * Parses and formats the device protocol's text: fields cut at a separator, integers and decimals
 * by the number-text rule, dotted IPv4 addresses, and conversion between the device's 8-bit
 * characters and the program's UTF-8. NumberValue and DecimalValue share SkipSignPrefix, and
 * DecimalValue hands "$" and "%" text back to NumberValue. Utf8CharAt is the single UTF-8 decoder;
 * Utf8ProblemAt, Utf8Width and ToLatin1 all step through text by the length it reports, so a
 * broken sequence is skipped the same way everywhere. No state is kept between calls.
 */
#include "link/Protocol.h"

#include <charconv>
#include <limits>

namespace vantor {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Hexadecimal value in either case, or -1; ReadDigits also stops at a digit at or above the base,
// so "2" ends a binary number and "a" a decimal one.
int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Skips blanks and tabs and takes an optional sign; returns the position after them.
size_t SkipSignPrefix(std::string_view text, bool& negative) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return i;
}

// Digits in `base` from `i` on; the sum is kept unsigned so that a device sending an
// absurdly long number wraps instead of overflowing.
uint64_t ReadDigits(std::string_view text, size_t i, unsigned base) {
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i]);
        if (d < 0 || static_cast<unsigned>(d) >= base)
            break;
        value = value * base + static_cast<unsigned>(d);
    }
    return value;
}

int64_t ApplySign(uint64_t magnitude, bool negative) {
    // C++20 defines the unsigned-to-signed conversion as modular.
    return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

} // namespace

// Skips n-1 separators: for "a,,b", n 2 gives "" and n 4 runs out of separators and also gives "".
// An n below 1 names no field.
std::string Field(std::string_view text, char sep, int n) {
    if (n < 1)
        return {};
    size_t start = 0;
    for (int i = 1; i < n; ++i) {
        const size_t pos = text.find(sep, start);
        if (pos == std::string_view::npos)
            return {};
        start = pos + 1;
    }
    const size_t end = text.find(sep, start);
    return std::string(text.substr(start, end == std::string_view::npos ? text.size() - start : end - start));
}

int64_t NumberValue(std::string_view text) {
    bool negative = false;
    size_t i = SkipSignPrefix(text, negative);
    unsigned base = 10;
    // The base prefix must follow the sign, so "-$1F" is -31, while "$-1F" reads no digits and is
    // 0.
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i < text.size() && text[i] == '%') {
        base = 2;
        ++i;
    }
    return ApplySign(ReadDigits(text, i, base), negative);
}

double DecimalValue(std::string_view text) {
    bool negative = false;
    size_t i = SkipSignPrefix(text, negative);
    // Hexadecimal and binary have no fraction; NumberValue rereads the whole text, sign included.
    if (i < text.size() && (text[i] == '$' || text[i] == '%'))
        return static_cast<double>(NumberValue(text));

    // The scan only finds where the number ends, so from_chars sees just digits and point without
    // the sign: "12.5x" hands over "12.5", and "." alone counts no digits and gives 0.
    const size_t start = i;
    bool nonZeroBeforePoint = false;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        nonZeroBeforePoint = nonZeroBeforePoint || text[i] != '0';
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;

    // from_chars rather than strtod: the toolkit switches the C locale to the user's,
    // which may use a decimal comma.
    double value = 0.0;
    const char* first = text.data() + start;
    const auto [ptr, ec] = std::from_chars(first, text.data() + i, value, std::chars_format::fixed);
    // Out of range is too large or too small; with a nonzero digit before the point only too large
    // is possible, so infinity, otherwise it is an underflow such as a fraction with hundreds of
    // leading zeros, taken as 0.
    if (ec == std::errc::result_out_of_range)
        value = nonZeroBeforePoint ? std::numeric_limits<double>::infinity() : 0.0;
    else if (ec != std::errc())
        value = 0.0;
    return negative ? -value : value;
}

uint32_t Ipv4Value(std::string_view dotted) {
    uint32_t value = 0;
    uint32_t weight = 1;
    for (int part = 1; part <= 4; ++part) {
        value += static_cast<uint32_t>(NumberValue(Field(dotted, '.', part))) * weight;
        weight <<= 8;
    }
    return value;
}

std::string Ipv4Text(uint32_t value) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            text += '.';
        text += std::to_string((value >> (8 * i)) & 0xFFu);
    }
    return text;
}

std::string ToUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

Utf8Char Utf8CharAt(std::string_view text, std::size_t at) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80)
        return {b, 1, true};
    std::size_t length = 0;
    uint32_t code = 0;
    uint32_t minimum = 0;
    // Lead bytes 0xC0, 0xC1, 0xF5 and up, and any continuation byte match no branch, leave length
    // 0 and so fail with a length of 1.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        code = b & 0x1Fu;
        minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        code = b & 0x0Fu;
        minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        code = b & 0x07u;
        minimum = 0x10000;
    }
    std::size_t used = 1;
    bool ok = length > 0;
    while (ok && used < length) {
        if (at + used >= text.size()) {
            ok = false;
            break;
        }
        const auto c = static_cast<unsigned char>(text[at + used]);
        // A bad continuation byte is not counted in `used`, so it is decoded afresh as the next
        // lead: E2 41 gives one broken character of length 1, then 'A'.
        if ((c & 0xC0u) != 0x80u) {
            ok = false;
            break;
        }
        code = (code << 6) | (c & 0x3Fu);
        ++used;
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (ok && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
        ok = false;
    return {ok ? code : 0, used, ok};
}

std::size_t Utf8ProblemAt(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // ASCII is tested here without the call, as the common case.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Char c = Utf8CharAt(text, i);
        if (!c.ok)
            return i;
        i += c.length;
    }
    return std::string_view::npos;
}

std::size_t Utf8Width(std::string_view text) {
    std::size_t width = 0;
    // Every step advances at least one byte, since ASCII and broken leads report length 1: C3 A9
    // counts as 1, and a lone 0xFF also counts as 1.
    for (std::size_t i = 0; i < text.size(); ++width)
        i += Utf8CharAt(text, i).length;
    return width;
}

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    AppendLatin1AsUtf8(bytes, out);
    return out;
}

void AppendLatin1AsUtf8(std::string_view bytes, std::string& out) {
    // Nearly every device line is plain ASCII: copied whole, and only the bytes above
    // 127 take two.
    std::size_t plain = 0;
    while (plain < bytes.size() && static_cast<unsigned char>(bytes[plain]) < 0x80)
        ++plain;
    out.append(bytes.data(), plain);
    if (plain == bytes.size())
        return;
    // Each remaining byte becomes at most two, because its code is at most 0xFF.
    out.reserve(out.size() + 2 * (bytes.size() - plain));
    for (const char ch : bytes.substr(plain))
        AppendUtf8(out, static_cast<unsigned char>(ch));
}

namespace {

// Utf8ToLatin1's conversion; `exact` turns false at the first '?' put in for a
// character that has no 8-bit form.
std::string ToLatin1(std::string_view text, bool& exact) {
    exact = true;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = Utf8CharAt(text, i);
        // One '?' per bad byte sequence; the next lead byte starts afresh.
        exact = exact && c.ok && c.code <= 0xFF;
        // A character up to U+00FF is its own byte, so C3 A9 becomes 0xE9, while U+20AC becomes
        // '?'.
        out += c.ok && c.code <= 0xFF ? static_cast<char>(c.code) : '?';
        i += c.length;
    }
    return out;
}

} // namespace

std::string Utf8ToLatin1(std::string_view text) {
    bool exact = true;
    // The flag is set but ignored here: every problem just leaves its '?'.
    return ToLatin1(text, exact);
}

std::optional<std::string> Utf8ToLatin1Exact(std::string_view text) {
    bool exact = true;
    // The conversion runs to the end even after a miss; only the flag decides the result.
    std::string out = ToLatin1(text, exact);
    if (!exact)
        return std::nullopt;
    return out;
}

} // namespace vantor
