#pragma once
// What a run prints: the results for people, a summary table, or JSON.

#include "cli/CliOptions.h"
#include "cli/CliRun.h"

#include <optional>
#include <string>
#include <vector>

namespace vantor {

// Standard output for people and pipes: each device's data (configuration, steps)
// unless it went to a file and, with --all or for ports, the table of every device.
// `stoppedBy` names the signal that stopped the run ("SIGINT"), "" when none did.
std::string HumanReport(const CliOptions& options, const std::vector<DeviceResult>& results,
                        const std::string& stoppedBy = "");

// The notes for standard error, one line per device that has something to say: a
// failure and how the device was left, a saved file, a change of a single device;
// with `everyDevice` (after SIGINT or SIGTERM) every device.
std::string NoteLines(const CliOptions& options, const std::vector<DeviceResult>& results, bool everyDevice);

// The whole run as one JSON object; every device has the same keys. Its "ok" is true
// exactly when the exit status is 0.
std::string JsonReport(const CliOptions& options, const std::vector<DeviceResult>& results,
                       const std::string& stoppedBy = "");

// What a stop did to the run, for standard error: "interrupted by SIGINT: 2 of 8
// devices had finished before it; the others: restored 6".
std::string StopLine(const std::vector<DeviceResult>& results, const std::string& stoppedBy);

// The JSON of a run that stopped before any device: a wrong command line ("usage"),
// a refused input file ("bad-input"), no port found ("no-device").
std::string JsonRefusal(const std::optional<CliOptions>& options, const std::string& result,
                        const std::string& message);

} // namespace vantor
