#pragma once
// The devices of a hall against their inventory: which device is which row, and what
// each would change, field by field and slot by slot. Plain data, no ports: the
// plan, the apply and the record all read it.

#include "app/DeviceState.h"
#include "config/ConfigChanges.h"
#include "hall/DeviceSession.h"
#include "hall/Inventory.h"
#include "hall/Outcome.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

// A script slot the row names, as the device holds it and as the row wants it.
struct SlotPlan {
    int number = 0;                // 1 to 6
    std::string file;              // the cell
    ScriptSlots before{};          // as read from the device
    std::vector<std::string> rows; // the file's rows
    std::vector<SlotDifference> differences;
    // After an apply that could not be put back: the slot as read then (nullopt when it
    // could not be read, or was not touched).
    std::optional<std::vector<std::string>> heldAfter;
    std::string backup; // the file kept of it before the apply; "" when none was
};

// One device of the hall (found on a port, or only named by a row) and what became of it.
struct HallDevice {
    std::string port;   // "" for a row whose device was not found
    std::string device; // the device a link points to
    std::string serial;
    std::optional<std::size_t> row; // index into the inventory's rows
    bool missing = false;           // only named by a row: no port holds its device
    std::vector<int> mayBe;         // a port that did not answer: the lines of the rows it may be
    int line = 0;                   // the row's line in the inventory
    Outcome read;                   // the connect and read
    std::optional<DeviceConfig> before;
    DeviceConfig after;              // what the row asks, over what the device holds
    std::vector<FieldChange> fields; // the fields that differ
    std::vector<SlotPlan> slots;     // the slots the row names; those with differences change
    // After apply (or check): how it ended.
    std::string result;   // "unchanged", "changes", "programmed", "restored", "no-row", "not-found", ...
    std::string note;     // how the device was left, in a sentence
    bool stopped = false; // a stop asked for ended its part, and it is as it was
    std::vector<std::string> backups;
    std::vector<int> writtenSlots; // the slots an apply sent a change to (also those put back)
    // After an apply that could not be put back: the five values as read then.
    std::optional<DeviceConfig> held;
    std::string time; // when its part of the run ended, UTC, ISO 8601

    // Read whole: its configuration and the slots its row names.
    bool found() const { return read.ok() && before.has_value(); }
    bool changes() const;
    std::vector<int> changedSlots() const;
};

// Matches the devices read (each with port, device, serial, read and before set) to the
// rows, fills in each matched device's after and field changes, and appends one entry
// per row whose device was not found. The problems that stop an apply: two devices
// with one serial number, and with `requireAll` a device without a row or a row
// without a device; then the address checks over the values as they would be.
std::vector<std::string> MatchDevices(const Inventory& inventory, std::vector<HallDevice>& devices, bool requireAll);

// The slot plans of a device, once its slots have been read.
void PlanSlots(HallDevice& device, const std::vector<int>& numbers, const std::vector<ScriptSlots>& read,
               const Inventory& inventory);

// "DeviceIP 192.168.1.10 -> 10.0.4.21"; "AMPLOADING 15 -> 14"
std::string PlanChangeLine(const FieldChange& change);

// "script2 step 3: empty -> \"192.168.1.20#presetload#5\""
std::string PlanSlotLine(int number, const SlotDifference& difference);

// The field and slot lines of what differs on `device`.
std::vector<std::string> ChangeLines(const HallDevice& device);

// What `device` would change, one line each, or the single word for it: "unchanged",
// "no row", "not found", or why it could not be read.
std::vector<std::string> PlanLines(const HallDevice& device);

// What the device holds once the run is over, as the record, its JSON and the handover
// page tell it: the plan's values after a plan (and the file's after a check), the old
// ones where nothing was written or all was put back, what it was read to hold where
// putting back failed (nullopt when it could not be read). A device read only in part
// had nothing written: what was read of it.
std::optional<DeviceConfig> HeldAfterRun(const HallDevice& device);

// The time now, UTC: "2026-03-01T14:05:09Z".
std::string UtcNow();

} // namespace vantor
