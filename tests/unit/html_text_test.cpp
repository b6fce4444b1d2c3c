/*
 * Checks that HtmlEscaped turns the five markup characters into entities and passes valid UTF-8,
 * tab and newline through. Each other control byte, and each byte that does not form valid UTF-8,
 * becomes one replacement character. Text that is already escaped is escaped again.
 */
#include "app/HtmlText.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

TEST(HtmlText, EscapesMarkupKeepsUtf8AndReplacesWhatIsNotText) {
    // This is the UTF-8 form of the replacement character.
    const std::string bad = "\xEF\xBF\xBD";
    const struct {
        std::string text;
        std::string html;
    } cases[] = {
        {"HALL-01 /dev/ttyUSB0", "HALL-01 /dev/ttyUSB0"},
        {"<script>a&b</script>", "&lt;script&gt;a&amp;b&lt;/script&gt;"},
        {"\"quoted\" 'single'", "&quot;quoted&quot; &#39;single&#39;"},
        {"&amp;", "&amp;amp;"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"tab\tline\n", "tab\tline\n"},
        {std::string("nul\0", 4) + "\x1B[31m\x7F", "nul" + bad + bad + "[31m" + bad},
        {"lone \x80 byte", "lone " + bad + " byte"},
        {"overlong \xC0\xBC", "overlong " + bad + bad},
        {"cut \xE2\x82", "cut " + bad + bad},
        {"cut before markup \xE2<", "cut before markup " + bad + "&lt;"},
        {"surrogate \xED\xA0\x80", "surrogate " + bad + bad + bad},
        {"beyond \xF4\x90\x80\x80", "beyond " + bad + bad + bad + bad},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HtmlEscaped(c.text), c.html) << c.text;
}

} // namespace
} // namespace vantor
