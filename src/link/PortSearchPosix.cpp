/*
 * Lists the names the POSIX scan opens: the default device prefixes, and each given prefix
 * numbered from 0 through kLastPortNumber, prefix by prefix.
 */
#include "link/PortSearch.h"

namespace vantor {

namespace {

constexpr int kLastPortNumber = 40;

} // namespace

std::vector<std::string> DefaultScanPrefixes() { return {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"}; }

std::vector<std::string> ScanNames(const std::vector<std::string>& prefixes) {
    std::vector<std::string> names;
    for (const std::string& prefix : prefixes) {
        // The bound is inclusive, so each prefix yields 41 names, such as /dev/ttyS0 to
        // /dev/ttyS40; an empty prefix list yields none.
        for (int n = 0; n <= kLastPortNumber; ++n) {
            names.push_back(prefix + std::to_string(n));
        }
    }
    return names;
}

} // namespace vantor
