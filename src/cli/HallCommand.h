#pragma once
// plan and apply from the command line: the inventory read and checked, the ports
// found, the run, and what it prints and keeps.

#include "cli/CliOptions.h"

namespace vantor {

// The exit status: 0 when every device went well, 1 when the inventory was refused or
// a device failed, 128 + the signal after a stop.
int HallCommand(const CliOptions& options);

} // namespace vantor
