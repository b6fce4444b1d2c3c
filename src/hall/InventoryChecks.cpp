#include "hall/InventoryChecks.h"

#include "link/Protocol.h"

namespace vantor {

namespace {

constexpr std::size_t kIp = 0, kNet = 1, kAmpIp = 2;

// The address in the order its bits are meant: first octet highest.
uint32_t HostOrder(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

int PrefixLength(uint32_t hostMask) {
    int bits = 0;
    while (bits < 32 && (hostMask & (0x80000000u >> bits)) != 0)
        ++bits;
    return bits;
}

std::string Dotted(int32_t value) { return Ipv4Text(static_cast<uint32_t>(value)); }

} // namespace

std::vector<std::string> AddressProblems(const std::vector<AddressTarget>& targets) {
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const AddressTarget& t = targets[i];
        const auto& ip = t.values[kIp];
        if (!ip)
            continue;
        const auto& net = t.values[kNet];
        if (net && (t.given[kIp] || t.given[kNet])) {
            const uint32_t mask = HostOrder(*net);
            const uint32_t host = HostOrder(*ip);
            const int prefix = PrefixLength(mask);
            // A /31 or /32 has no network or broadcast address to avoid (RFC 3021).
            if (prefix <= 30) {
                const std::string network = Dotted(*ip & *net) + "/" + std::to_string(prefix);
                if ((host & ~mask) == 0)
                    problems.push_back(t.where + ": DeviceIP: " + Dotted(*ip) + " is the network address of " +
                                       network + " (DeviceNET " + Dotted(*net) + "); no device can use it");
                else if ((host | mask) == 0xFFFFFFFFu)
                    problems.push_back(t.where + ": DeviceIP: " + Dotted(*ip) + " is the broadcast address of " +
                                       network + " (DeviceNET " + Dotted(*net) + "); no device can use it");
            }
        }
        for (std::size_t j = 0; j < targets.size(); ++j) {
            const AddressTarget& other = targets[j];
            // Each pair of device addresses once, from the later row.
            if (j < i && other.values[kIp] == ip && (t.given[kIp] || other.given[kIp]))
                problems.push_back(t.where + ": DeviceIP: " + Dotted(*ip) + " is also the device address of " +
                                   other.where);
            if (other.values[kAmpIp] == ip && (t.given[kIp] || other.given[kAmpIp]))
                problems.push_back(t.where + ": DeviceIP: " + Dotted(*ip) + " is the amplifier address (AMPIP) of " +
                                   (j == i ? std::string("the same row") : other.where));
        }
    }
    return problems;
}

} // namespace vantor
