/*
 * Table-driven checks of the text helpers in link/Protocol. They cover numbered fields, number and
 * decimal parsing, IPv4 packing and printing, ASCII upper-casing, and conversion between Latin-1
 * and UTF-8. They also check UTF-8 validation, width counting and per-character coding. Each
 * failing case is named by the text streamed after the expectation.
 */
#include "link/Protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vantor {
namespace {

TEST(ProtocolField, CountsFromOneWithEmptyFieldsAndNothingBeyondTheEnd) {
    struct Case {
        std::string_view text;
        char sep;
        int n;
        std::string_view expected;
    };
    // Separators are not merged. "a  b" splits into "a", "", "b", so field 2 is empty and field 3
    // is "b". A leading separator makes field 1 empty, and a trailing one adds an empty last
    // field. Any n at or below 0, or past the last field, gives "".
    const Case cases[] = {
        {"MY IP: 10.0.0.5", ' ', 1, "MY"},
        {"MY IP: 10.0.0.5", ' ', 3, "10.0.0.5"},
        {"MY IP: 10.0.0.5", ' ', 4, ""},
        {"MY IP: 10.0.0.5", ' ', 0, ""},
        {"MY IP: 10.0.0.5", ' ', -1, ""},
        {"a  b", ' ', 2, ""},
        {"a  b", ' ', 3, "b"},
        {" a", ' ', 1, ""},
        {"a ", ' ', 2, ""},
        {"a ", ' ', 3, ""},
        {"", ' ', 1, ""},
        {"abc", ' ', 1, "abc"},
        {"1.2.3.4", '.', 4, "4"},
        {"x##y", '#', 3, "y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Field(c.text, c.sep, c.n), c.expected) << '"' << c.text << "\" field " << c.n;
}

TEST(ProtocolNumber, FollowsTheNumberTextRule) {
    struct Case {
        std::string_view text;
        int64_t expected;
    };
    // Blanks and tabs are skipped but a newline is not. A sign may come before a $ (hex) or %
    // (binary) mark, and reading stops at the first character that is not a digit of that base. So
    // "%1021" reads "10" as 2 and "$1g" reads 1.
    const Case cases[] = {
        {"123", 123},
        {" \t 42xyz", 42},
        {"+7", 7},
        {"-15", -15},
        {"$ff", 255},
        {"$FF", 255},
        {"-$10", -16},
        {"%101", 5},
        {"%1021", 2},
        {"$", 0},
        {"%", 0},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"\n5", 0},
        {"1 2", 1},
        {"12.9", 12},
        {"$1g", 1},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        // Overflow wraps modulo 2^64.
        {"9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"18446744073709551617", 1},
        {"$FFFFFFFFFFFFFFFF", -1},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberValue(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ProtocolNumber, DecimalReadsPointAndFraction) {
    struct Case {
        std::string_view text;
        double expected;
    };
    // There is no exponent and no comma point: "1e5" and "1,5" both stop after the 1. The $ and %
    // bases still work, as in "$1A" = 26, and a second point ends the number.
    const Case cases[] = {
        {"41.5", 41.5}, {"-3.25x", -3.25}, {".5", 0.5},     {"abc", 0.0},   {"", 0.0},    {"-", 0.0},
        {".", 0.0},     {" \t7", 7.0},     {"5.", 5.0},     {"+2.5", 2.5},  {"1e5", 1.0}, {"1,5", 1.0},
        {"$1A", 26.0},  {"%11", 3.0},      {"-$10", -16.0}, {"1.5.3", 1.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(DecimalValue(c.text), c.expected) << '"' << c.text << '"';

    // A 401-digit number is past the double range and comes out as infinity rather than being
    // clamped.
    EXPECT_TRUE(std::isinf(DecimalValue("1" + std::string(400, '0'))));
}

TEST(ProtocolIpv4, FirstPartIsTheLowestByte) {
    struct Case {
        std::string_view text;
        uint32_t expected;
    };
    const Case cases[] = {
        {"192.168.0.10", 192u + 168u * 256u + 10u * 16777216u},
        {"192.168.1.20", 0x1401A8C0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"0.0.0.0", 0u},
        {"", 0u},
        {"1.2", 1u + 2u * 256u},
        {"1.2.3.4.5", 0x04030201u},
        {"$C0.$A8.%1.20", 0x1401A8C0u},
        // Parts are added, not masked, so an oversized part carries into the next byte
        // and the sum wraps at 32 bits.
        {"256.0.0.0", 0x100u},
        {"0.0.0.256", 0u},
        {"-1.0.0.0", 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ipv4Value(c.text), c.expected) << '"' << c.text << '"';

    EXPECT_EQ(Ipv4Text(0), "0.0.0.0");
    EXPECT_EQ(Ipv4Text(0x1401A8C0u), "192.168.1.20");
    EXPECT_EQ(Ipv4Text(0xFFFFFFFFu), "255.255.255.255");
    // For parts in 0..255, printing and parsing are each other's inverse.
    for (const char* text : {"10.0.0.5", "255.255.255.0", "1.2.3.4"})
        EXPECT_EQ(Ipv4Text(Ipv4Value(text)), text);
}

TEST(ProtocolText, UpperCasesAsciiOnly) {
    EXPECT_EQ(ToUpperAscii("my ip: 10.0.0.5"), "MY IP: 10.0.0.5");
    // Only a-z change; the byte 0xE4 passes through untouched.
    EXPECT_EQ(ToUpperAscii("chipend\xE4z"), "CHIPEND\xE4Z");
}

TEST(ProtocolText, Latin1AndUtf8) {
    // Each byte from 0x80 up becomes a two-byte sequence, so 0xE4 becomes C3 A4.
    EXPECT_EQ(Latin1ToUtf8("A\xE4\xFF"), "A\xC3\xA4\xC3\xBF");

    struct Case {
        std::string_view utf8;
        std::string_view latin1;
    };
    // A code point above 255 or a broken sequence becomes '?'. The count follows the decoder: the
    // overlong NUL gives one '?' per byte, while a surrogate or an out-of-range four-byte form
    // gives a single one.
    const Case cases[] = {
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xFC\xDF"
         "e"},
        {"\xE2\x82\xAC", "?"},       // euro sign, above 255
        {"\xF0\x9F\x98\x80!", "?!"}, // four-byte character
        {"a\xC3", "a?"},             // cut inside a character
        {"\xC3(", "?("},             // missing continuation byte
        {"\x80x", "?x"},             // stray continuation byte
        {"\xC0\x80", "??"},          // overlong NUL
        {"\xED\xA0\x80", "?"},       // surrogate
        {"\xF4\x90\x80\x80", "?"},   // beyond U+10FFFF
        {"\xFF", "?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToLatin1(c.utf8), c.latin1);

    std::string every;
    // Bytes 1 to 255 survive the trip to UTF-8 and back unchanged.
    for (int b = 1; b < 256; ++b)
        every += static_cast<char>(b);
    EXPECT_EQ(Utf8ToLatin1(Latin1ToUtf8(every)), every);
}

TEST(ProtocolText, Utf8IsCheckedAndMeasuredByTheDecodersRule) {
    struct Case {
        std::string_view text;
        std::size_t problemAt;
        std::size_t width;
    };
    constexpr std::size_t kNone = std::string_view::npos;
    // problemAt is the byte offset of the first broken sequence, or npos. Width counts characters,
    // with each broken sequence as one. "ab\xE0\x80\x80" is a, b and one broken run: 3.
    const Case cases[] = {
        {"", kNone, 0},
        {"plain", kNone, 5},
        {"S\xC3\xA9rie \xE2\x82\xAC \xF0\x9F\x98\x80", kNone, 9},
        {"\xF4\x8F\xBF\xBF", kNone, 1}, // U+10FFFF, the last character
        {"ab\xE0\x80\x80", 2, 3},       // overlong form: one broken sequence
        {"ab\xED\xA0\x80", 2, 3},       // surrogate
        {"ab\xF4\x90\x80\x80", 2, 3},   // past U+10FFFF
        {"\xC0\x80", 0, 2},             // overlong NUL
        {"\xC3\xA9\x80", 2, 2},         // stray continuation byte
        {"a\xC3", 1, 2},                // cut short
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ProblemAt(c.text), c.problemAt) << testing::PrintToString(std::string(c.text));
        EXPECT_EQ(Utf8Width(c.text), c.width) << testing::PrintToString(std::string(c.text));
    }
    // The codes sit on each side of the one-, two-, three- and four-byte length boundaries. Both
    // the code and the length must come back.
    for (const uint32_t code : {0x41u, 0xE9u, 0x7FFu, 0x800u, 0xFFFDu, 0x10000u, 0x10FFFFu}) {
        std::string text;
        AppendUtf8(text, code);
        const Utf8Char back = Utf8CharAt(text, 0);
        EXPECT_TRUE(back.ok && back.code == code && back.length == text.size()) << code;
    }
}

TEST(ProtocolText, StrictLatin1TakesOnlyTextWithAnEightBitForm) {
    // A '?' of the text's own is a character like any other.
    EXPECT_EQ(Utf8ToLatin1Exact("\xC3\x84\xC3\x96\xC3\x9C"
                                "12345?"),
              "\xC4\xD6\xDC"
              "12345?");
    std::string every;
    for (int b = 1; b < 256; ++b)
        every += static_cast<char>(b);
    EXPECT_EQ(Utf8ToLatin1Exact(Latin1ToUtf8(every)), every);
    // Where Utf8ToLatin1 would put '?', the strict form gives no text at all. This covers a lone
    // lead byte such as "\xC4".
    for (const std::string_view bad :
         {"\xE2\x82\xAC", "ok\xF0\x9F\x98\x80", "\xC4", "a\xC3", "\xC0\x80", "\xED\xA0\x80"})
        EXPECT_EQ(Utf8ToLatin1Exact(bad), std::nullopt) << bad;
}

} // namespace
} // namespace vantor
