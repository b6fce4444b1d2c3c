#include "cli/PortInventory.h"

#include "link/PortList.h"
#include "link/PortSearch.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vantor {

namespace {

namespace fs = std::filesystem;

constexpr int kLastPortNumber = 40;

std::string LinkTarget(const std::string& name) {
    std::error_code ec;
    if (!fs::is_symlink(name, ec))
        return "";
    const fs::path target = fs::canonical(name, ec);
    return ec ? "" : target.string();
}

} // namespace

std::vector<PortEntry> ListPorts() {
    std::vector<std::string> names = PresentPorts(SystemPortFolders());
    // Without the variable the numbered /dev/ttyS names are left out: they exist on
    // most machines whether or not a UART is behind them, and the device is a USB one.
    if (std::getenv("VANTOR_SCAN_PREFIXES") != nullptr) {
        for (const std::string& prefix : ScanPrefixes()) {
            for (int n = 0; n <= kLastPortNumber; ++n) {
                const std::string name = prefix + std::to_string(n);
                std::error_code ec;
                if (fs::exists(name, ec) && std::find(names.begin(), names.end(), name) == names.end())
                    names.push_back(name);
            }
        }
    }
    std::vector<PortEntry> entries;
    for (const std::string& name : names)
        entries.push_back({name, LinkTarget(name)});
    return entries;
}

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

} // namespace vantor
