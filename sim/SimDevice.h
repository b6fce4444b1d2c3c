#pragma once
// The Vantor as the tool sees it: settings, chip information, load-to-preset table
// and six script slots, answering one received line at a time. No I/O and no threads,
// so tests can drive it directly; SimServer puts it on a pseudo-terminal.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::sim {

enum class Model { RK9, TB6 };

// Number of presets of a model: 9 for the RK9, 6 for the TB6.
int PresetCount(Model model);

// Faults that change what the device says (see SimServer for timing and line faults).
struct DeviceFaults {
    bool noCheck = false;     // never answer "/ss/check"
    bool refuseStep = false;  // every "VNSCR/W" answers "VNSCR/DEV/W ERROR"
    bool chipNoEnd = false;   // the chip block ends without "CHIPEND"
    bool garbage = false;     // every answer starts with a line of NUL and 8-bit bytes
    bool noScripting = false; // "/ss/scripting" answers "/SS/SCRIPTING/NO"
    // Queries never answered, by keyword in either letter case ("TEMP", "/ss/chip").
    std::vector<std::string> dropReplies;
    // The N-th "VNSCR/W" or "VNSCR/V" (counted together, from 1) is carried out but
    // its answer is lost; 0 for none.
    long silentStep = 0;
    // The N-th "VNSCR/W" (from 1) is answered ERROR and not stored; 0 for none.
    long refuseStepNumber = 0;
    // Writes of these settings (by keyword: "IP", "NET", "AMPIP", "AMPPORT",
    // "AMPLOADING") are taken in and forgotten; queries still answer the old value.
    std::vector<std::string> ignoreWrites;
};

constexpr int kScriptSlots = 6;
constexpr int kScriptSteps = 10;
constexpr int kMaxPresets = 9;

struct SimSettings {
    std::string deviceIp = "192.168.1.50";
    std::string netmask = "255.255.255.0";
    std::string ampIp = "192.168.1.60";
    int ampPort = 1234;
    int loadingMode = 15; // 255 none, 254 scripting
    double temperature = 41.5;
    // Chip set, CPU clock, firmware, hardware, internal name, serial number.
    std::array<std::string, 6> chip;
    std::array<int, kMaxPresets> loadToPreset{}; // entry p-1 for preset p
    // Stored wire payloads ("7 192.168.1.20 12 34 12"); "" is an empty step.
    std::array<std::array<std::string, kScriptSteps>, kScriptSlots> scripts;
};

class SimDevice {
public:
    explicit SimDevice(Model model = Model::RK9, DeviceFaults faults = {});

    // Reply lines for one received line (given without CR LF), each without its line
    // end; empty when the device stays quiet.
    std::vector<std::string> handle(std::string_view line);

    Model model() const { return model_; }
    SimSettings& settings() { return settings_; }
    const SimSettings& settings() const { return settings_; }
    DeviceFaults& faults() { return faults_; }

    // The garbage line that the garbage fault puts before each answer.
    static std::string GarbageLine();
    // Field 1 of a line, upper-cased: what the device selects a command by.
    static std::string Keyword(std::string_view line);

private:
    std::vector<std::string> scriptCommand(const std::string& keyword, std::string_view args);
    std::string stepReport(int slot, int position) const;

    Model model_;
    DeviceFaults faults_;
    SimSettings settings_;
    long stepCommands_ = 0; // "VNSCR/W" and "VNSCR/V" received, for the silent-step fault
    long stepWrites_ = 0;   // "VNSCR/W" received, for the refuse-step-number fault
};

} // namespace vantor::sim
