// The JSON both programs write: numbers to tenths as printf rounds them, and texts in
// one escape style, as UTF-8 whatever bytes they came as.

#include "app/Json.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

// Rounding works on the binary value. 0.25 is exact and goes to the even 0.2. 0.35 is stored just
// below and gives 0.3, while 23.45f is stored just above and gives 23.5. -0.04 keeps its sign as
// -0.0.
TEST(Json, TenthsAreWrittenWithOneDecimalAsPrintfRoundsThem) {
    struct Case {
        double value;
        const char* written;
    };
    const Case cases[] = {
        {21.0, "21.0"},  {23.45f, "23.5"},  {0.25, "0.2"},   {0.35, "0.3"},
        {-0.04, "-0.0"}, {-12.96, "-13.0"}, {99.94, "99.9"}, {1e-9, "0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonLine(JsonTenths(c.value)), c.written) << c.value;
}

TEST(Json, TextsAreOneEscapeStyleAndAlwaysUtf8) {
    struct Case {
        std::string text;
        const char* written;
    };
    const Case cases[] = {
        {"tab\there \"q\" back\\slash", R"("tab\there \"q\" back\\slash")"},
        {"line\nend\r\x01\x1f\x7f", "\"line\\nend\\r\\u0001\\u001f\x7f\""},
        {"S\xc3\xa9rie \xf0\x9f\x98\x80", "\"S\xc3\xa9rie \xf0\x9f\x98\x80\""},
        {"Latin-1 \xe9!", "\"Latin-1 \xef\xbf\xbd!\""},
        {"overlong \xc0\xaf", "\"overlong \xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const Case& c : cases) {
        const std::string line = JsonLine(c.text);
        EXPECT_EQ(line, c.written);
        EXPECT_TRUE(ParseJson(line)) << line;
    }
}

TEST(Json, OnlyOneWholeValueOfUtf8IsRead) {
    for (const char* bad : {"", "{", "{} {}", "{\"a\":1,}", "\"\\ud800x\"", "\"\\udc00\\ud800\"", "\"\xed\xa0\x80\"",
                            "\"\xe9\"", "[1,2", "nul"})
        EXPECT_FALSE(ParseJson(bad)) << bad;
    // Whitespace around the single value is allowed. A high-then-low surrogate pair escape becomes
    // one four-byte UTF-8 character, whereas the lone, reversed and raw-byte surrogates above are
    // rejected.
    const std::optional<Json> pair = ParseJson(" \"\\ud83d\\ude00 \\u00e9\" ");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->get<std::string>(), "\xf0\x9f\x98\x80 \xc3\xa9");
}

} // namespace
} // namespace vantor
