#pragma once
// What plan, apply and check say to people about a hall, and the engine's options and
// a check's record filled from vantor-cli's own.

#include "cli/CliOptions.h"
#include "cli/CliRun.h"
#include "hall/HallApply.h"
#include "hall/HallOptions.h"

#include <string>
#include <vector>

namespace vantor {

// What the hall engine needs of the command line.
HallOptions HallOptionsFrom(const CliOptions& options);

// Per device a header line (port, serial, row) and its changes or its result, then a
// summary line.
std::string HallHumanReport(const CliOptions& options, const HallRun& run);

// The last line of a stopped run: "interrupted by SIGINT: 2 of 8 devices had finished
// before it; the others: stopped, as it was 6".
std::string HallStopLine(const HallRun& run, const std::string& stoppedBy);

// A check's results as the devices of a record: before is what the device holds, after
// what the file asks.
std::vector<HallDevice> CheckRecord(const CliInput& input, const std::vector<DeviceResult>& results);

} // namespace vantor
