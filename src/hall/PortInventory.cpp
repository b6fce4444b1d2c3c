/*
 * Reduces port names to one name per physical device, keeping the first name seen for each.
 * DevicePorts works on listed PortEntry pairs before anything is opened, using the link targets
 * recorded there; ResolvedPort and DropSecondNames handle plain names by following links on the
 * filesystem at call time.
 */
#include "hall/PortInventory.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vantor {

std::vector<std::string> DevicePorts(const std::vector<PortEntry>& entries) {
    std::vector<std::string> reached; // devices already reached through a link
    for (const PortEntry& entry : entries)
        if (!entry.device.empty())
            reached.push_back(entry.device);
    std::vector<std::string> ports;
    std::vector<std::string> devices;
    for (const PortEntry& entry : entries) {
        // A device node that a listed link points to is skipped, so a ttyUSB entry drops when a
        // by-id link to it is also listed.
        if (entry.device.empty() && std::find(reached.begin(), reached.end(), entry.name) != reached.end())
            continue;
        const std::string& device = entry.device.empty() ? entry.name : entry.device;
        // Two links to one device: the first one stands for it.
        if (std::find(devices.begin(), devices.end(), device) != devices.end())
            continue;
        devices.push_back(device);
        ports.push_back(entry.name);
    }
    return ports;
}

std::string ResolvedPort(const std::string& name) {
    std::error_code ec;
    if (name.empty() || !std::filesystem::exists(name, ec))
        return name;
    const std::filesystem::path target = std::filesystem::canonical(name, ec);
    // A failed canonical lookup falls back to the name itself, so two names for one device could
    // then both be kept.
    return ec ? name : target.string();
}

void DropSecondNames(std::vector<std::string>& ports, std::vector<std::string>& linkTargets) {
    std::vector<std::string> seen;
    std::vector<std::string> keptPorts, keptTargets;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::string target = ResolvedPort(ports[i]);
        if (std::find(seen.begin(), seen.end(), target) != seen.end())
            continue;
        seen.push_back(target);
        keptPorts.push_back(ports[i]);
        // Targets are copied only for indices linkTargets has, so the two lists stay aligned only
        // while it is as long as ports.
        if (i < linkTargets.size())
            keptTargets.push_back(linkTargets[i]);
    }
    ports = std::move(keptPorts);
    linkTargets = std::move(keptTargets);
}

} // namespace vantor
