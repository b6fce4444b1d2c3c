#include "script/StepCodec.h"

#include "link/Protocol.h"

#include <algorithm>

namespace vantor {

namespace {

std::string RecordToStepText(int64_t kind, uint32_t address, const std::string& parameter)
{
    if (kind == 0) return "0";
    if (kind == 20) return "device#delay#" + parameter;

    const std::string addr = Ipv4Text(address);
    switch (kind) {
    case 1: return addr + "#mute#ch#" + parameter;
    case 2: return addr + "#mute#all";
    case 3: return addr + "#presetload#" + parameter;
    case 4: return addr + "#unmute#ch#" + parameter;
    case 5: return addr + "#unmute#all";
    case 6: return addr + "#remote#on";
    case 7: return addr + "#remote#off";
    case 8: return addr + "#gainset#" + parameter;
    case 9: return addr + "#gainrel#" + parameter;
    default: return {};
    }
}

std::string StepTextToWire(const std::string& step)
{
    const std::string address = Field(step, '#', 1);
    if (std::count(step.begin(), step.end(), '#') < 2 || address.empty()) return "-1";

    const std::string action = Field(step, '#', 2);
    const std::string target = Field(step, '#', 3);
    const std::string head = " " + address + " 12 34 ";

    if (action.empty()) return "0";
    if (action == "mute" || action == "unmute") {
        // The wire marks mute with 1, the opposite of the stored-step report.
        const char* state = action == "mute" ? "1" : "0";
        std::string value;
        if (target == "ch")
            value = Field(step, '#', 4) + " " + state;
        else if (target == "all")
            value = std::string("255 ") + state;
        return "3" + head + value;
    }
    if (action == "presetload") return "7" + head + target;
    if (action == "remote") {
        std::string value;
        if (target == "on")
            value = "0";
        else if (target == "off")
            value = "1";
        return "14" + head + value;
    }
    // Gain and delay steps exist only as text; the device has no wire form for them.
    return {};
}

std::string ReportToStepText(int64_t code, const std::string& report)
{
    if (report.empty()) return "-1";

    // The octets are copied as the device sent them, not re-formatted, so a read
    // step looks exactly like what the device holds.
    const std::string address = Field(report, ' ', 5) + "." + Field(report, ' ', 6) + "." +
                                Field(report, ' ', 7) + "." + Field(report, ' ', 8);
    const std::string value = Field(report, ' ', 11);

    switch (code) {
    case 3: {
        const std::string selector = NumberValue(value) == 255 ? "all" : "ch#" + value;
        // In the report 0 means muted, unlike the wire form.
        const bool muted = NumberValue(Field(report, ' ', 12)) == 0;
        return address + (muted ? "#mute#" : "#unmute#") + selector;
    }
    case 7: return address + "#presetload#" + value;
    case 14: return address + (NumberValue(value) == 0 ? "#remote#on" : "#remote#off");
    default: return {};
    }
}

} // namespace

std::string StepCodec(int64_t kind, uint32_t address, const std::string& text, int direction)
{
    switch (direction) {
    case 1: return RecordToStepText(kind, address, text);
    case 2: return StepTextToWire(text);
    case 3: return ReportToStepText(kind, text);
    default: return {};
    }
}

} // namespace vantor
