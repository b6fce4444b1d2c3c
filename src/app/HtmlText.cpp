/*
 * Escapes text for HTML in one left-to-right pass. ASCII bytes go through a switch of character
 * references, and each byte at or above 0x80 starts a UTF-8 check that either copies a whole
 * well-formed sequence or replaces just that one byte.
 */
#include "app/HtmlText.h"

#include <cstddef>
#include <cstdint>

namespace vantor {

namespace {

// Appended once for each refused byte, never once for a whole bad run.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    std::size_t length = 0;
    uint8_t low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The bounds are checked first, so a sequence cut off by the end of the text yields 0 rather
    // than reading past it.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string HtmlEscaped(std::string_view text) {
    std::string html;
    html.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<uint8_t>(c);
        if (u >= 0x80) {
            const std::size_t length = Utf8Length(text, i);
            // Example: E2 82 followed by 'a' gives two replacements, one for E2 and one for the
            // lone 82, and the 'a' is kept.
            if (length == 0) {
                html += kReplacement;
                ++i;
            } else {
                html += text.substr(i, length);
                i += length;
            }
            continue;
        }
        ++i;
        switch (c) {
        case '&':
            html += "&amp;";
            break;
        case '<':
            html += "&lt;";
            break;
        case '>':
            html += "&gt;";
            break;
        case '"':
            html += "&quot;";
            break;
        case '\'':
            html += "&#39;";
            break;
        case '\t':
        case '\n':
            html += c;
            break;
        default:
            // Other C0 controls, carriage return included, and DEL are replaced; all other
            // printable ASCII is copied.
            if (u < 0x20 || u == 0x7F)
                html += kReplacement;
            else
                html += c;
        }
    }
    return html;
}

} // namespace vantor
