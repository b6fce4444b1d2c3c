#pragma once
// What the main thread and the workers share.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vantor {

// Connection state values.
enum : int64_t {
    kNotConnected = 0,
    kWaitingForDevice = 1,
    kDeviceReady = 2,
    kReceivingChip = 4,
    kScriptWriteReady = 10,
    kScriptWriteWaiting = 11,
    kScriptReadReady = 12,
    kScriptReadWaiting = 13,
    kScriptDeletePending = 15,
};

struct DeviceConfig {
    uint32_t deviceIp = 0;
    uint32_t netmask = 0;
    uint32_t ampIp = 0;
    int32_t ampPort = 0;
    int32_t loadingMode = 0;
    float temperature = 0.0f;
};

struct ChipInfo {
    std::string chipset, cpuClock, firmware, hardware, internalName, serial;
};

using LoadToPresetTable = std::array<uint8_t, 9>; // entry i is preset i + 1

class DeviceState {
public:
    std::atomic<int64_t> connectionState{kNotConnected};
    std::atomic<bool> connected{false};          // the link port is open
    std::atomic<int64_t> scriptingActive{0};
    std::atomic<int64_t> progressCloseRequest{0};
    std::atomic<int> serviceLevel{0};
    std::atomic<int64_t> loggingSwitch{0};
    std::atomic<bool> serviceKeysArmed{false};

    DeviceConfig config() const;
    void setConfig(const DeviceConfig& config);
    template <class F> void updateConfig(F&& change) {
        std::lock_guard lock(mutex_);
        change(config_);
    }
    ChipInfo chip() const;
    void setChip(const ChipInfo& chip);
    LoadToPresetTable loadToPreset() const;
    void setLoadToPreset(int preset, uint8_t value); // preset 1 to 9
    void clearConfigAndPresets();

private:
    mutable std::mutex mutex_; // protects config_, chip_ and presets_; held only while copying
    DeviceConfig config_;
    ChipInfo chip_;
    LoadToPresetTable presets_{};
};

} // namespace vantor
