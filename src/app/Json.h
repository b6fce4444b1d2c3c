#pragma once
// JSON as both programs write and read it: nlohmann's ordered_json, whose members keep
// the order they were set in (the order is part of what --json prints).

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vantor {

using Json = nlohmann::ordered_json;

// `json` on one line without blanks. Texts are written as UTF-8; a byte sequence that is
// not UTF-8 is written as U+FFFD, never passed on.
std::string JsonLine(const Json& json);

// The one JSON value `text` holds (blanks around it allowed), or nullopt for anything
// else, a string that is not UTF-8 or holds a lone surrogate escape included.
std::optional<Json> ParseJson(std::string_view text);

// `value` to tenths, written with one decimal ("21.5", "-3.0").
Json JsonTenths(double value);

} // namespace vantor
