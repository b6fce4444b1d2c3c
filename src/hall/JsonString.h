#pragma once
// JSON string literals for the reports and records the programs write.

#include <string>

namespace vantor {

// `text` as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

} // namespace vantor
