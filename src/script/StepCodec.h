#pragma once
#include <cstdint>
#include <string>

namespace vantor {

// Converts between a step record, its step text ("192.168.1.20#mute#ch#3"), the
// wire form of the write command and the device's stored-step report.
//   direction 1: (kind, address, text = parameter) -> step text; "0" for kind 0, "" unknown kind
//   direction 2: text = step text -> wire form; "-1" malformed, "0" empty action, "" no wire form
//   direction 3: kind = command code, text = whole report line -> step text; "-1" empty line
//   any other direction: ""
std::string StepCodec(int64_t kind, uint32_t address, const std::string& text, int direction);

} // namespace vantor
