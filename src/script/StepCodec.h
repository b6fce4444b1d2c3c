#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace vantor {

// A step record (kind, address, parameter) as step text: "192.168.1.20#mute#ch#3".
// nullopt for kind 0 (no action) and for kinds outside the step table. The parameter
// is used as it stands, even when empty.
std::optional<std::string> StepTextFromRecord(int64_t kind, uint32_t address, const std::string& parameter);

// The payload of the step write command, or why there is none.
struct WireForm {
    enum class Status {
        Ok,          // payload is the step's wire form
        EmptyAction, // empty action word: payload is "0", as the device takes a step without action
        NoWireForm,  // a text-only action (delay, gain): payload is ""
        Malformed,   // fewer than two "#" or an empty address: nothing may be sent
    };
    Status status = Status::Malformed;
    std::string payload;
};

// The wire form of a step text. Only Malformed stops a step from being sent; the
// other outcomes go out with `payload` as it is, possibly empty.
WireForm WireFormFromStepText(const std::string& stepText);

// The step text of a stored-step report (the whole reply line, keyword first), given
// the command code from its fourth field. nullopt for an empty line and for codes
// other than 3, 7 and 14.
std::optional<std::string> StepTextFromReport(int64_t code, const std::string& line);

// The three conversions behind one call, with text sentinels in place of the results
// above; new code calls the named functions.
//   direction 1: (kind, address, text = parameter) -> step text; "0" for kind 0, "" unknown kind
//   direction 2: text = step text -> wire form; "-1" malformed, "0" empty action, "" no wire form
//   direction 3: kind = command code, text = whole report line -> step text; "-1" empty line
//   any other direction: ""
std::string StepCodec(int64_t kind, uint32_t address, const std::string& text, int direction);

} // namespace vantor
