/*
 * Converts script steps between four forms: the stored record (kind, address, parameter), the
 * '#'-joined step text, the space-separated payload of the step write command, and the stored-step
 * report line read back from the device. StepTextToWire parses step text once and reports an
 * outcome. WireFormFromStepText and direction 2 of StepCodec each map that outcome to their own
 * result. StepCodec is the sentinel-string front over all the named conversions. Fields are picked
 * by position with Field, counting from 1.
 */
#include "script/StepCodec.h"

#include "link/Protocol.h"

#include <algorithm>
#include <utility>

namespace vantor {

namespace {

// Internal result of parsing step text; payload only matters for Ok.
struct Wire {
    enum class Outcome { Ok, EmptyAction, NoWireForm, Malformed };
    Outcome outcome;
    std::string payload;
};

Wire StepTextToWire(const std::string& step) {
    const std::string address = Field(step, '#', 1);
    if (std::count(step.begin(), step.end(), '#') < 2 || address.empty())
        return {Wire::Outcome::Malformed, {}};

    const std::string action = Field(step, '#', 2);
    const std::string target = Field(step, '#', 3);
    // Every payload is the command code followed by this shared head: the address, then the two
    // fixed fields "12 34" as written.
    const std::string head = " " + address + " 12 34 ";

    if (action.empty())
        return {Wire::Outcome::EmptyAction, {}};
    if (action == "mute" || action == "unmute") {
        // The wire marks mute with 1, the opposite of the stored-step report.
        const char* state = action == "mute" ? "1" : "0";
        std::string value;
        if (target == "ch")
            value = Field(step, '#', 4) + " " + state;
        else if (target == "all")
            value = std::string("255 ") + state;
        return {Wire::Outcome::Ok, "3" + head + value};
    }
    if (action == "presetload")
        return {Wire::Outcome::Ok, "7" + head + target};
    if (action == "remote") {
        // Remote on is sent as 0 and off as 1. Any other target sends an empty value.
        std::string value;
        if (target == "on")
            value = "0";
        else if (target == "off")
            value = "1";
        return {Wire::Outcome::Ok, "14" + head + value};
    }
    // Gain and delay steps exist only as text; the device has no wire form for them.
    return {Wire::Outcome::NoWireForm, {}};
}

} // namespace

std::optional<std::string> StepTextFromRecord(int64_t kind, uint32_t address, const std::string& parameter) {
    // Delay steps carry no address; the word "device" takes the address field.
    if (kind == 20)
        return "device#delay#" + parameter;

    // Formatted for every other kind, including unknown kinds that then return nullopt.
    const std::string addr = Ipv4Text(address);
    switch (kind) {
    // Example: kind 1 with parameter "3" gives "<address>#mute#ch#3". Kinds 2, 5, 6 and 7 ignore
    // the parameter.
    case 1:
        return addr + "#mute#ch#" + parameter;
    case 2:
        return addr + "#mute#all";
    case 3:
        return addr + "#presetload#" + parameter;
    case 4:
        return addr + "#unmute#ch#" + parameter;
    case 5:
        return addr + "#unmute#all";
    case 6:
        return addr + "#remote#on";
    case 7:
        return addr + "#remote#off";
    case 8:
        // Gain kinds produce text that StepTextToWire later reports as NoWireForm.
        return addr + "#gainset#" + parameter;
    case 9:
        return addr + "#gainrel#" + parameter;
    default:
        return std::nullopt;
    }
}

WireForm WireFormFromStepText(const std::string& stepText) {
    Wire wire = StepTextToWire(stepText);
    switch (wire.outcome) {
    case Wire::Outcome::Ok:
        return {WireForm::Status::Ok, std::move(wire.payload)};
    case Wire::Outcome::EmptyAction:
        // The device takes "0" as a step without action, so this outcome still carries a payload.
        return {WireForm::Status::EmptyAction, "0"};
    case Wire::Outcome::NoWireForm:
        return {WireForm::Status::NoWireForm, {}};
    case Wire::Outcome::Malformed:
        break;
    }
    return {WireForm::Status::Malformed, {}};
}

std::optional<std::string> StepTextFromReport(int64_t code, const std::string& line) {
    if (line.empty())
        return std::nullopt;

    // The octets are copied as the device sent them, not re-formatted, so a read
    // step looks exactly like what the device holds.
    const std::string address =
        Field(line, ' ', 5) + "." + Field(line, ' ', 6) + "." + Field(line, ' ', 7) + "." + Field(line, ' ', 8);
    // Field 11 is the step's value (channel, preset or remote state). Field 12, read only for code
    // 3, is the mute state.
    const std::string value = Field(line, ' ', 11);

    switch (code) {
    case 3: {
        // A value of 255 stands for every channel, matching the "255" the wire form sends for
        // "all".
        const std::string selector = NumberValue(value) == 255 ? "all" : "ch#" + value;
        // In the report 0 means muted, unlike the wire form.
        const bool muted = NumberValue(Field(line, ' ', 12)) == 0;
        return address + (muted ? "#mute#" : "#unmute#") + selector;
    }
    case 7:
        return address + "#presetload#" + value;
    case 14:
        // A report value of 0 reads as remote on, the same value the wire form uses for "on".
        return address + (NumberValue(value) == 0 ? "#remote#on" : "#remote#off");
    default:
        return std::nullopt;
    }
}

std::string StepCodec(int64_t kind, uint32_t address, const std::string& text, int direction) {
    switch (direction) {
    case 1:
        // Checked first because StepTextFromRecord returns nullopt for kind 0, which would
        // otherwise become "".
        if (kind == 0)
            return "0";
        return StepTextFromRecord(kind, address, text).value_or("");
    case 2: {
        // Same mapping as WireFormFromStepText, except that Malformed becomes "-1".
        Wire wire = StepTextToWire(text);
        switch (wire.outcome) {
        case Wire::Outcome::Ok:
            return std::move(wire.payload);
        case Wire::Outcome::EmptyAction:
            return "0";
        case Wire::Outcome::NoWireForm:
            return {};
        case Wire::Outcome::Malformed:
            break;
        }
        return "-1";
    }
    case 3:
        // Caught here so an empty line gives "-1"; an unknown code still gives "".
        if (text.empty())
            return "-1";
        return StepTextFromReport(kind, text).value_or("");
    default:
        return {};
    }
}

} // namespace vantor
