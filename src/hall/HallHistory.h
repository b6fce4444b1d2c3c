#pragma once
// The hall's lines in the device history that both programs keep (DeviceHistory).

#include "hall/HallOptions.h"
#include "hall/HallPlan.h"

#include <string>

namespace vantor {

// The code a write sends for the loading mode: every code below 1 goes as 255.
DeviceConfig AsSent(DeviceConfig config);

// Appends the line of what `apply` did to one device of a hall (its fields and the
// slots that changed, one line for them all), under options.program: "" or why it
// could not be kept.
std::string RecordHallApply(const HallOptions& options, const HallDevice& device);

} // namespace vantor
