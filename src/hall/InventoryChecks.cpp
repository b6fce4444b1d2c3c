#include "hall/InventoryChecks.h"

#include "link/Protocol.h"

#include <map>
#include <utility>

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

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// By address: the first row that has it, and the first that gives it itself (or kNone).
using FirstRows = std::map<int32_t, std::pair<std::size_t, std::size_t>>;

void Note(FirstRows& table, int32_t address, std::size_t row, bool given) {
    const auto at = table.try_emplace(address, row, kNone).first;
    if (given && at->second.second == kNone)
        at->second.second = row;
}

} // namespace

std::vector<std::string> AddressProblems(const std::vector<AddressTarget>& targets) {
    std::vector<std::string> problems;
    FirstRows ips, amps; // device addresses of the rows before, amplifier addresses of all

    for (std::size_t j = 0; j < targets.size(); ++j)
        if (targets[j].values[kAmpIp])
            Note(amps, *targets[j].values[kAmpIp], j, targets[j].given[kAmpIp]);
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
        // Each row says once that its address is taken, naming the first row that has it:
        // a column of one address makes a line a row, not a line a pair.
        const auto first = [&](const FirstRows& table, bool anyRow) {
            const auto at = table.find(*ip);
            if (at == table.end())
                return kNone;
            return anyRow ? at->second.first : at->second.second;
        };
        const std::size_t twin = first(ips, t.given[kIp]);
        const std::size_t amplifier = first(amps, t.given[kIp]);
        const auto twinLine = [&] {
            problems.push_back(t.where + ": DeviceIP: " + Dotted(*ip) + " is also the device address of " +
                               targets[twin].where);
        };
        const auto amplifierLine = [&] {
            problems.push_back(t.where + ": DeviceIP: " + Dotted(*ip) + " is the amplifier address (AMPIP) of " +
                               (amplifier == i ? std::string("the same row") : targets[amplifier].where));
        };
        if (twin < i && twin <= amplifier) {
            twinLine();
            if (amplifier != kNone)
                amplifierLine();
        } else {
            if (amplifier != kNone)
                amplifierLine();
            if (twin < i)
                twinLine();
        }
        Note(ips, *ip, i, t.given[kIp]);
    }
    return problems;
}

} // namespace vantor
