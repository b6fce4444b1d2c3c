#pragma once
// vantor-cli's side of the device history: a line for every change it made or tried, and
// `vantor-cli history [SERIAL]`.

#include "cli/CliOptions.h"
#include "cli/CliRun.h"
#include "hall/DeviceSession.h"

#include <optional>
#include <string>

namespace vantor {

// What the device held before the change, as far as it was read.
struct ChangeBefore {
    std::optional<DeviceConfig> config;
    std::optional<ScriptSlots> slots;
};

// Appends the line of the change `result` ended with to its device's history in the
// shared store (also with --backup-dir, which moves only the backups): "" or why the
// line could not be kept.
std::string RecordCliChange(const CliOptions& options, const CliInput& input, const DeviceResult& result,
                            const ChangeBefore& before);

// `vantor-cli history [SERIAL]`: the writes of one device, or of every device in the
// store, newest first, as text or (with --json) as one JSON object. Returns the exit
// status; the text goes to `out`, a refusal to `err`.
int RunHistoryCommand(const CliOptions& options, std::string& out, std::string& err);

} // namespace vantor
