#include "app/Json.h"

#include <cstdio>
#include <cstdlib>

namespace vantor {

std::string JsonLine(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<Json> ParseJson(std::string_view text) {
    Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

Json JsonTenths(double value) {
    // Rounded as printf rounds, and read back: the shortest form of that number is the
    // one with one decimal.
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return std::strtod(text, nullptr);
}

} // namespace vantor
