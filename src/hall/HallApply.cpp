/*
 * Runs a hall plan or apply in two parallel passes over the ports. The first pass connects to each
 * port and reads its configuration; MatchDevices then pairs every device with an inventory row
 * once all reads are done. The second pass reads the script slots each matched row names, sets a
 * plan result, and under apply hands devices with changes to ApplyDevice. ApplyDevice keeps
 * backups, writes fields then slots, and on a failure after a change calls Undo, which puts slots
 * back in reverse order and then fields, describing the device through NowHolds when that fails
 * too. Each thread touches only its own HallDevice and its own session slot.
 */
#include "hall/HallApply.h"

#include "config/ConfigFile.h"
#include "hall/Backup.h"
#include "hall/DeviceSession.h"
#include "hall/HallHistory.h"
#include "script/ScriptFile.h"

#include <memory>
#include <thread>

namespace vantor {

namespace {

// Starts one thread per index, each calling job(i), and joins them all before returning, so `job`
// can be held by reference; a count of 0 starts none.
template <typename Job> void InParallel(std::size_t count, const Job& job) {
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        threads.emplace_back([&job, i] { job(i); });
    for (std::thread& thread : threads)
        thread.join();
}

// Separates parts with ", ": {"a", "b"} gives "a, b", and an empty vector gives "".
std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

// What the apply changes on a device, by name: "DeviceIP, AMPPORT, script2".
std::string ChangeNames(const HallDevice& device) {
    // Field names follow the order of device.fields, one name for each ConfigFields entry whose
    // field matches; slot names come after them.
    std::vector<std::string> names;
    for (const FieldChange& change : device.fields)
        for (const ConfigFieldInfo& info : ConfigFields())
            if (info.field == change.field)
                names.emplace_back(info.fileKey);
    for (const int number : device.changedSlots())
        names.push_back("script" + std::to_string(number));
    return Joined(names);
}

// Keeps what the device holds in the fields and slots about to change.
Outcome KeepBackups(const HallOptions& options, HallDevice& device) {
    // An empty backupDir falls back to DefaultBackupRoot.
    const std::string root = options.backupDir.empty() ? DefaultBackupRoot() : options.backupDir;
    // Null while the configuration is kept, so its path goes only into device.backups; for a slot
    // it points at that slot's backup string.
    std::string* keptAs = nullptr;
    // KeepBackup reports a failure as an empty path, and the first failure ends KeepBackups before
    // any write.
    const auto keep = [&](const std::string& what, std::string_view extension, const std::string& bytes) {
        const KeptFile file = KeepBackup(root, device.serial, device.port, what, extension, bytes);
        if (file.path.empty())
            return Outcome::Fail(Failure::FileError, file.problem + " (--no-backup changes without one)");
        device.backups.push_back(file.path);
        if (keptAs)
            *keptAs = file.path;
        return Outcome::Ok();
    };
    // The configuration is kept only when fields change, and first, so device.backups.front() is
    // its backup; it dereferences device.before, so the configuration must have been read.
    if (!device.fields.empty())
        if (Outcome kept =
                keep("before-apply", kConfigFileExtension, SerializeConfigFile(device.serial, *device.before));
            !kept.ok())
            return kept;
    // keptAs is set for every slot, but only slots with differences are kept and get their backup
    // path.
    for (SlotPlan& slot : device.slots)
        if (keptAs = &slot.backup; !slot.differences.empty())
            if (Outcome kept = keep("script" + std::to_string(slot.number) + "-before-apply", ".vntscr",
                                    SerializeScriptPositions(SlotRows(slot.before)));
                !kept.ok())
                return kept;
    return Outcome::Ok();
}

// After a put-back that failed: what the device holds now in what the apply touched,
// read from it when it still answers, so that the last words name it.
std::string NowHolds(DeviceSession& session, HallDevice& device, bool fields, const std::vector<SlotPlan*>& touched,
                     bool& known) {
    // `known` starts true and becomes false on the first read that fails.
    known = true;
    std::vector<std::string> parts;
    if (fields) {
        // A successful read replaces device.held, and each slot read that succeeds fills that
        // slot's heldAfter, so the record shows what was read back.
        if (session.readConfig(DeviceSession::ConfigRead::Kept).ok()) {
            device.held = session.config();
            parts.push_back(HeldConfigText(*device.held));
        } else {
            known = false;
            parts.emplace_back("what the device holds now could not be read");
        }
    }
    for (SlotPlan* slot : touched) {
        ScriptSlots slots;
        if (session.readScript(slot->number, slots).ok()) {
            slot->heldAfter = SlotRows(slots);
            parts.push_back(HeldSlotText(slot->number, slots));
        } else {
            known = false;
            parts.push_back("what script " + std::to_string(slot->number) + " holds now could not be read");
        }
    }
    // Parts are joined with "; ", so the note names the configuration first and then each touched
    // slot in apply order.
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

// A device that lost its link is put right by the same apply once it is back.
std::string PutRight(const Outcome& outcome) {
    // Only a lost link gets the hint to rerun the apply; every other failure adds "".
    return outcome.failure == Failure::LinkLost
               ? "; plug it back and run the same apply again: it writes only what is missing"
               : "";
}

// A change failed or was stopped after it began: put back what the device held in every
// field and slot the apply touched, each verified.
void Undo(DeviceSession& session, HallDevice& device, const Outcome& failed, const std::vector<ConfigField>& fields,
          const std::vector<SlotPlan*>& touched) {
    // With no backup kept, nothing can be put back; the note then rests on the failure alone.
    if (device.backups.empty()) {
        // Without a read after the failure, only a device that answered every command is
        // known to hold neither; after a lost or unanswered one it is unknown.
        const bool answered = failed.failure != Failure::Timeout && failed.failure != Failure::LinkLost;
        device.result = "half-programmed";
        device.note = (answered ? "neither as it was nor as planned: " : "unknown: ") + failed.message +
                      (answered ? "" : "; the last command sent to it was \"" + session.lastChange() + "\"") +
                      "; no backup was kept (--no-backup), so nothing was put back" + PutRight(failed);
        return;
    }
    // Stop checks are turned off so that a stop request cannot cut the put-back short.
    session.setStopChecks(false);
    Outcome restored = Outcome::Ok();
    // A lost link is reconnected first; if that fails, no write is tried and `restored` carries
    // its failure.
    if (failed.failure == Failure::LinkLost)
        restored = session.reconnect();
    // Undone in the reverse order of the apply: the slots last written first.
    for (auto slot = touched.rbegin(); slot != touched.rend() && restored.ok(); ++slot)
        restored = session.writeScript((*slot)->number, SlotRows((*slot)->before));
    // Fields are put back only after every touched slot was, and the first failed write ends the
    // put-back.
    if (restored.ok() && !fields.empty())
        restored = session.writeFields(*device.before, fields);
    if (restored.ok()) {
        device.result = "restored";
        device.note = "as it was: " + failed.message + "; restored and verified what it held (backup " +
                      Joined(device.backups) + ")";
        return;
    }
    // Putting it back failed, so the device is read again to say what it holds.
    device.result = "half-programmed";
    bool known = true;
    const std::string holds = NowHolds(session, device, !fields.empty(), touched, known);
    // A device that could not be read back may hold anything, the planned values too.
    device.note = (known ? "neither as it was nor as planned: " : "unknown: ") + failed.message +
                  "; putting it back failed too (" + restored.message + "); " + holds +
                  (known ? "" : "; the last command sent to it was \"" + session.lastChange() + "\"") +
                  "; what it held is in " + Joined(device.backups) + PutRight(failed);
}

// Keeps the backups, writes the changed fields, then each slot with differences, stopping at the
// first failure; success, an untouched failure and a failure after a change each set their own
// result and note.
void ApplyDevice(const HallOptions& options, DeviceSession& session, HallDevice& device,
                 const std::function<bool()>& stop) {
    // Backups come before any write: when one cannot be kept, the device is left as it was.
    if (options.backup)
        if (Outcome kept = KeepBackups(options, device); !kept.ok()) {
            device.result = FailureWord(kept.failure);
            device.note = "as it was: " + kept.message + "; nothing was written";
            return;
        }
    std::vector<ConfigField> fields;
    for (const FieldChange& change : device.fields)
        fields.push_back(change.field);
    std::vector<SlotPlan*> touched;
    Outcome outcome = Outcome::Ok();
    // Fields go first; once they fail, the slot loop skips every slot.
    if (!fields.empty())
        outcome = session.writeFields(device.after, fields);
    for (SlotPlan& slot : device.slots) {
        if (!outcome.ok() || slot.differences.empty())
            continue;
        // Compared after the write to tell whether anything was sent to this slot, even when its
        // write then failed.
        const std::string sentBefore = session.lastChange();
        const bool changedBefore = session.changed();
        outcome = session.writeScript(slot.number, slot.rows);
        // A slot the stop came before is not touched: nothing was sent to it.
        if (session.changed() != changedBefore || session.lastChange() != sentBefore)
            touched.push_back(&slot);
    }
    // A stop that came while the last change was read back is still a stop.
    if (outcome.ok() && stop && stop())
        outcome = Outcome::Fail(Failure::Interrupted, "interrupted while the change was verified");
    // The backups are named in the success note only when some were kept.
    const std::string kept = device.backups.empty() ? "" : "; before: " + Joined(device.backups);
    // writtenSlots lists the slots something was sent to, in write order; RecordHallApply uses it
    // to leave out the slots never reached.
    for (const SlotPlan* slot : touched)
        device.writtenSlots.push_back(slot->number);
    if (outcome.ok()) {
        device.result = "programmed";
        device.note = "as planned: " + ChangeNames(device) + " written and verified" + kept;
        return;
    }
    // No command changed the device, so there is nothing to put back and the failure word is the
    // result.
    if (!session.changed()) {
        device.result = FailureWord(outcome.failure);
        device.note = "as it was: " + outcome.message + "; nothing was written";
    } else {
        Undo(session, device, outcome, fields, touched);
    }
    // Stopped only when the interrupt left the device as it was, either with nothing written or
    // with everything restored.
    device.stopped = outcome.failure == Failure::Interrupted && device.note.starts_with("as it was");
}

// Reads the slots the device's row names and plans them; false when a read failed.
bool ReadSlots(DeviceSession& session, HallDevice& device, const Inventory& inventory) {
    // Reads slots 1 to kInventorySlots that the row flags; the first failed read is stored in
    // device.read and nothing is planned.
    std::vector<int> numbers;
    std::vector<ScriptSlots> read;
    const InventoryRow& row = inventory.rows[*device.row];
    for (int n = 1; n <= kInventorySlots; ++n) {
        if (!row.scripts[static_cast<std::size_t>(n - 1)])
            continue;
        ScriptSlots slots;
        if (Outcome outcome = session.readScript(n, slots); !outcome.ok()) {
            device.read = outcome;
            return false; // `before` stays: what the device was read to hold, nothing written
        }
        numbers.push_back(n);
        read.push_back(slots);
    }
    // numbers and read stay in step: read[k] is what slot numbers[k] held.
    PlanSlots(device, numbers, read, inventory);
    return true;
}

// A device not read is "not-found" when missing and otherwise its failure word; a read device
// without a row is "no-row"; otherwise "changes" or "unchanged".
std::string PlanResult(const HallDevice& device) {
    if (!device.found())
        return device.missing ? "not-found" : std::string(FailureWord(device.read.failure));
    if (!device.row)
        return "no-row";
    return device.changes() ? "changes" : "unchanged";
}

} // namespace

HallRun RunHall(const HallOptions& options, const Inventory& inventory, const std::vector<std::string>& ports,
                const std::vector<std::string>& linkTargets,
                const std::function<void(std::size_t, const std::string&)>& progress, const std::function<bool()>& stop,
                const std::function<void(std::size_t, const std::string&)>& finished) {
    HallRun run;
    // Only devices whose connect and configuration read both succeeded keep a session; the rest
    // stay null.
    std::vector<std::unique_ptr<DeviceSession>> sessions(ports.size());
    run.devices.resize(ports.size());

    // Every device is read before any is matched: the matching needs them all.
    InParallel(ports.size(), [&](std::size_t i) {
        HallDevice& device = run.devices[i];
        device.port = ports[i];
        // linkTargets may be shorter than ports; a missing entry means no link.
        device.device = i < linkTargets.size() ? linkTargets[i] : "";
        auto session = std::make_unique<DeviceSession>(ports[i], options.baud, options.timeout,
                                                       [&, i](const std::string& text) { progress(i, text); });
        session->setStopCheck(stop);
        device.read = session->connect();
        if (device.read.ok())
            device.read = session->readConfig();
        if (device.read.ok()) {
            device.before = session->config();
            device.serial = session->chip().serial;
            sessions[i] = std::move(session);
        } else {
            progress(i, std::string(FailureWord(device.read.failure)) + ": " + device.read.message);
        }
        device.time = UtcNow();
    });

    // Matching comes after the first pass has joined, so it sees every device.
    run.problems = MatchDevices(inventory, run.devices, options.requireAll);

    const bool apply = options.command == HallJob::Apply;
    // The writes start only when matching found no problem.
    run.applied = apply && run.problems.empty();
    // Each device goes on from its own read to its own write: none waits for another.
    const auto finishDevice = [&](std::size_t i, HallDevice& device) {
        // The session is moved out, so this call owns it and releases it when it returns.
        const std::unique_ptr<DeviceSession> session = std::move(sessions[i]);
        // Slots are read only for devices with a session and a matched row.
        if (session && device.row && !ReadSlots(*session, device, inventory))
            progress(i, std::string(FailureWord(device.read.failure)) + ": " + device.read.message);
        device.result = PlanResult(device);
        device.time = UtcNow();
        if (apply && device.read.failure == Failure::Interrupted) {
            device.note = "as it was: stopped while it was read";
            device.stopped = true;
        } else if (apply && !device.missing && !device.read.ok())
            device.note = "as it was: nothing written; " + device.read.message;
        // Only devices planned as "changes" go on under apply; the rest keep their plan result.
        if (!apply || device.result != "changes")
            return;
        if (!run.problems.empty()) {
            device.result = "not-applied";
            device.note = "as it was: nothing was written (the checks refused the apply)";
        } else if (stop && stop()) {
            device.result = "interrupted";
            device.note = "as it was: stopped before anything was written";
            device.stopped = true;
        } else {
            ApplyDevice(options, *session, device, stop);
            // The history is recorded after the apply, whatever its outcome; a failed record only
            // extends the note.
            if (const std::string problem = RecordHallApply(options, device); !problem.empty())
                device.note += "; not recorded in the device's history: " + problem;
            device.time = UtcNow();
            progress(i, device.result);
        }
    };
    InParallel(ports.size(), [&](std::size_t i) {
        HallDevice& device = run.devices[i];
        finishDevice(i, device);
        // `finished` is called once per port, after that port's result is final.
        if (finished)
            finished(i, (device.serial.empty() ? "" : "serial " + device.serial + ": ") + device.result);
    });
    // Gives every device a time and a result, and notes that an unchanged device had nothing
    // written under apply.
    for (HallDevice& device : run.devices) {
        if (device.time.empty())
            device.time = UtcNow();
        if (device.result.empty())
            device.result = PlanResult(device);
        if (apply && device.result == "unchanged")
            device.note = "nothing written";
    }
    return run;
}

} // namespace vantor
