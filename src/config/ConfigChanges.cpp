/*
 * Compares two device configurations field by field and turns each difference into a labelled "old
 * -> new" line for the question asked before a write. Comparable treats every loading code below 1
 * as the none code, so such codes never count as a change. FieldValueText renders addresses in
 * dotted form, ports as numbers, and loading codes as mode names, falling back to a hex byte when
 * no name fits.
 */
#include "config/ConfigChanges.h"

#include "link/Protocol.h"

#include <cstdio>

namespace vantor {

namespace {

int32_t Comparable(ConfigField field, int32_t value) {
    if (field == ConfigField::LoadingMode && value < 1)
        return kLoadingCodeNone;
    return value;
}

} // namespace

// Walks ConfigFields in its own order, so the changes come out in that order. Values that are
// equal after Comparable are skipped.
std::vector<FieldChange> ConfigChanges(const DeviceConfig& before, const DeviceConfig& after) {
    std::vector<FieldChange> changes;
    for (const ConfigFieldInfo& info : ConfigFields()) {
        const int32_t was = Comparable(info.field, FieldValue(before, info.field));
        const int32_t will = Comparable(info.field, FieldValue(after, info.field));
        if (was != will)
            changes.push_back({info.field, was, will});
    }
    return changes;
}

std::string FieldLabel(ConfigField field) {
    switch (field) {
    case ConfigField::DeviceIp:
        return "Vantor IP";
    case ConfigField::Netmask:
        return "Vantor Netmask";
    case ConfigField::AmpIp:
        return "AMP IP";
    case ConfigField::AmpPort:
        return "AMP PORT";
    case ConfigField::LoadingMode:
        return "Loading Handling";
    }
    return {};
}

std::string FieldValueText(ConfigField field, int32_t value) {
    switch (field) {
    case ConfigField::DeviceIp:
    case ConfigField::Netmask:
    case ConfigField::AmpIp:
        return Ipv4Text(static_cast<uint32_t>(value));
    case ConfigField::AmpPort:
        return std::to_string(value);
    case ConfigField::LoadingMode:
        break;
    }
    if (value == kLoadingCodeScripting)
        return "Scripting actived";
    // A code that counts as none is looked up as 0, so all such codes show the same text. A code
    // found neither way shows only its low byte in hex: 300 would give "(0x2C)".
    const int position = LoadingModeIndex(Comparable(ConfigField::LoadingMode, value) == kLoadingCodeNone ? 0 : value);
    if (position >= 0)
        return std::string(LoadingModes()[static_cast<std::size_t>(position)].text);
    char code[16];
    std::snprintf(code, sizeof code, "(0x%02X)", static_cast<unsigned>(value) & 0xFFu);
    return code;
}

std::string ChangeLine(const FieldChange& change) {
    // The loading modes' names hold "->" themselves: quoted, the old and the new name
    // cannot run into each other.
    const auto shown = [&](int32_t value) {
        const std::string text = FieldValueText(change.field, value);
        return change.field == ConfigField::LoadingMode ? "\"" + text + "\"" : text;
    };
    return FieldLabel(change.field) + ": " + shown(change.before) + " -> " + shown(change.after);
}

std::vector<std::string> WriteQuestionLines(const std::optional<DeviceConfig>& onDevice, const DeviceConfig& toWrite) {
    // Without a read of the device there is nothing to compare with, so a single hint line is
    // returned.
    if (!onDevice)
        return {"The device's present values were not read (F5 reads them)."};
    std::vector<std::string> lines;
    for (const FieldChange& change : ConfigChanges(*onDevice, toWrite))
        lines.push_back(ChangeLine(change));
    // An empty list gets one sentence, so the question always has at least one line.
    if (lines.empty())
        lines.push_back("The device already holds these values.");
    return lines;
}

} // namespace vantor
