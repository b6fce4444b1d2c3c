#pragma once
// Saving what the serial settings window sets.

#include "app/FileIo.h"
#include "app/ProgramSettings.h"

#include <string>

namespace vantor {

// Writes "serialport", "serialbaud", "serialparity", "serialdatabits",
// "serialstopbits", "serialhandshake", "directconnect" and "directrefresh" from
// `settings` into the settings file at `path`, keeping its other keys and their order.
// A missing file is created with "likefwupd" first. Refused, with nothing written,
// when the file cannot be written (SaveFile's rules), or when it exists but cannot be
// read whole: unreadable, or too large for a settings file (rewriting it would lose
// what it holds).
SaveResult SaveSerialSettings(const std::string& path, const ProgramSettings& settings);

} // namespace vantor
