/*
 * Decides the step editor's parameter choices and confirm outcome, and where a new step lands.
 * StepProblem checks whether a steps-list row would reach the device as it reads. It first asks
 * WireFormFromStepText how the write treats the row. It then checks the address and the action's
 * own fields with IsIpv4Text and DecimalIn. StepFromEditor builds its text through
 * StepTextFromRecord, so editor steps and stored records share one text form.
 */
#include "script/StepRules.h"

#include "link/Protocol.h"
#include "script/StepCodec.h"

#include <algorithm>
#include <utility>

namespace vantor {

namespace {

// Highest channel and preset numbers; they set both the editor's lists and the limits StepProblem
// checks.
constexpr int kChannels = 8;
constexpr int kPresets = 200;

// A plain decimal from `low` to `high`: digits only, as the editor and a read-back
// write them. Signs, blanks and prefixes would reach the device unread.
bool DecimalIn(std::string_view text, int low, int high) {
    // At most three digits keeps value below 1000, so it cannot overflow. Leading zeros pass: "08"
    // counts as 8.
    if (text.empty() || text.size() > 3)
        return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high;
}

bool IsIpv4Text(const std::string& text) {
    // Requires exactly three dots and four parts, each 0 to 255. An empty part, as in "1.2.3.",
    // fails DecimalIn.
    if (std::count(text.begin(), text.end(), '.') != 3)
        return false;
    for (int part = 1; part <= 4; ++part)
        if (!DecimalIn(Field(text, '.', part), 0, 255))
            return false;
    return true;
}

} // namespace

ParameterChoice ParameterFor(int64_t kind) {
    switch (kind) {
    case 1:
    case 4:
        // Kinds 1 and 4 offer channels 1 to 8, and kind 3 offers presets 1 to 200. Every other
        // kind shows no parameter.
        return {true, "Channel: ", kChannels};
    case 3:
        return {true, "Preset: ", kPresets};
    default:
        return {};
    }
}

EditorStep StepFromEditor(int64_t kind, uint32_t address, int64_t parameterValue) {
    // Checked before building text, so a missing action is refused rather than reported as NoStep.
    if (kind == -1 || address == 0)
        return {EditorStep::Status::Refused, {}};
    // Kinds whose text has no parameter simply ignore the value.
    std::optional<std::string> text = StepTextFromRecord(kind, address, std::to_string(parameterValue));
    if (!text)
        return {EditorStep::Status::NoStep, {}};
    return {EditorStep::Status::Ok, std::move(*text)};
}

std::size_t StepSlot(const std::vector<std::string>& rows) {
    // A fresh list holds one empty row; the first step takes its place instead of
    // leaving a gap that would shift every step number on the wire.
    if (rows.size() == 1 && rows.front().empty())
        return 0;
    return rows.size();
}

// Same placement as PlaceEditorStep, but on a plain vector. The returned slot is the new step's
// row index.
std::size_t PlaceStep(std::vector<std::string>& rows, const std::string& stepText) {
    const std::size_t slot = StepSlot(rows);
    if (slot < rows.size())
        rows[slot] = stepText;
    else
        rows.push_back(stepText);
    return slot;
}

std::optional<std::string> StepProblem(const std::string& row) {
    if (row.empty())
        return std::nullopt;

    // The wire outcome comes first. A text-only step such as "device#delay#5" is reported as
    // having no device form before its address is looked at.
    const WireForm wire = WireFormFromStepText(row);
    if (wire.status == WireForm::Status::Malformed)
        return "Malformed step (it needs address#action): the write reports \"Error in script!\" and skips it";

    const std::string action = Field(row, '#', 2);
    if (wire.status == WireForm::Status::EmptyAction)
        return "No action: sent as \"0\"";
    if (wire.status == WireForm::Status::NoWireForm) {
        return "The device has no form for \"" + action + "\": sent with an empty payload";
    }

    const std::string address = Field(row, '#', 1);
    // Only steps with a wire form get here, and their address must be literal IPv4 text.
    if (!IsIpv4Text(address))
        return "Incomplete step: \"" + address + "\" is not an IPv4 address";

    const std::string target = Field(row, '#', 3);
    if (action == "mute" || action == "unmute") {
        if (target == "all")
            return std::nullopt;
        // Any other target still yields a payload with no value, so it is flagged here.
        if (target != "ch")
            return "Incomplete step: " + action + " needs \"ch\" or \"all\", e.g. " + address + "#" + action +
                   "#ch#1 or " + address + "#" + action + "#all";
        if (!DecimalIn(Field(row, '#', 4), 1, kChannels))
            return "Incomplete step: the channel must be 1 to 8";
        return std::nullopt;
    }
    if (action == "presetload") {
        if (!DecimalIn(target, 1, kPresets))
            return "Incomplete step: the preset must be 1 to 200";
        return std::nullopt;
    }
    // The only other action with a wire form is "remote".
    if (target != "on" && target != "off")
        return "Incomplete step: remote needs \"on\" or \"off\", e.g. " + address + "#remote#on";
    return std::nullopt;
}

} // namespace vantor
