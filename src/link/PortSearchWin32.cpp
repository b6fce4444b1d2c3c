#include "link/PortSearch.h"

#include "link/ComPortsWin32.h"

namespace vantor {

std::vector<std::string> DefaultScanPrefixes() { return {"COM"}; }

std::vector<std::string> ScanNames(const std::vector<std::string>& prefixes) {
    // The ports there are, not a fixed range: Windows numbers them up to COM256, and
    // a USB adapter often gets a high number.
    std::vector<std::string> names;
    for (const std::string& port : SystemComPorts()) {
        for (const std::string& prefix : prefixes) {
            if (port.rfind(prefix, 0) == 0) {
                names.push_back(port);
                break;
            }
        }
    }
    return names;
}

} // namespace vantor
