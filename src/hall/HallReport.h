#pragma once
// What plan, apply and check say about a hall: the lines for people, the JSON, and the
// record kept with --report (one row per device, as CSV or JSON).

#include "cli/CliOptions.h"
#include "cli/CliRun.h"
#include "hall/HallApply.h"

#include <string>
#include <vector>

namespace vantor {

// Per device a header line (port, serial, row) and its changes or its result, then a
// summary line.
std::string HallHumanReport(const CliOptions& options, const HallRun& run);

// The run as one JSON object: command, inventory, ok, stopped, problems, devices.
std::string HallJsonReport(const CliOptions& options, const HallRun& run, const std::string& stoppedBy);

// The record as CSV: a header row, then serial, port, line, result, each field before
// and after, the slots changed, the backups, the time and the message.
std::string HallCsvReport(const std::vector<HallDevice>& devices);

// The last line of a stopped run: "interrupted by SIGINT: 2 of 8 devices had finished
// before it; the others: stopped, as it was 6".
std::string HallStopLine(const HallRun& run, const std::string& stoppedBy);

// The exit status of a plan or apply that was not stopped.
int HallExitStatus(const CliOptions& options, const HallRun& run);

// A check's results as the devices of a record: before is what the device holds, after
// what the file asks.
std::vector<HallDevice> CheckRecord(const CliInput& input, const std::vector<DeviceResult>& results);

// Why the record cannot go to options.reportFile, said before any port is opened: it
// would replace one of the run's own files (compared by what the names lead to), or its
// folder is missing or not the user's to write in. "" when it can.
std::string ReportRefusal(const CliOptions& options);

// Writes the record to options.reportFile, in the format its name ends in; "" or why
// it could not be written.
std::string SaveRecord(const CliOptions& options, const HallRun& run, const std::string& stoppedBy);

} // namespace vantor
