/*
 * Runs a whole plan or apply and refuses early, before any port is opened, for a check command, an
 * apply with nowhere for backups, an inventory that will not load, a record that cannot be kept,
 * or no port left after DropSecondNames. It then calls RunHall, turning port indexes back into
 * port names for the callbacks and reading the stop flag, and saves the record.
 */
#include "hall/HallJob.h"

#include "app/DataFolder.h"
#include "hall/Backup.h"
#include "hall/HallReport.h"
#include "hall/Inventory.h"
#include "hall/PortInventory.h"

namespace vantor {

HallJobResult RunHallJob(const HallOptions& options, std::vector<std::string> ports,
                         std::vector<std::string> linkTargets, const HallCallbacks& callbacks,
                         const std::atomic<bool>& stop, const std::string& stopName) {
    HallJobResult result;
    if (options.command == HallJob::Check) {
        result.refusal = "a check compares one configuration file, it runs no inventory";
        return result;
    }
    // A change keeps what the device held first; with nowhere to keep it, nothing starts.
    if (options.command == HallJob::Apply && options.backup && options.backupDir.empty() &&
        DefaultBackupRoot().empty()) {
        result.refusal =
            "no folder for backups: VANTOR_DATA is not set to an absolute path and " + UserDataFolderMissing();
        return result;
    }
    const auto loaded = LoadInventory(options.file, options.templateFile);
    if (const auto* refusal = std::get_if<std::string>(&loaded)) {
        result.refusal = *refusal;
        return result;
    }
    if (std::string refusal = ReportRefusal(options); !refusal.empty()) {
        result.refusal = std::move(refusal);
        return result;
    }
    DropSecondNames(ports, linkTargets);
    if (ports.empty()) {
        result.refusal = "no serial port found";
        return result;
    }

    // Wraps a callback taking a port name into one taking an index; both hold references, which
    // stay valid because RunHall returns before this call does.
    const auto tell = [&ports](const std::function<void(const std::string&, const std::string&)>& to) {
        return [&ports, &to](std::size_t i, const std::string& text) {
            // An empty callback is skipped.
            if (to)
                to(ports[i], text);
        };
    };
    result.run = RunHall(
        options, std::get<Inventory>(loaded), ports, linkTargets, tell(callbacks.progress),
        [&stop] { return stop.load(); }, tell(callbacks.finished));
    // Taken once: the record and the result must agree.
    result.stopped = stop.load();
    result.recordProblem = SaveRecord(options, result.run, result.stopped ? stopName : "");
    return result;
}

} // namespace vantor
