#pragma once
// Saving what the serial settings window sets.

#include "app/ProgramSettings.h"

#include <string>

namespace vantor {

// Writes "serialport", "serialbaud", "serialparity", "serialdatabits",
// "serialstopbits", "serialhandshake", "directconnect" and "directrefresh" from
// `settings` into the settings file at `path`, keeping its other keys and their order.
// A missing file is created with "likefwupd" first. False when nothing was saved: the
// file could not be written, or it exists but cannot be read (rewriting it would
// lose the keys it holds).
bool SaveSerialSettings(const std::string& path, const ProgramSettings& settings);

} // namespace vantor
