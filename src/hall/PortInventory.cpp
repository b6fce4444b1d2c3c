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
    return ec ? name : target.string();
}

} // namespace vantor
