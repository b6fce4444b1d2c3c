#pragma once
// What a write would change on a device: the configuration read from it against the one
// about to be sent, field by field, in the words of the main window's Main tab.

#include "app/DeviceState.h"
#include "config/ConfigFields.h"

#include <optional>
#include <string>
#include <vector>

namespace vantor {

struct FieldChange {
    ConfigField field;
    int32_t before;
    int32_t after;
};

// The stored fields whose values differ, in the order they are written. Loading codes
// are compared as the device reports them: every code below 1 is its "no sequence" 255.
std::vector<FieldChange> ConfigChanges(const DeviceConfig& before, const DeviceConfig& after);

// The field's name on the Main tab: "Vantor IP", "AMP PORT", "Loading Handling".
std::string FieldLabel(ConfigField field);

// A value as the Main tab shows it: dotted address, decimal port, the loading mode's
// entry in its list ("Scripting actived" for the scripts' code).
std::string FieldValueText(ConfigField field, int32_t value);

// "Vantor IP: 192.168.1.10 -> 172.16.5.9"; a loading mode's names in quotes:
// 'Loading Handling: "(0x00) - no Loading" -> "(0x0E) - Mute_All_Channels -> Load_Preset"'
std::string ChangeLine(const FieldChange& change);

// The lines the write question adds below its text: one per change; a line saying that
// nothing changes; or, with nothing read from the device, that its values are unknown.
std::vector<std::string> WriteQuestionLines(const std::optional<DeviceConfig>& onDevice, const DeviceConfig& toWrite);

} // namespace vantor
