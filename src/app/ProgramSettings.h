#pragma once
#include "link/SerialParams.h"

#include <cstdint>
#include <string>

namespace vantor {

inline constexpr const char* kProgramTitle = "Brekka Config Vantor";
inline constexpr const char* kProgramVersion = "B0.9";
inline constexpr const char* kSettingsFileName = "brk-cfgvnt.cnf";

// The program settings: the ten keys of the settings file and their defaults.
struct ProgramSettings {
    int64_t firststart = 1;
    SerialParams serial; // serialport, serialbaud, serialparity, serialdatabits, serialstopbits, serialhandshake
    uint8_t directconnect = 1;
    uint8_t directrefresh = 0;
    uint8_t likefwupd = 0;
};

} // namespace vantor
