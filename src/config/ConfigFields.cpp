/*
 * Holds the one table of the five stored fields and the table of loading modes, and builds every
 * read, write, check and text routine on them. FieldValue and SetFieldValue carry any field as a
 * signed 32-bit value, so callers loop over ConfigFields instead of naming members. Anything that
 * sends a loading code goes through LoadingCodeSent, so a stored code below 1 or a confirmed
 * scripting state changes what the device receives.
 */
#include "config/ConfigFields.h"

#include "link/Protocol.h"

namespace vantor {

const std::array<ConfigFieldInfo, 5>& ConfigFields() {
    // The order of these rows is the order of queries, write commands, file lines and check
    // results; reordering them changes all four.
    static constexpr std::array<ConfigFieldInfo, 5> kFields{{
        {ConfigField::DeviceIp, "IP", "MY", "IP ", "DeviceIP", FieldKind::Ipv4},
        {ConfigField::Netmask, "NET", "NETMASK:", "NET ", "DeviceNET", FieldKind::Ipv4},
        {ConfigField::AmpIp, "AMPIP", "AMPIP:", "AMPIP ", "AMPIP", FieldKind::Ipv4},
        {ConfigField::AmpPort, "AMPPORT", "AMPPORT:", "AMPPORT ", "AMPPORT", FieldKind::Integer},
        {ConfigField::LoadingMode, "AMPLOADING", "AMPLOADING:", "AMPLOADING ", "AMPLOADING", FieldKind::Integer},
    }};
    return kFields;
}

int32_t FieldValue(const DeviceConfig& config, ConfigField field) {
    switch (field) {
    case ConfigField::DeviceIp:
        return static_cast<int32_t>(config.deviceIp);
    case ConfigField::Netmask:
        return static_cast<int32_t>(config.netmask);
    case ConfigField::AmpIp:
        return static_cast<int32_t>(config.ampIp);
    case ConfigField::AmpPort:
        return config.ampPort;
    case ConfigField::LoadingMode:
        return config.loadingMode;
    }
    return 0;
}

void SetFieldValue(DeviceConfig& config, ConfigField field, int32_t value) {
    switch (field) {
    case ConfigField::DeviceIp:
        config.deviceIp = static_cast<uint32_t>(value);
        break;
    case ConfigField::Netmask:
        config.netmask = static_cast<uint32_t>(value);
        break;
    case ConfigField::AmpIp:
        config.ampIp = static_cast<uint32_t>(value);
        break;
    case ConfigField::AmpPort:
        config.ampPort = value;
        break;
    case ConfigField::LoadingMode:
        config.loadingMode = value;
        break;
    }
}

const std::array<LoadingModeEntry, 5>& LoadingModes() {
    // Each position equals the row's index; the codes are not ascending (15 comes before 14).
    static constexpr std::array<LoadingModeEntry, 5> kModes{{
        {0, "(0x00)", 0},
        {1, "(0x0F) - Mute_All_Channels -> Load_Preset -> Unmute_All_Channels", 15},
        {2, "(0x0E) - Mute_All_Channels -> Load_Preset", 14},
        {3, "(0x10) - Mute_All_Channels -> Remote_On -> Load_Preset -> Unmute_All_Channels", 16},
        {4, "(0x11) - Mute_All_Channels -> Remote_On -> Load_Preset", 17},
    }};
    return kModes;
}

// Searches by code, not by position: code 14 gives 2 and 0 gives 0, while 254 and 255, the
// scripting and "no sequence" codes, give -1.
int LoadingModeIndex(int32_t code) {
    for (const LoadingModeEntry& mode : LoadingModes())
        if (mode.code == code)
            return mode.position;
    return -1;
}

int32_t LoadingCodeSent(int32_t code, bool scriptingConfirmed) {
    // The code test comes first: with "(0x00)" selected the device is told "no
    // sequence" even while scripting is confirmed.
    if (code < 1)
        return kLoadingCodeNone;
    // Examples: 0 or -1 gives 255 either way; 14 gives 254 with scripting confirmed and 14
    // without; a stored 255 is not below 1 and passes through as itself.
    if (scriptingConfirmed)
        return kLoadingCodeScripting;
    return code;
}

std::string LoadingCommand(int32_t code, bool scriptingConfirmed) {
    return "AMPLOADING " + std::to_string(LoadingCodeSent(code, scriptingConfirmed));
}

uint32_t ReplyBit(ConfigField field) {
    switch (field) {
    case ConfigField::DeviceIp:
        return static_cast<uint32_t>(ReadReply::DeviceIp);
    case ConfigField::Netmask:
        return static_cast<uint32_t>(ReadReply::Netmask);
    case ConfigField::AmpIp:
        return static_cast<uint32_t>(ReadReply::AmpIp);
    case ConfigField::AmpPort:
        return static_cast<uint32_t>(ReadReply::AmpPort);
    case ConfigField::LoadingMode:
        return static_cast<uint32_t>(ReadReply::LoadingMode);
    }
    return 0;
}

// A seen value of 0 gives all seven queries; a field whose ReplyBit is set is left out.
std::vector<std::string> UnansweredReadQueries(uint32_t seen) {
    std::vector<std::string> missing;
    for (const ConfigFieldInfo& info : ConfigFields())
        if ((seen & ReplyBit(info.field)) == 0)
            missing.emplace_back(info.readCommand);
    if ((seen & static_cast<uint32_t>(ReadReply::Temperature)) == 0)
        missing.emplace_back("TEMP");
    if ((seen & static_cast<uint32_t>(ReadReply::ChipEnd)) == 0)
        missing.emplace_back("/ss/chip");
    return missing;
}

std::string FieldText(const DeviceConfig& config, const ConfigFieldInfo& info) {
    const int32_t value = FieldValue(config, info.field);
    // An address goes back to its unsigned bit pattern before Ipv4Text, so a negative stored value
    // still prints as four octets.
    return info.kind == FieldKind::Ipv4 ? Ipv4Text(static_cast<uint32_t>(value)) : std::to_string(value);
}

WriteCheck CheckWrittenConfig(const DeviceConfig& sent, const DeviceConfig& device, uint32_t answered) {
    WriteCheck check;
    for (const ConfigFieldInfo& info : ConfigFields()) {
        const std::string name(info.readCommand);
        // A field without an answer is listed only as unanswered and is not compared. Values
        // compare as signed 32-bit numbers, so `sent` must carry the loading code LoadingCodeSent
        // gave, such as 255 for a stored 0.
        if ((answered & ReplyBit(info.field)) == 0)
            check.unanswered.push_back(name);
        else if (FieldValue(sent, info.field) != FieldValue(device, info.field))
            check.differences.push_back(name + " is " + FieldText(device, info) + " on the device; " +
                                        FieldText(sent, info) + " was written");
    }
    return check;
}

std::vector<std::string> ConfigReadCommands() {
    // The empty line wakes the device and clears whatever half line it holds.
    std::vector<std::string> commands{""};
    for (const ConfigFieldInfo& info : ConfigFields())
        commands.emplace_back(info.readCommand);
    commands.emplace_back("TEMP");
    commands.emplace_back("LOADTOPRESET");
    commands.emplace_back("/ss/chip");
    return commands;
}

std::vector<std::string> ConfigWriteCommands(const DeviceConfig& config, bool scriptingConfirmed) {
    // After the empty line each field is its prefix plus FieldText, as "AMPPORT 5020" or "IP "
    // with dotted text; the loading mode goes through LoadingCommand instead, so a stored 0 is
    // sent as "AMPLOADING 255".
    std::vector<std::string> commands{""};
    for (const ConfigFieldInfo& info : ConfigFields()) {
        if (info.field == ConfigField::LoadingMode)
            commands.push_back(LoadingCommand(config.loadingMode, scriptingConfirmed));
        else
            commands.push_back(std::string(info.writePrefix) + FieldText(config, info));
    }
    return commands;
}

} // namespace vantor
