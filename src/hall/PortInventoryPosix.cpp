// The USB serial ports of a Linux system: stable links and the devices they point to.
#include "hall/PortInventory.h"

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

} // namespace vantor
