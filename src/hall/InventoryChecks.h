#pragma once
// The checks across the devices of a hall that no single value shows: two devices on
// one address, a device on its network's own or broadcast address, a device on the
// address another one uses for its amplifier.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

// One device's values as they will be: from an inventory row alone before the devices
// are read, or the row over what the device holds after.
struct AddressTarget {
    std::string where;                            // "hall.csv:4", "vantor0 (serial 00012345)"
    std::array<std::optional<int32_t>, 5> values; // ConfigFields() order; nullopt: unknown
    std::array<bool, 5> given{};                  // the value comes from the inventory
};

// One line per finding, "WHERE: COLUMN: what", in the order of `targets`. A finding
// that rests only on values no row gives (two devices that share an address today) is
// not the inventory's to report.
std::vector<std::string> AddressProblems(const std::vector<AddressTarget>& targets);

} // namespace vantor
