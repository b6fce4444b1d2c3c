#pragma once
// plan and apply: every device of a hall read in parallel, matched to its inventory
// row, and (apply) programmed with what differs, each with backup, verify and restore.

#include "cli/CliOptions.h"
#include "cli/HallPlan.h"
#include "cli/Inventory.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vantor {

struct HallRun {
    std::vector<HallDevice> devices;
    std::vector<std::string> problems; // the checks after the read that stopped the apply
    bool applied = false;              // the writes were started
};

// Reads every port, matches and plans, and with apply writes. `stop` says whether the
// run was asked to stop; `progress` gets the port's index.
HallRun RunHall(const CliOptions& options, const Inventory& inventory, const std::vector<std::string>& ports,
                const std::vector<std::string>& linkTargets,
                const std::function<void(std::size_t, const std::string&)>& progress,
                const std::function<bool()>& stop);

} // namespace vantor
