#pragma once
// plan and apply: every device of a hall read in parallel, matched to its inventory
// row, and (apply) programmed with what differs, each with backup, verify and restore.

#include "hall/HallOptions.h"
#include "hall/HallPlan.h"
#include "hall/Inventory.h"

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
// run was asked to stop; `progress` gets the port's index and its phase, `finished` the
// index and how its part of the run ended, once. Each port runs on a thread of its own
// and the callbacks are called there, several at once. The ports must name each device
// once (DropSecondNames); RunHallJob does all that comes before and after.
HallRun RunHall(const HallOptions& options, const Inventory& inventory, const std::vector<std::string>& ports,
                const std::vector<std::string>& linkTargets,
                const std::function<void(std::size_t, const std::string&)>& progress, const std::function<bool()>& stop,
                const std::function<void(std::size_t, const std::string&)>& finished = {});

} // namespace vantor
