// The inventory of a hall (CSV) on any bytes, with and without a template, through
// the checks across its rows. Besides the sanitizers: a refusal names the file and
// stays in proportion to the file; an inventory taken has rows in the file's order,
// each with a key of its own, and with a template every value filled.

#include "app/DeviceState.h"
#include "hall/Inventory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

using namespace vantor;

namespace {

// The script cells name files beside the inventory: a folder that is not there keeps
// the run off the disk, apart from names given in full.
const std::string kFile = "/nonexistent-vantor-fuzz/hall.csv";

void Check(std::string_view bytes, const std::optional<DeviceConfig>& templateConfig) {
    const auto parsed = ParseInventory(kFile, bytes, templateConfig);
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        if (problem->rfind(kFile + ":", 0) != 0 || problem->size() > 64 * bytes.size() + 4096)
            std::abort();
        return;
    }
    const Inventory& inventory = std::get<Inventory>(parsed);
    if (inventory.rows.empty())
        std::abort();
    std::set<std::string> keys;
    int line = 0;
    for (const InventoryRow& row : inventory.rows) {
        if (row.line <= line || row.key.empty() || !keys.insert(row.key).second)
            std::abort();
        line = row.line;
        if (templateConfig)
            for (const auto& value : row.values)
                if (!value)
                    std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A full name in a script cell reads that file: none of the system's special ones.
    for (const std::string_view special : {"/dev", "/proc", "/sys", "/run"})
        if (bytes.find(special) != std::string_view::npos)
            return 0;
    Check(bytes, std::nullopt);
    DeviceConfig config;
    config.deviceIp = 0x0A01A8C0; // 192.168.1.10
    config.netmask = 0x00FFFFFF;  // 255.255.255.0
    config.ampIp = 0x1401A8C0;    // 192.168.1.20
    config.ampPort = 5000;
    config.loadingMode = 2;
    Check(bytes, config);
    return 0;
}
