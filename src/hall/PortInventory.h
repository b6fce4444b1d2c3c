#pragma once
// The serial ports a run may talk to, without opening any.

#include <string>
#include <vector>

namespace vantor {

struct PortEntry {
    std::string name;   // the name to open: a stable link where there is one
    std::string device; // the device a link points to; "" when `name` is no link
};

// The USB serial ports present now (the /dev/serial/by-id links first, each followed
// by the device it points to, then ttyUSB and ttyACM), and, when $VANTOR_SCAN_PREFIXES
// is set, the names prefix + 0..40 that exist, confined to those prefixes. On Windows
// the COM ports the system has, confined the same way.
std::vector<PortEntry> ListPorts();

// One name per device: a device that a link points to is reached through the link
// only, so no device is opened twice.
std::vector<std::string> DevicePorts(const std::vector<PortEntry>& entries);

// What a port's name leads to, links followed: two names of one device give the same;
// a name that is no file (a network port) is itself.
std::string ResolvedPort(const std::string& name);

// A port named twice (a link and its target, two links to one device) is one device:
// kept once, under its first name, with its entry of `linkTargets` (when it has one).
void DropSecondNames(std::vector<std::string>& ports, std::vector<std::string>& linkTargets);

} // namespace vantor
