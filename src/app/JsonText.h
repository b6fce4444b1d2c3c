#pragma once
// Just enough JSON for the files the tool keeps itself (the device history): texts
// escaped for writing, and a strict reader of one value into a small tree.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// `text` as a JSON string, quotes included. Control characters are escaped; bytes that
// are not UTF-8 pass through as they are (the reader takes them back unchanged).
std::string JsonQuoted(std::string_view text);

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // The member `key`, or nullptr when this is no object or has no such member.
    const JsonValue* find(const std::string& key) const;
    // The member's text; "" when it is missing or no string.
    std::string textOf(const std::string& key) const;
};

// One whole JSON value (blanks around it allowed), or nullopt when `text` is anything
// else. Nesting is bounded, so a hostile line cannot exhaust the stack.
std::optional<JsonValue> ParseJson(std::string_view text);

} // namespace vantor
