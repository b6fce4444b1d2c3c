/*
 * Pairs the devices read on the ports with the rows of an inventory and works out what each would
 * change, then turns that into the lines a plan prints and the values a record shows. MatchDevices
 * goes first: it flags serial numbers seen on two ports, gives each device the first row whose key
 * fits, lays the row's cells over what the device holds, adds a placeholder for each row no device
 * took and runs the address checks over the would-be values. PlanSlots adds slot plans once the
 * row's slots are read; PlanLines, ChangeLines and HeldAfterRun only read the result.
 */
#include "hall/HallPlan.h"

#include "hall/InventoryChecks.h"
#include "hall/PortInventory.h"
#include "link/Protocol.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>

namespace vantor {

namespace {

// Names a device in messages, e.g. "COM3 (serial unknown)" when it gave no serial number.
std::string Where(const HallDevice& device) {
    return device.port + " (serial " + (device.serial.empty() ? "unknown" : device.serial) + ")";
}

// A value as the window shows it: a dotted address; the loading mode by its code in
// the window's list, where the device's "none" (sent and read as 255) is 0.
std::string PlainValue(ConfigField field, int32_t value) {
    // Addresses are recognised by the field's kind in the ConfigFields() table; for the loading
    // mode any code below 1 also shows as 0, so -2 gives "0" while 14 gives "14".
    for (const ConfigFieldInfo& info : ConfigFields())
        if (info.field == field && info.kind == FieldKind::Ipv4)
            return Ipv4Text(static_cast<uint32_t>(value));
    if (field == ConfigField::LoadingMode && (value == kLoadingCodeNone || value < 1))
        return "0";
    return std::to_string(value);
}

// The field's key in the configuration file; an empty view for a field the table does not list.
std::string_view FileKey(ConfigField field) {
    for (const ConfigFieldInfo& info : ConfigFields())
        if (info.field == field)
            return info.fileKey;
    return {};
}

// Strips spaces and tabs at both ends only, e.g. " 123\t" gives "123"; an empty or all-blank text
// gives "" because first is npos.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// ASCII digits only, with no sign; false on empty text, so an empty key or serial never counts as
// a number.
bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Why a row's serial number may have missed a device read on the ports, in the words
// of a spreadsheet's habits, or "".
std::string NearMatch(const std::string& key, const std::vector<std::string>& serials) {
    // Tries each serial that no row named, in order, against three habits; the first fit returns
    // its hint, ahead of the exponent check below.
    for (const std::string& serial : serials) {
        // Leading zeros: key "123" and serial "000123" fit, since the serial's first non-zero
        // digit sits at 6 - 3 = 3 and it ends in the key; "100123" does not, its first non-zero
        // digit being at 0.
        if (AllDigits(key) && AllDigits(serial) && serial.size() > key.size() &&
            serial.find_first_not_of('0') == serial.size() - key.size() && serial.ends_with(key))
            return "; did you mean " + serial + "? leading zeros dropped by a spreadsheet";
        // Fits only when trimming the key is what makes it equal the serial.
        if (key != serial && Trimmed(key) == serial)
            return "; did you mean " + serial + "? the cell has blanks around the serial number";
        // A row split on another separator leaves the rest of the line in the key: "123;B1" cut at
        // ';' gives "123", which matches serial 123.
        for (const char separator : {',', ';', '\t'})
            if (const std::size_t at = key.find(separator);
                at != std::string::npos && Trimmed(key.substr(0, at)) == serial)
                return "; did you mean " + serial + "? the row is separated by \"" +
                       (separator == '\t' ? std::string("tab") : std::string(1, separator)) +
                       "\", which the header does not use";
    }
    // "7.00E+07": a long number shown in the spreadsheet's short form and saved so.
    const std::size_t e = key.find_first_of("eE");
    // Needs a letter that is not first and, after it, a '+' or only digits. For "7.00E+07",
    // atoi("+07") is 7, so any 8-digit serial starting with 7 is offered; the hint that the column
    // became a number is returned even when no serial fits.
    if (e != std::string::npos && e > 0 && e + 1 < key.size() && (key[e + 1] == '+' || AllDigits(key.substr(e + 1)))) {
        std::string near;
        for (const std::string& serial : serials)
            if (AllDigits(serial) && serial.size() == static_cast<std::size_t>(std::atoi(key.c_str() + e + 1)) + 1 &&
                serial.front() == key.front())
                near += (near.empty() ? "" : " or ") + serial;
        return "; the spreadsheet turned the serial number into a number (" + key +
               "): format the column as text and save again" + (near.empty() ? "" : "; did you mean " + near + "?");
    }
    return "";
}

} // namespace

// True when a field or any slot step differs; a device without a row has neither.
bool HallDevice::changes() const { return !fields.empty() || !changedSlots().empty(); }

// Slot numbers in the order PlanSlots added the slots, skipping those already as the row wants
// them.
std::vector<int> HallDevice::changedSlots() const {
    std::vector<int> numbers;
    for (const SlotPlan& slot : slots)
        if (!slot.differences.empty())
            numbers.push_back(slot.number);
    return numbers;
}

std::vector<std::string> MatchDevices(const Inventory& inventory, std::vector<HallDevice>& devices, bool requireAll) {
    std::vector<std::string> problems;
    // One serial number on two ports is one device reached twice, or two devices that
    // cannot be told apart: neither may be programmed by it.
    std::map<std::string, std::vector<std::size_t>> bySerial;
    // Only devices read whole and with a serial take part; the map puts the problems in serial
    // order.
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].found() && !devices[i].serial.empty())
            bySerial[devices[i].serial].push_back(i);
    for (const auto& [serial, indices] : bySerial) {
        if (indices.size() < 2)
            continue;
        std::string ports;
        for (const std::size_t i : indices)
            ports += (ports.empty() ? "" : ", ") + devices[i].port;
        // E.g. "serial 42 is reported by 2 devices: COM3, COM7". Both devices still get a row
        // below; this problem is what holds them back.
        problems.push_back("serial " + serial + " is reported by " + std::to_string(indices.size()) +
                           " devices: " + ports);
    }

    const auto& fields = ConfigFields();
    std::vector<bool> rowFound(inventory.rows.size(), false);
    // A port is named by what it leads to: a link in the inventory finds its device.
    std::vector<std::string> rowPorts;
    // Filled only when the inventory goes by port; the serial branch of the match below never
    // reads it.
    if (inventory.byPort)
        for (const InventoryRow& row : inventory.rows)
            rowPorts.push_back(ResolvedPort(row.key));
    for (HallDevice& device : devices) {
        const std::string resolved = inventory.byPort ? ResolvedPort(device.port) : "";
        for (std::size_t r = 0; r < inventory.rows.size(); ++r) {
            const std::string& key = inventory.rows[r].key;
            // By port: the key names the port, the device the port links to, or a port resolving
            // to the same place as this one. By serial: only a device read whole, and only on the
            // exact serial; near misses become hints further down.
            const bool same = inventory.byPort
                                  ? key == device.port || (!device.device.empty() && key == device.device) ||
                                        (!device.port.empty() && rowPorts[r] == resolved)
                                  : device.found() && key == device.serial;
            if (!same)
                continue;
            // The first fitting row wins, so a later row with the same key stays unmatched. A
            // device that matched but failed to read keeps its row yet leaves rowFound false, so
            // the row is handled below as listed.
            device.row = r;
            device.line = inventory.rows[r].line;
            rowFound[r] = device.found();
            break;
        }
        // A device not read whole keeps its row but gets no after value and no field changes.
        if (!device.found())
            continue;
        // Starts from what the device holds, so a cell left empty keeps the device's value; before
        // is set because found() is true.
        device.after = *device.before;
        if (device.row) {
            const InventoryRow& row = inventory.rows[*device.row];
            // row.values is indexed like ConfigFields(); only cells with a value are written over.
            for (std::size_t f = 0; f < fields.size(); ++f)
                if (row.values[f])
                    SetFieldValue(device.after, fields[f].field, *row.values[f]);
            device.fields = ConfigChanges(*device.before, device.after);
        } else if (requireAll) {
            // Without requireAll a device with no row just keeps no changes, and PlanLines calls
            // it "no row".
            problems.push_back(Where(device) + ": no row in " + inventory.file + " (--require-all)");
        }
    }
    // The serial numbers that no row named: where a row that missed may have meant one.
    std::vector<std::string> unnamed;
    // Candidates for the near-match hints of the rows that missed.
    for (const HallDevice& device : devices)
        if (device.found() && !device.row && !device.serial.empty())
            unnamed.push_back(device.serial);
    // The ports that did not answer with a serial number.
    std::vector<std::size_t> silent;
    // Real ports, not placeholders, that failed to read and gave no serial, so any unmatched row
    // could be theirs.
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (!devices[i].missing && !devices[i].port.empty() && !devices[i].found() && devices[i].serial.empty())
            silent.push_back(i);
    for (std::size_t r = 0; r < inventory.rows.size(); ++r) {
        if (rowFound[r])
            continue;
        const InventoryRow& row = inventory.rows[r];
        const std::string hint = inventory.byPort ? "" : NearMatch(row.key, unnamed);
        // With requireAll every unmatched row is a problem, even one whose port answered badly and
        // is skipped next.
        if (requireAll)
            problems.push_back(InventoryProblemText(inventory.file, row.line, inventory.byPort ? "port" : "serial",
                                                    row.key + ": not found (--require-all)" + hint));
        // Only a by-port row can be listed here, since a serial row is only given to a device read
        // whole.
        const bool listed =
            std::any_of(devices.begin(), devices.end(), [&](const HallDevice& device) { return device.row == r; });
        if (listed)
            continue; // its port is there but did not answer: that device's line says why
        // A serial number no device answered with may be a port that did not answer at
        // all: named on that port's line, not listed as a device of its own.
        if (!inventory.byPort && !silent.empty()) {
            // The row goes onto every silent port: with two silent ports and one such row, both
            // get its line in mayBe and a sentence in their message, and no placeholder is added
            // for it.
            for (const std::size_t i : silent) {
                devices[i].mayBe.push_back(row.line);
                devices[i].read.message += "; it may be serial " + row.key + " (" + inventory.file + ":" +
                                           std::to_string(row.line) + "), which no port answered as";
            }
            continue;
        }
        // Otherwise a placeholder stands for the row: its key goes in port or serial by the
        // inventory's kind, and its read fails as NoDevice with any hint appended.
        HallDevice missing;
        (inventory.byPort ? missing.port : missing.serial) = row.key;
        missing.row = r;
        missing.missing = true;
        missing.line = row.line;
        missing.read = Outcome::Fail(Failure::NoDevice, "not found" + hint);
        devices.push_back(std::move(missing));
    }

    // Each device read whole goes to the address checks with its after values; given marks which
    // of them the row set, telling them apart from values the device kept.
    std::vector<AddressTarget> targets;
    for (const HallDevice& device : devices) {
        if (!device.found())
            continue;
        // A device with a row is named by the row too: the file's line is where to fix it.
        AddressTarget target{device.row ? inventory.file + ":" + std::to_string(device.line) + ": " + Where(device)
                                        : Where(device),
                             {},
                             {}};
        for (std::size_t f = 0; f < fields.size(); ++f) {
            target.values[f] = FieldValue(device.after, fields[f].field);
            target.given[f] = device.row && inventory.rows[*device.row].values[f].has_value();
        }
        targets.push_back(std::move(target));
    }
    for (std::string& problem : AddressProblems(targets))
        problems.push_back(std::move(problem));
    return problems;
}

// Pairs numbers[i] with read[i] up to the shorter list. It needs device.row set and, for each
// number from 1 to 6, the row's script at number - 1 present; heldAfter and backup stay empty
// until an apply fills them.
void PlanSlots(HallDevice& device, const std::vector<int>& numbers, const std::vector<ScriptSlots>& read,
               const Inventory& inventory) {
    const InventoryRow& row = inventory.rows[*device.row];
    for (std::size_t i = 0; i < numbers.size() && i < read.size(); ++i) {
        const InventoryScript& script = *row.scripts[static_cast<std::size_t>(numbers[i] - 1)];
        SlotPlan slot{numbers[i],   script.file, read[i], script.rows, SlotDifferences(read[i], script.rows),
                      std::nullopt, ""};
        device.slots.push_back(std::move(slot));
    }
}

std::string PlanChangeLine(const FieldChange& change) {
    return std::string(FileKey(change.field)) + " " + PlainValue(change.field, change.before) + " -> " +
           PlainValue(change.field, change.after);
}

std::string PlanSlotLine(int number, const SlotDifference& difference) {
    return "script" + std::to_string(number) + " step " + std::to_string(difference.position) + ": " +
           difference.stored + " -> " + difference.wanted;
}

// Field lines first, then each slot's differing steps, in slot order.
std::vector<std::string> ChangeLines(const HallDevice& device) {
    std::vector<std::string> lines;
    for (const FieldChange& change : device.fields)
        lines.push_back(PlanChangeLine(change));
    for (const SlotPlan& slot : device.slots)
        for (const SlotDifference& difference : slot.differences)
            lines.push_back(PlanSlotLine(slot.number, difference));
    return lines;
}

// A placeholder's message already starts with "not found", so only a port that failed gets the
// failure's word in front.
std::vector<std::string> PlanLines(const HallDevice& device) {
    if (!device.found())
        return {device.missing ? device.read.message
                               : std::string(FailureWord(device.read.failure)) + ": " + device.read.message};
    if (!device.row)
        return {"no row"};
    std::vector<std::string> lines = ChangeLines(device);
    if (lines.empty())
        lines.push_back("unchanged");
    return lines;
}

// The result word decides: a device not read whole gives before, which may be nullopt;
// half-programmed gives what was read back; a plan or check word gives after; any other result,
// such as unchanged or restored, gives before.
std::optional<DeviceConfig> HeldAfterRun(const HallDevice& device) {
    if (!device.found())
        return device.before;
    if (device.result == "half-programmed")
        return device.held;
    if (device.result == "programmed" || device.result == "changes" || device.result == "differs" ||
        device.result == "matches")
        return device.after;
    return device.before;
}

// gmtime_r is the POSIX form; the 32-byte buffer holds the format's 20 characters and the
// terminating null.
std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace vantor
