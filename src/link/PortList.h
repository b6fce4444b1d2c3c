#pragma once
// The names a port list offers: the ports the start-up search found, the serial ports
// present now, and the port in use.

#include <optional>
#include <string>
#include <vector>

namespace vantor {

// Where present ports are looked for.
struct PortFolders {
    std::string byId = "/dev/serial/by-id"; // stable links named after the adapter
    std::string dev = "/dev";               // ttyUSB* and ttyACM*
    // When set, only names that start with one of these are offered (an empty list
    // offers none), so a run confined to its own ports never shows the machine's.
    std::optional<std::vector<std::string>> onlyUnder;
};

// The system folders; `onlyUnder` is ScanPrefixes() when $VANTOR_SCAN_PREFIXES is set.
PortFolders SystemPortFolders();

// Serial ports present now, found without opening any: each link in `folders.byId`
// (by name) followed by the device it points to, then the ttyUSB and ttyACM devices
// in `folders.dev` (by number). Dangling links and duplicates are left out.
std::vector<std::string> PresentPorts(const PortFolders& folders);

// The entries of a port list: `detected` once each, the present ports not yet among
// them (a link goes right before the device it points to, wherever that stands), and
// last `current` when it is not listed yet, so the port in use can always be selected
// even when it is unplugged. An empty `current` adds nothing.
std::vector<std::string> PortChoices(const std::vector<std::string>& detected, const std::string& current,
                                     const PortFolders& folders);

} // namespace vantor
