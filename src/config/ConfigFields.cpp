#include "config/ConfigFields.h"

#include "link/Protocol.h"

namespace vantor {

const std::array<ConfigFieldInfo, 5>& ConfigFields() {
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
    static constexpr std::array<LoadingModeEntry, 5> kModes{{
        {0, "(0x00)", 0},
        {1, "(0x0F) - Mute_All_Channels -> Load_Preset -> Unmute_All_Channels", 15},
        {2, "(0x0E) - Mute_All_Channels -> Load_Preset", 14},
        {3, "(0x10) - Mute_All_Channels -> Remote_On -> Load_Preset -> Unmute_All_Channels", 16},
        {4, "(0x11) - Mute_All_Channels -> Remote_On -> Load_Preset", 17},
    }};
    return kModes;
}

int LoadingModeIndex(int32_t code) {
    for (const LoadingModeEntry& mode : LoadingModes())
        if (mode.code == code)
            return mode.position;
    return -1;
}

std::string LoadingCommand(int32_t code, bool scriptingConfirmed) {
    // The code test comes first: with "(0x00)" selected the device is told "no
    // sequence" even while scripting is confirmed.
    if (code < 1)
        return "AMPLOADING " + std::to_string(kLoadingCodeNone);
    if (scriptingConfirmed)
        return "AMPLOADING " + std::to_string(kLoadingCodeScripting);
    return "AMPLOADING " + std::to_string(code);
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
    std::vector<std::string> commands{""};
    for (const ConfigFieldInfo& info : ConfigFields()) {
        const int32_t value = FieldValue(config, info.field);
        if (info.field == ConfigField::LoadingMode)
            commands.push_back(LoadingCommand(value, scriptingConfirmed));
        else if (info.kind == FieldKind::Ipv4)
            commands.push_back(std::string(info.writePrefix) + Ipv4Text(static_cast<uint32_t>(value)));
        else
            commands.push_back(std::string(info.writePrefix) + std::to_string(value));
    }
    return commands;
}

} // namespace vantor
