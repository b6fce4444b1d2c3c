#pragma once
// Main-window commands that need no window of their own (main thread).

#include "app/Context.h"

namespace vantor {

// Event ids shared by the menu items and the keyboard shortcuts.
enum class CommandId : int {
    SaveConfig = 0,
    LoadConfig = 1,
    Settings = 2,
    Exit = 3,
    Refresh = 4,
    Restart = 5,
    FirmwareUpdate = 6,
    About = 7,
    ArmServiceKeys = 8,   // Ctrl+F9
    ExtendedView = 9,     // F11
    FullServiceView = 10, // Shift+F10
    DeviceHistory = 11,   // F6
    Devices = 12,         // F7
};

// Ctrl+F9 arms the service keys; F11 and Shift+F10 change the service level.
void HandleServiceShortcut(Context& ctx, CommandId id);
// "Device restart": asks, then sends "RESET".
void RequestDeviceRestart(Context& ctx);
// "Device Firmware Update": asks, then a worker reports "Not supported!".
void RequestFirmwareUpdate(Context& ctx);

} // namespace vantor
