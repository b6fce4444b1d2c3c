#pragma once
// The Devices window's ports file, kept in the settings file under "portsfile" beside
// the keys the program reads at start-up.

#include "app/FileIo.h"

#include <string>

namespace vantor {

// The ports file the settings file at `settingsPath` names; "" when none or unreadable.
std::string ReadPortsFileSetting(const std::string& settingsPath);

// Writes "portsfile" into the settings file at `settingsPath`, keeping its other keys
// and their order. Nothing is written where no settings file is yet (the first start
// writes it), nor over one that cannot be read whole.
SaveResult SavePortsFileSetting(const std::string& settingsPath, const std::string& portsFile);

} // namespace vantor
