// The serial ports of a Windows system: the COM ports it has, by number.
#include "hall/PortInventory.h"

#include "link/PortSearch.h"

namespace vantor {

std::vector<PortEntry> ListPorts() {
    // Windows has no links to a port: each COMn is the port itself.
    std::vector<PortEntry> entries;
    for (const std::string& name : ScanNames(ScanPrefixes()))
        entries.push_back({name, ""});
    return entries;
}

} // namespace vantor
