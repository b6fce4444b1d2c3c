/*
 * Turns a device record and chip information into the plain values the window shows, formats the
 * board temperature, folds the window's fields back into a record, and decides whether the port
 * field may be sent. The functions share no state: DeviceDisplayFor goes from record to display,
 * while ConfigFromWindow and AmpPortWritable go from the window's fields toward a write.
 */
#include "config/DeviceDisplay.h"

#include "config/ConfigFields.h"
#include "link/Protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantor {

DeviceDisplay DeviceDisplayFor(const DeviceConfig& config, const ChipInfo& chip) {
    DeviceDisplay display;
    display.deviceIp = config.deviceIp;
    display.netmask = config.netmask;
    display.info = {"Serial: " + chip.serial,     "Chipsatz: " + chip.chipset,  "CPU Clock: " + chip.cpuClock,
                    "Firmware: " + chip.firmware, "Hardware: " + chip.hardware, chip.internalName};
    display.ampIp = config.ampIp;
    display.ampPortText = std::to_string(config.ampPort);
    // The box is checked whenever the stored port equals 1234, even if that port was set by hand.
    display.defaultPort = config.ampPort == kDefaultAmpPort;
    if (config.loadingMode == kLoadingCodeScripting) {
        display.loading = {LoadingModeAction::Scripting, 0};
    } else {
        // A code the list lacks gives Leave with position -1, so the list keeps whatever selection
        // it had.
        const int position = LoadingModeIndex(config.loadingMode);
        display.loading = position < 0 ? LoadingModeDisplay{LoadingModeAction::Leave, -1}
                                       : LoadingModeDisplay{LoadingModeAction::Select, position};
    }
    display.temperatureText = TemperatureText(config.temperature);
    return display;
}

std::string TemperatureText(float degrees) {
    // Whatever the device sent, the label gets a number: no "nan", no 40 digits.
    const double shown = std::isfinite(degrees) ? static_cast<double>(degrees) : 0.0;
    // One decimal of the largest finite float is about 42 characters, so 64 never truncates.
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", shown);
    std::string number = text;
    // A small negative such as -0.04 prints as "-0.0" and is shown as "0.0".
    if (number == "-0.0")
        number = "0.0";
    return "Board Temp: " + number + "C";
}

DeviceConfig ConfigFromWindow(const WindowConfig& window, DeviceConfig record) {
    record.deviceIp = window.deviceIp;
    record.netmask = window.netmask;
    record.ampIp = window.ampIp;
    record.ampPort =
        window.defaultPortChecked ? kDefaultAmpPort : static_cast<int32_t>(NumberValue(window.ampPortText));
    if (window.scriptingChecked)
        record.loadingMode = kLoadingCodeScripting;
    else
        // -1 when no entry is chosen: a file keeps it unchosen, the write sends 255.
        record.loadingMode = window.loadingCode;
    return record;
}

bool AmpPortWritable(const WindowConfig& window) {
    if (window.defaultPortChecked)
        return true;
    // Digits only: "+80" or "80x" is no port the person typed into the field.
    const std::string& text = window.ampPortText;
    // Any port up to 65535 has at most five digits, so a longer text is refused before it is
    // converted. For example, "0" passes this test but fails the range check below.
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int64_t port = NumberValue(text);
    return port >= 1 && port <= kHighestAmpPort;
}

} // namespace vantor
