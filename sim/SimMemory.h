#pragma once
// What the device keeps across a pulled cable and a restart: its five stored settings
// and its six script slots, as a small text file. The file is replaced whole (written
// beside it, then renamed), so a reader sees what the device held before a change or
// after it, never half of one.

#include "SimDevice.h"

#include <string>

namespace vantor::sim {

// The stored part of `settings` as the file holds it:
//   vantor-sim memory 1
//   ip 192.168.1.50 / net ... / ampip ... / ampport 1234 / loading 15
//   step SLOT POSITION PAYLOAD        (one line per stored step, in order)
std::string MemoryText(const SimSettings& settings);

// Takes the stored part of `text` into `settings` (the rest stays). False with the
// line that could not be read in `error`.
bool ReadMemoryText(const std::string& text, SimSettings& settings, std::string* error = nullptr);

// Reads FILE into `settings`; false with a reason when it is missing or malformed.
bool LoadMemory(const std::string& path, SimSettings& settings, std::string* error = nullptr);

// Replaces FILE with `text` through a temporary file in its folder and a rename.
bool SaveMemory(const std::string& path, const std::string& text, std::string* error = nullptr);

} // namespace vantor::sim
