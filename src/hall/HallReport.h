#pragma once
// What plan, apply and check keep about a hall: the JSON, and the record kept with
// --report (one row per device, as CSV or JSON, or the handover page).

#include "hall/HallApply.h"
#include "hall/HallOptions.h"

#include <string>
#include <vector>

namespace vantor {

// The run as one JSON object: command, inventory, ok, stopped, problems, devices.
std::string HallJsonReport(const HallOptions& options, const HallRun& run, const std::string& stoppedBy);

// The record as CSV: a header row, then serial, port, line, result, each field before
// and after, the slots changed, the backups, the time and the message.
std::string HallCsvReport(const std::vector<HallDevice>& devices);

// Whether `device` ended in a failure: a result other than "unchanged", "changes",
// "programmed", "no-row", "not-found" and "matches".
bool Failed(const HallDevice& device);

// The exit status of a plan or apply that was not stopped.
int HallExitStatus(const HallOptions& options, const HallRun& run);

// Why the record cannot go to options.reportFile, said before any port is opened: it
// would replace one of the run's own files (compared by what the names lead to), or its
// folder is missing or not the user's to write in. "" when it can.
std::string ReportRefusal(const HallOptions& options);

// Writes the record to options.reportFile, in the format its name ends in; "" or why
// it could not be written.
std::string SaveRecord(const HallOptions& options, const HallRun& run, const std::string& stoppedBy);

} // namespace vantor
