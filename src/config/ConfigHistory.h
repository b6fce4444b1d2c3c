#pragma once
// The configuration in the device history: the five fields of a write as a history line
// keeps them, back as a configuration, and an entry in words for the history window.

#include "app/DeviceHistory.h"
#include "app/DeviceState.h"

#include <optional>
#include <string>
#include <vector>

namespace vantor {

// The five fields by their file keys, each value as the device is sent it; `before`
// unknown when nothing was read from the device first.
std::vector<HistoryField> ConfigHistoryFields(const std::optional<DeviceConfig>& before, const DeviceConfig& after);

// The configuration the fields held before (or after) the write; nullopt when a field
// is missing or its value unknown.
std::optional<DeviceConfig> ConfigFromHistory(const std::vector<HistoryField>& fields, bool after);

// One line for the list of writes: the time to the second, the program and what the
// write changed, then how it ended: "2026-12-13 15:28:01  vantor-cli write  AMPPORT
// 1234 -> 5020, DeviceIP 192.168.1.50 -> 10.0.0.7  verified". A write that was undone
// says so.
std::string HistoryListLine(const HistoryEntry& entry);

// The recorded time in full, its time zone too: "2026-12-13 15:28:01.123 UTC+01:00".
std::string HistoryTimeText(const std::string& time);

// The entry in words, one line a value, each field before and after beside what the
// device held at its last read in this connection (`lastRead`; for a script, the slot's
// steps as last seen), a change and a difference marked in the text itself; then how it
// ended, when and by whom, the device and port, and last the backup's file.
std::vector<std::string> HistoryDetailLines(const HistoryEntry& entry, const std::optional<DeviceConfig>& lastRead,
                                            const std::optional<std::vector<std::string>>& lastSteps);

} // namespace vantor
