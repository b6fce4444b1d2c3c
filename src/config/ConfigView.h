#pragma once
// The main window's configuration fields as the transfers reach them. The Qt window
// implements it; tests record the calls.

#include "config/DeviceDisplay.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantor {

class ConfigView {
public:
    virtual ~ConfigView() = default;

    // Any thread; shown in the order called.
    virtual void showDeviceAddresses(uint32_t deviceIp, uint32_t netmask) = 0;
    virtual void showDeviceInfo(const DeviceInfoTexts& info) = 0;
    // The amplifier address, the port text, and the default-port box with the port row
    // hidden when it is checked.
    virtual void showAmplifier(uint32_t ampIp, const std::string& portText, bool defaultPort) = 0;
    virtual void showLoadingMode(const LoadingModeDisplay& loading) = 0;
    virtual void showTemperature(const std::string& text) = 0;

    // Main thread: the fields as they stand.
    virtual WindowConfig readWindow() = 0;

    // Any thread, in order with the shows: the fields now match the device. `written`
    // is what a write the device confirmed took from the fields; without it, the
    // fields as they stand once the calls before this one are shown (after a read).
    virtual void markFieldsAsOnDevice(std::optional<WindowConfig> written = std::nullopt) = 0;
    // Main thread: the fields at the last mark; before any, the fields the window
    // opened with.
    virtual WindowConfig fieldsAsOnDevice() = 0;
};

} // namespace vantor
