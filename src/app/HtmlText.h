#pragma once
// Text made safe to stand in an HTML page, between tags or in a quoted attribute.

#include <string>
#include <string_view>

namespace vantor {

// `text` with & < > " ' as character references; bytes that are not UTF-8, and control
// characters other than tab and line end, become U+FFFD, so that outside text can
// neither open a tag nor break the page's encoding.
std::string HtmlEscaped(std::string_view text);

} // namespace vantor
