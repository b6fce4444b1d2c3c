#pragma once
// The program settings: the ten keys of the settings file, their defaults, and the
// one table that reads and writes them.

#include "link/SerialParams.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace vantor {

class SettingsFile;

inline constexpr const char* kProgramTitle = "Brekka Config Vantor";
inline constexpr const char* kProgramVersion = "B0.9";
inline constexpr const char* kSettingsFileName = "brk-cfgvnt.cnf";

struct ProgramSettings {
    int64_t firststart = 1;
    SerialParams serial; // serialport, serialbaud, serialparity, serialdatabits, serialstopbits, serialhandshake
    uint8_t directconnect = 1;
    uint8_t directrefresh = 0;
    uint8_t likefwupd = 0;
};

enum class SettingKey {
    FirstStart,
    SerialPort,
    SerialBaud,
    SerialParity,
    SerialDataBits,
    SerialStopBits,
    SerialHandshake,
    DirectConnect,
    DirectRefresh,
    LikeFwUpd,
};

// Every key in the order a fresh settings file holds them.
std::span<const SettingKey> AllSettingKeys();
// The eight keys the serial settings window saves, in its order.
std::span<const SettingKey> SerialWindowKeys();

// The key's name in the file ("serialbaud").
const char* SettingName(SettingKey key);
// Reads one key into `settings`; a missing key keeps the value `settings` holds.
void ReadSetting(const SettingsFile& file, SettingKey key, ProgramSettings& settings);
// Writes one key's value from `settings` (in place when the file has it).
void WriteSetting(SettingsFile& file, SettingKey key, const ProgramSettings& settings);

// The settings in memory. The log header reads them from any thread, so they are held
// under a lock and copied whole.
class SettingsStore {
public:
    ProgramSettings get() const;
    void set(const ProgramSettings& settings);

    // Main thread only: the ports the start-up search found (never cleared), the
    // port that the next connect uses, the settings file, and the working folder that
    // holds it (and the log files and backups).
    std::vector<std::string> detectedPorts;
    std::string currentPort;
    std::string filePath = kSettingsFileName;
    std::string folder = ".";
    // The store of the device histories shared with vantor-cli (DefaultDevicesRoot); ""
    // keeps the backups in backups/ of the working folder, with no history.
    std::string devicesRoot;

private:
    mutable std::mutex mutex_; // protects settings_
    ProgramSettings settings_;
};

} // namespace vantor
