/*
 * Files what the window does around a device write: a backup of what the device held, kept in the
 * shared store under its serial number when settings.devicesRoot is set and in the settings folder
 * otherwise, and the history line of each write, with a write cut off by a lost link filed as
 * failed when it is never settled.
 */
#include "app/WindowHistory.h"

#include "app/Backups.h"
#include "app/HistoryFile.h"
#include "app/Session.h"

#include <ctime>

namespace vantor {

WindowBackup KeepWindowBackup(Context& ctx, const std::string& serial, const std::string& port, int slot,
                              std::string_view extension, std::string_view bytes) {
    const std::string root = ctx.settings.devicesRoot;
    if (!root.empty()) {
        // The store files by device: no serial, no device to file under.
        if (serial.empty())
            return {"", "the device's serial number is not known, so the backup has no device to be filed under"};
        // With a store, slot 3 is named "script3-before-write" and the configuration (slot 0)
        // "before-write".
        const KeptFile kept = KeepDeviceBackup(
            root, serial, port, slot > 0 ? "script" + std::to_string(slot) + "-before-write" : "before-write",
            extension, bytes);
        return {kept.path, kept.problem};
    }
    // Without a store a missing serial still keeps the backup, as "noserial" or, for slot 2,
    // "noserial_slot2".
    const std::string name = serial.empty() ? "noserial" : serial;
    const SaveResult saved = SaveBackup(ctx.settings.folder, slot > 0 ? name + "_slot" + std::to_string(slot) : name,
                                        std::time(nullptr), extension, bytes);
    if (saved)
        return {saved.target, ""};
    return {"", saved.target + ": " + SaveErrorText(saved)};
}

void FileUnsettledWrite(Context& ctx, const std::string& why) {
    std::optional<UnsettledWrite> cut = ctx.state.unsettledWrite();
    if (!cut)
        return;
    // Cleared before recording, so a later call finds nothing and the write is filed once.
    ctx.state.setUnsettledWrite(std::nullopt);
    cut->entry.result = std::string(kResultFailed);
    cut->entry.message += "; not settled: " + why;
    RecordWindowWrite(ctx, std::move(cut->entry));
}

void RecordWindowWrite(Context& ctx, HistoryEntry entry) {
    const std::string root = ctx.settings.devicesRoot;
    if (root.empty())
        return;
    if (entry.serial.empty()) {
        // No guess: a write is filed under the device it went to, or not at all.
        ReportError(ctx, "The write is not recorded in the device's history: the device's serial number is not known.");
        return;
    }
    // A time already set is kept; only an empty one takes the current time.
    if (entry.time.empty())
        entry.time = HistoryTimeNow();
    entry.program = std::string(kProgramWindow);
    entry.user = CurrentUserName();
    if (const std::string problem = AppendHistory(root, entry); !problem.empty())
        ReportError(ctx, "The write is not recorded in the device's history:\n" + problem);
    else
        LogInfo(ctx, "PROCEDURE#Recorded in the device's history: " + entry.result);
}

} // namespace vantor
