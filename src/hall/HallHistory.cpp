/*
 * Turns one device's apply into history entries: one for the configuration when fields changed,
 * listing every field's value before and as sent, and one per changed slot with its rows before
 * and after. All entries share the time, serial, program, command, port, user, result and note,
 * and each names its own backup.
 */
#include "hall/HallHistory.h"

#include "app/DeviceHistory.h"
#include "app/HistoryFile.h"
#include "config/ConfigFields.h"

#include <algorithm>

namespace vantor {

// The code a write sends for the loading mode: every code below 1 goes as 255.
DeviceConfig AsSent(DeviceConfig config) {
    // Zero and every negative code become kLoadingCodeNone; others pass unchanged.
    if (config.loadingMode < 1)
        config.loadingMode = kLoadingCodeNone;
    return config;
}

std::string RecordHallApply(const HallOptions& options, const HallDevice& device) {
    // A device never read has no before state, so nothing is recorded.
    if (!device.before)
        return "the device was not read";
    HistoryEntry base;
    base.time = HistoryTimeNow();
    base.serial = device.serial;
    base.program = options.program;
    base.command = CommandName(options.command);
    base.port = device.port;
    base.user = CurrentUserName();
    // "programmed", "restored" and "half-programmed" map to their own results; any other result is
    // recorded as failed.
    base.result = device.result == "programmed"        ? std::string(kResultVerified)
                  : device.result == "restored"        ? std::string(kResultRestored)
                  : device.result == "half-programmed" ? std::string(kResultHalfProgrammed)
                                                       : std::string(kResultFailed);
    base.message = device.note;
    // One entry for each thing the apply wrote, each naming its own backup: the
    // configuration, then every slot (those it never reached are left out once
    // something was written).
    std::vector<HistoryEntry> entries;
    if (!device.fields.empty()) {
        HistoryEntry e = base;
        e.what = "configuration";
        // Every field is listed, not only those that changed.
        for (const ConfigFieldInfo& info : ConfigFields())
            e.fields.push_back(
                {std::string(info.fileKey), FieldText(*device.before, info), FieldText(AsSent(device.after), info)});
        e.backup = device.backups.empty() ? "" : device.backups.front(); // kept first
        entries.push_back(std::move(e));
    }
    // Something was written when any slot was sent or the whole apply succeeded.
    const bool written = !device.writtenSlots.empty() || device.result == "programmed";
    for (const SlotPlan& slot : device.slots) {
        if (slot.differences.empty())
            continue;
        const bool reached =
            std::find(device.writtenSlots.begin(), device.writtenSlots.end(), slot.number) != device.writtenSlots.end();
        // Unreached slots are skipped only when something was written and a configuration entry
        // exists; when the field write failed, writtenSlots is empty and every changed slot is
        // recorded.
        if (written && !reached && !entries.empty())
            continue;
        HistoryEntry e = base;
        e.what = "script";
        e.scriptSlots.push_back(slot.number);
        e.stepsBefore = SlotRows(slot.before);
        e.stepsAfter = slot.rows;
        e.backup = slot.backup;
        entries.push_back(std::move(e));
    }
    // An empty devices root falls back to backupDir.
    const std::string root = DefaultDevicesRoot();
    // The first failed append is returned, and later entries are not appended.
    for (const HistoryEntry& e : entries)
        if (std::string problem = AppendHistory(root.empty() ? options.backupDir : root, e); !problem.empty())
            return problem;
    return "";
}

} // namespace vantor
