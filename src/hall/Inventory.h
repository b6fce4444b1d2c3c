#pragma once
// An inventory: one row per device of a hall, as a spreadsheet exports it (CSV), with
// the values each device is to hold. Read and checked here without any port: every
// refusal names the file, the line and the column.

#include "app/DeviceState.h"
#include "config/ConfigFields.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantor {

inline constexpr std::size_t kInventoryMaxBytes = 1024 * 1024;
inline constexpr int kInventorySlots = 6;

// A script cell: the .vntscr it names and the steps it holds, checked as script write
// checks them.
struct InventoryScript {
    std::string file;              // as the cell names it
    std::vector<std::string> rows; // the file's rows, each step at its position
};

struct InventoryRow {
    int line = 0;    // the file's line the row starts on
    std::string key; // the serial number or the port
    // The stored fields in ConfigFields() order; nullopt leaves the device's value.
    // A loading code below 1 is kept as the device reports it, 255.
    std::array<std::optional<int32_t>, 5> values;
    std::array<std::optional<InventoryScript>, kInventorySlots> scripts; // slot 1 first
};

struct Inventory {
    std::string file;
    bool byPort = false; // the key column is "port", else "serial"
    std::vector<InventoryRow> rows;
};

// "FILE:LINE: COLUMN: text"
std::string InventoryProblemText(const std::string& file, int line, std::string_view column, const std::string& text);

// The inventory in `bytes` (read from `file`, whose folder the script cells are
// relative to); `templateConfig` fills the empty value cells. The reason it is refused
// otherwise: every mistake of the file, one a line in the file's order (each cell
// checked, a key twice), then the checks across rows (a device address twice, a device
// address that is its network's own or broadcast address, or another row's amplifier
// address).
std::variant<Inventory, std::string> ParseInventory(const std::string& file, std::string_view bytes,
                                                    const std::optional<DeviceConfig>& templateConfig);

// ParseInventory of the file `path`, with the .vntdev `templateFile` ("" for none) read
// strictly as write reads it.
std::variant<Inventory, std::string> LoadInventory(const std::string& path, const std::string& templateFile);

// The rows of a .vntscr file for a write, or why it cannot be written: unreadable, too
// long, a step the device would not store as it reads.
std::variant<std::vector<std::string>, std::string> LoadScriptRows(const std::string& path);

} // namespace vantor
