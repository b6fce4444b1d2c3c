/*
 * Gives the hall reports JSON string literals by passing text straight to JsonLine.
 */
#include "hall/JsonString.h"

#include "app/Json.h"

namespace vantor {

std::string JsonString(const std::string& text) { return JsonLine(text); }

} // namespace vantor
