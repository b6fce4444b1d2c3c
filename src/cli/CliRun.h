#pragma once
// Runs one command on one port, or on many ports at once.

#include "app/DeviceState.h"
#include "cli/CliOptions.h"
#include "hall/Outcome.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantor {

// What the files on the command line hold, read once before any port is opened.
struct CliInput {
    DeviceConfig config;           // write, check
    std::string serial;            // check: the file's DeviceSerial
    std::vector<std::string> rows; // script write
};

// Reads and checks the command's file; a refusal names the file and the reason.
std::variant<CliInput, std::string> LoadCliInput(const CliOptions& options);

struct DeviceResult {
    std::string port;
    std::string device; // the device a link points to
    Outcome outcome;
    Failure cause = Failure::None; // with Restored or HalfProgrammed: why the change failed
    bool answered = false;         // the handshake succeeded
    std::optional<ChipInfo> chip;
    std::optional<DeviceConfig> config;
    std::optional<LoadToPresetTable> presets;
    std::optional<std::vector<std::string>> steps;
    std::string savedTo;        // the file written by -o
    std::string backup;         // the file that keeps what the device held before the change
    bool alreadyHeld = false;   // the read before the change found it made already: nothing was sent
    std::string historyProblem; // why the change is missing from the device's history; "" when recorded
    int64_t elapsedMs = 0;
};

using ProgressFn = std::function<void(const std::string&)>;

// The command of `options` on `port`. `stop` says whether the run was asked to stop
// (SIGINT, SIGTERM); a change under way is then finished or undone.
DeviceResult RunOnPort(const CliOptions& options, const CliInput& input, const std::string& port,
                       const ProgressFn& progress, const std::function<bool()>& stop = {});

// RunOnPort on every port, each on a thread of its own; results in the order of
// `ports`. `progress` gets the port's index.
std::vector<DeviceResult> RunOnPorts(const CliOptions& options, const CliInput& input,
                                     const std::vector<std::string>& ports,
                                     const std::function<void(std::size_t, const std::string&)>& progress,
                                     const std::function<bool()>& stop = {});

// The -o files of read and script read, once every device has been read: a name
// that two devices would share is refused for both, before either is written.
// `standardOutput` takes the file's bytes for "-o -". Notes ("saved ...") go to `notes`.
void SaveOutputs(const CliOptions& options, std::vector<DeviceResult>& results,
                 const std::function<void(const std::string&)>& standardOutput);

// How a device was left, in one sentence: "written and verified", "restored the
// previous configuration from FILE", ...
std::string HowLeft(const CliOptions& options, const DeviceResult& result);

} // namespace vantor
