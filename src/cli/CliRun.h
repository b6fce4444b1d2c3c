#pragma once
// Runs one command on one port, or on many ports at once.

#include "app/DeviceState.h"
#include "cli/CliOptions.h"
#include "cli/Outcome.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantor {

// What the files on the command line hold, read once before any port is opened.
struct CliInput {
    DeviceConfig config;           // write
    std::vector<std::string> rows; // script write
};

// Reads and checks the command's file; a refusal names the file and the reason.
std::variant<CliInput, std::string> LoadCliInput(const CliOptions& options);

struct DeviceResult {
    std::string port;
    std::string device; // the device a link points to (ports only)
    Outcome outcome;
    bool answered = false; // the handshake succeeded
    std::optional<ChipInfo> chip;
    std::optional<DeviceConfig> config;
    LoadToPresetTable presets{};
    std::optional<std::vector<std::string>> steps;
    std::string savedTo; // the file written by -o
    int64_t elapsedMs = 0;
};

using ProgressFn = std::function<void(const std::string&)>;

// The command of `options` on `port`.
DeviceResult RunOnPort(const CliOptions& options, const CliInput& input, const std::string& port,
                       const ProgressFn& progress);

// RunOnPort on every port, each on a thread of its own; results in the order of
// `ports`. `progress` gets the port's index.
std::vector<DeviceResult> RunOnPorts(const CliOptions& options, const CliInput& input,
                                     const std::vector<std::string>& ports,
                                     const std::function<void(std::size_t, const std::string&)>& progress);

} // namespace vantor
