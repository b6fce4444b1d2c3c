#pragma once
// What a run prints: the results for people, a summary table, or JSON.

#include "cli/CliOptions.h"
#include "cli/CliRun.h"

#include <string>
#include <vector>

namespace vantor {

// Standard output for people: each device's data (configuration, steps, saved file)
// and, with --all or for ports, the table of every device.
std::string HumanReport(const CliOptions& options, const std::vector<DeviceResult>& results);

// The lines for standard error: one per failed device.
std::string FailureLines(const std::vector<DeviceResult>& results);

// The whole run as one JSON object.
std::string JsonReport(const CliOptions& options, const std::vector<DeviceResult>& results);

// `text` as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

} // namespace vantor
