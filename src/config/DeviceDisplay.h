#pragma once
// What the main window shows of the device record and chip information, and what it
// holds for a write, as plain values: the rules live here, the window only shows.

#include "app/DeviceState.h"

#include <cstdint>
#include <string>

namespace vantor {

// The device information labels, prefixes included.
struct DeviceInfoTexts {
    std::string serial, chipset, cpuClock, firmware, hardware, internalName;
};

// What the loading-mode list and the scripting box do for a record's loading code.
enum class LoadingModeAction {
    Select,    // select `position`, enable the list, uncheck the scripting box
    Leave,     // the code has no entry: keep the selection, enable the list, uncheck
               // the scripting box
    Scripting, // select `position` (0), disable the list, check the scripting box
};

struct LoadingModeDisplay {
    LoadingModeAction action = LoadingModeAction::Leave;
    int position = -1;
};

struct DeviceDisplay {
    uint32_t deviceIp = 0;
    uint32_t netmask = 0;
    DeviceInfoTexts info;
    uint32_t ampIp = 0;
    std::string ampPortText;
    bool defaultPort = false; // checks "AMP default port" and hides the port row
    LoadingModeDisplay loading;
    std::string temperatureText;
};

// The amplifier port every device ships with, and the highest there is.
inline constexpr int32_t kDefaultAmpPort = 1234;
inline constexpr int32_t kHighestAmpPort = 65535;

DeviceDisplay DeviceDisplayFor(const DeviceConfig& config, const ChipInfo& chip);

// "Board Temp: " + degrees rounded to one decimal + "C".
std::string TemperatureText(float degrees);

// The window's configuration fields as they stand.
struct WindowConfig {
    uint32_t deviceIp = 0; // a blank address field reads 0
    uint32_t netmask = 0;
    uint32_t ampIp = 0;
    std::string ampPortText;
    bool defaultPortChecked = false;
    int loadingCode = -1; // the code of the selected loading-mode entry, -1 when none
    bool scriptingChecked = false;
};

// `record` with the window's values in place of its five stored fields; the
// temperature is kept. A checked default-port box gives the default port (the field it
// hides starts out empty, and a write must not set the device's port to 0). Scripting gives the scripting code whatever
// entry is selected; no entry selected reads as code 0, which the device is sent as "no sequence".
DeviceConfig ConfigFromWindow(const WindowConfig& window, DeviceConfig record);

// True when the window's port is one a write may send: the default port, or a field
// that holds a port from 1 to 65535 (a read of a silent device shows 0, a file may
// hold anything).
bool AmpPortWritable(const WindowConfig& window);

} // namespace vantor
