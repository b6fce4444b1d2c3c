/*
 * Runs one command against one or more serial ports at once and turns each port's run into a
 * DeviceResult. LoadCliInput reads and checks any file the command needs before a port is opened.
 * RunOnPorts then starts one thread per port, and each thread's RunOnPort opens a DeviceSession,
 * connects, and picks the work for the command. A change goes through ChangeDevice: it takes a
 * backup unless --no-backup is given, makes the change, and if a change that had begun fails, Undo
 * writes the backup back. After every thread has ended, SaveOutputs writes read results to files
 * or standard output, and HowLeft gives each device's closing words.
 */
#include "cli/CliRun.h"

#include "app/DataFolder.h"
#include "app/FileIo.h"
#include "cli/CliHistory.h"
#include "config/ConfigFields.h"
#include "config/ConfigFile.h"
#include "config/ConfigFileCheck.h"
#include "hall/Backup.h"
#include "hall/DeviceSession.h"
#include "hall/InputFile.h"
#include "link/Protocol.h"
#include "script/ScriptFile.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace vantor {

namespace {

// A port is opened for `ports` only to ask who is there.
void Identify(DeviceSession& session, DeviceResult& result) {
    // The chip read's outcome becomes the port's outcome; the chip is filled only on success, so a
    // port that fails here is listed without one.
    result.outcome = session.readChip();
    if (result.outcome.ok())
        result.chip = session.chip();
}

// chip, config and presets are filled only when the read succeeds, so callers may dereference
// result.config once the outcome is ok, as CheckConfig and SaveOutputs do.
void ReadConfig(DeviceSession& session, DeviceResult& result) {
    result.outcome = session.readConfig();
    if (!result.outcome.ok())
        return;
    result.chip = session.chip();
    result.config = session.config();
    result.presets = session.loadToPreset();
}

void ReadScript(const CliOptions& options, DeviceSession& session, DeviceResult& result) {
    ScriptSlots slots;
    result.outcome = session.readScript(options.scriptNumber, slots);
    if (!result.outcome.ok())
        return;
    // Steps are filled before the serial read, so a failed chip read leaves steps set but the
    // outcome failed; SaveOutputs skips such results.
    result.steps = SlotRows(slots);
    // The serial number is asked for only when the file name wants it.
    if (options.output.find("{serial}") != std::string::npos) {
        if (Outcome chip = session.readChip(); !chip.ok()) {
            result.outcome = chip;
            return;
        }
        result.chip = session.chip();
    }
}

// The fields where the device differs from the file, as "KEY: device X, file Y".
void CheckConfig(const CliInput& input, DeviceSession& session, DeviceResult& result) {
    ReadConfig(session, result);
    if (!result.outcome.ok())
        return;
    std::string differences;
    for (const ConfigFieldInfo& info : ConfigFields()) {
        // Each field is compared as an int32_t; FieldValue takes it from the file's values and
        // from the device's alike.
        int32_t wanted = FieldValue(input.config, info.field);
        // The device holds the code a write would send: a code below 1 goes as 255.
        if (info.field == ConfigField::LoadingMode && wanted < 1)
            wanted = kLoadingCodeNone;
        const int32_t held = FieldValue(*result.config, info.field);
        if (held == wanted)
            continue;
        // IPv4 fields print as addresses, every other field as a decimal number.
        const auto text = [&](int32_t v) {
            return info.kind == FieldKind::Ipv4 ? Ipv4Text(static_cast<uint32_t>(v)) : std::to_string(v);
        };
        // Differences are joined with "; ", e.g. "KEY: device 5, file 7; OTHER: device 0, file 1".
        differences += (differences.empty() ? "" : "; ") + std::string(info.fileKey) + ": device " + text(held) +
                       ", file " + text(wanted);
    }
    // The values may match while the file was kept from another device: say so.
    const std::string serial = result.chip ? result.chip->serial : "";
    // No warning when the file has no DeviceSerial or names this device; a device with an empty
    // serial is described as "without a serial number".
    const std::string otherDevice = input.serial.empty() || input.serial == serial
                                        ? ""
                                        : "the file's DeviceSerial " + input.serial +
                                              " names another device (this one is " +
                                              (serial.empty() ? "without a serial number" : serial) + ")";
    // A match stays Ok even with the serial warning; HowLeft then prints "matches; " followed by
    // the warning.
    if (differences.empty()) {
        result.outcome = Outcome::Ok();
        result.outcome.message = otherDevice;
    } else {
        // The serial warning comes first, so it is read before the field list.
        result.outcome =
            Outcome::Fail(Failure::Differs, otherDevice.empty() ? differences : otherDevice + "; " + differences);
    }
}

// Unlike CheckConfig, the script check compares only steps and never reads the serial number.
void CheckScript(const CliOptions& options, const CliInput& input, DeviceSession& session, DeviceResult& result) {
    ScriptSlots slots;
    result.outcome = session.readScript(options.scriptNumber, slots);
    if (!result.outcome.ok())
        return;
    result.steps = SlotRows(slots);
    std::string differences;
    for (const SlotDifference& d : SlotDifferences(slots, input.rows))
        differences += (differences.empty() ? "" : "; ") + std::string("step ") + std::to_string(d.position) +
                       ": device " + d.stored + ", file " + d.wanted;
    result.outcome = differences.empty() ? Outcome::Ok() : Outcome::Fail(Failure::Differs, differences);
}

// What a change keeps before it starts, and puts back when it fails.
struct Kept {
    // The configuration read before a write, also handed to Change as the values the device holds
    // now.
    DeviceConfig config;
    // The script slot as read before a script write or delete; empty for a configuration write.
    ScriptSlots slots{};
};

// Reads what the command is about to change and keeps it as a file; a device that
// already holds what the command would put there is said so (alreadyHeld), and no
// file is kept since nothing will change.
Outcome TakeBackup(const CliOptions& options, const CliInput& input, DeviceSession& session, DeviceResult& result,
                   Kept& kept) {
    std::string bytes, what, extension;
    if (options.command == CliCommand::Write) {
        // The chip is taken after this read and its serial names the backup file.
        if (Outcome read = session.readConfig(DeviceSession::ConfigRead::Kept); !read.ok())
            return read;
        kept.config = session.config();
        result.chip = session.chip();
        result.alreadyHeld = HoldsConfig(kept.config, input.config);
        bytes = SerializeConfigFile(result.chip->serial, kept.config);
        what = "before-write";
        extension = kConfigFileExtension;
    } else {
        // For scripts the chip is read first so that the serial number can name the backup.
        if (Outcome chip = session.readChip(); !chip.ok())
            return chip;
        result.chip = session.chip();
        if (Outcome read = session.readScript(options.scriptNumber, kept.slots); !read.ok())
            return read;
        // A delete never counts as already held, even when the slot is already empty, so a backup
        // is always kept for it.
        result.alreadyHeld =
            options.command == CliCommand::ScriptWrite && SlotDifferences(kept.slots, input.rows).empty();
        bytes = SerializeScriptPositions(SlotRows(kept.slots));
        // E.g. script 3 with script delete gives what = "script3-before-delete".
        what = "script" + std::to_string(options.scriptNumber) +
               (options.command == CliCommand::ScriptDelete ? "-before-delete" : "-before-write");
        extension = ".vntscr";
    }
    // Nothing will be written, so no file is kept and result.backup stays empty.
    if (result.alreadyHeld)
        return Outcome::Ok();
    // --backup-dir wins; otherwise the default root, which LoadCliInput has already checked is not
    // empty.
    const std::string root = options.backupDir.empty() ? DefaultBackupRoot() : options.backupDir;
    const KeptFile file = KeepBackup(root, result.chip->serial, result.port, what, extension, bytes);
    // An empty path means the backup failed; the change does not start, and the message points to
    // --no-backup.
    if (file.path.empty())
        return Outcome::Fail(Failure::FileError, file.problem + " (--no-backup changes without one)");
    result.backup = file.path;
    return Outcome::Ok();
}

// Makes the change. With a backup, what it read is what the device holds now: fields
// that already hold what the change would put there are left alone, their backup read
// being their check.
Outcome Change(const CliOptions& options, const CliInput& input, DeviceSession& session, const Kept* held) {
    // Only the three change commands reach this; the default case sends nothing.
    switch (options.command) {
    case CliCommand::Write:
        // Without a backup nothing has been read, so writeConfig gets no held values to compare
        // with.
        return session.writeConfig(input.config, held ? &held->config : nullptr);
    case CliCommand::ScriptWrite:
        // A script write receives no held slots; TakeBackup already settled whether the slot held
        // these steps.
        return session.writeScript(options.scriptNumber, input.rows);
    case CliCommand::ScriptDelete:
        return session.deleteScript(options.scriptNumber);
    default:
        return Outcome::Ok();
    }
}

// After a put-back that failed: what the device holds now, read from it when it still
// answers (the read goes into the result's config or steps as well), so the last words
// name it rather than leave the technician to guess.
std::string NowHolds(const CliOptions& options, DeviceSession& session, DeviceResult& result) {
    if (options.command == CliCommand::Write) {
        if (!session.readConfig().ok())
            return "what the device holds now could not be read";
        result.config = session.config();
        return HeldConfigText(*result.config);
    }
    ScriptSlots slots;
    if (!session.readScript(options.scriptNumber, slots).ok())
        return "what script " + std::to_string(options.scriptNumber) + " holds now could not be read";
    result.steps = SlotRows(slots);
    return HeldSlotText(options.scriptNumber, slots);
}

// A change failed (or was stopped) after it began: put the backup back and verify it.
void Undo(const CliOptions& options, DeviceSession& session, DeviceResult& result, const Kept& kept) {
    // The first failure is kept in result.cause; HowLeft then gives the message as it stands and
    // does not add "nothing was changed".
    const Outcome failed = result.outcome;
    result.cause = failed.failure;
    const bool config = options.command == CliCommand::Write;
    const std::string what = config ? "configuration" : "script " + std::to_string(options.scriptNumber);
    // Without a backup there is nothing to write back; the device stays as the failed change left
    // it.
    if (result.backup.empty()) {
        result.outcome = Outcome::Fail(Failure::HalfProgrammed,
                                       failed.message + "; left half-programmed; no backup was kept (--no-backup)");
        return;
    }
    session.setStopChecks(false);
    Outcome restored = Outcome::Ok();
    // Only a lost link needs a new connection; other failures write back over the open session.
    if (failed.failure == Failure::LinkLost)
        restored = session.reconnect();
    // Writes the kept copy with no held values passed, unlike Change.
    if (restored.ok())
        restored =
            config ? session.writeConfig(kept.config) : session.writeScript(options.scriptNumber, SlotRows(kept.slots));
    // Even a successful put-back is a failure: the asked change is not on the device.
    if (restored.ok())
        result.outcome = Outcome::Fail(Failure::Restored,
                                       failed.message + "; restored the previous " + what + " from " + result.backup);
    else
        result.outcome =
            Outcome::Fail(Failure::HalfProgrammed, failed.message + "; left half-programmed (" + restored.message +
                                                       "); " + NowHolds(options, session, result) + "; the previous " +
                                                       what + " is in " + result.backup);
}

void ChangeDevice(const CliOptions& options, const CliInput& input, DeviceSession& session, DeviceResult& result,
                  const std::function<bool()>& stop, ChangeBefore& before) {
    Kept kept;
    if (options.backup) {
        result.outcome = TakeBackup(options, input, session, result, kept);
        // A device that already holds the change leaves here with an Ok outcome and is sent
        // nothing.
        if (!result.outcome.ok() || result.alreadyHeld)
            return;
        // The state before the change is handed to RunOnPort for the history record.
        if (options.command == CliCommand::Write)
            before.config = kept.config;
        else
            before.slots = kept.slots;
    } else if (session.readChip().ok()) {
        // The serial number files the change in the device's history.
        result.chip = session.chip();
    }
    result.outcome = Change(options, input, session, options.backup ? &kept : nullptr);
    // A stop that came while the change was read back is still a stop: the change is
    // undone like one stopped earlier, not reported as a success.
    if (result.outcome.ok() && session.changed() && stop && stop()) {
        // With no backup there is nothing to write back, so the device keeps the verified change
        // and cause marks it.
        if (result.backup.empty()) {
            result.cause = Failure::Interrupted;
            result.outcome = Outcome::Fail(Failure::Interrupted,
                                           "interrupted after the change was written and verified; the device keeps "
                                           "it (no backup to put back, --no-backup)");
            return;
        }
        // With a backup the stop falls through to Undo below, like any other failed change.
        result.outcome = Outcome::Fail(Failure::Interrupted, "interrupted while the change was verified");
    }
    // A failure before the device was changed needs no undo, and HowLeft then adds "nothing was
    // changed".
    if (!result.outcome.ok() && session.changed())
        Undo(options, session, result, kept);
}

} // namespace

// Runs once before any port is opened; a returned string refuses the whole command. Commands that
// read no file get an empty CliInput.
std::variant<CliInput, std::string> LoadCliInput(const CliOptions& options) {
    CliInput input;
    // A change keeps what the device held first; with nowhere to keep it, nothing starts.
    if (IsChange(options.command) && options.backup && options.backupDir.empty() && DefaultBackupRoot().empty())
        return "no folder for backups: VANTOR_DATA is not set to an absolute path and " + UserDataFolderMissing() +
               "; name one with --backup-dir DIR, or change without a backup with --no-backup";
    // check needs the same complete file as write, since it compares every field.
    if (options.command == CliCommand::Write || options.command == CliCommand::Check) {
        const InputFile read = ReadInputFile(options.file, kMaxConfigFileBytes, "a configuration file");
        if (!read.ok)
            return read.problem;
        // Nobody sees these values before they are programmed: every key must be
        // there and hold a value the device can take.
        const auto checked = CheckConfigFile(read.data);
        if (const auto* problem = std::get_if<ConfigFileProblem>(&checked))
            return ConfigProblemText(options.file, *problem);
        const ConfigFileContents& contents = std::get<ConfigFileContents>(checked);
        contents.applyTo(input.config);
        // The file's serial lets CheckConfig warn when the values were kept from another device.
        input.serial = contents.serial;
    } else if (options.command == CliCommand::ScriptWrite || options.command == CliCommand::ScriptCheck) {
        const InputFile read = ReadInputFile(options.file, kScriptFileMaxBytes, "a script file");
        if (!read.ok)
            return read.problem;
        std::vector<std::string> rows = ScriptRowsFromBytes(read.data);
        // Lines are counted after the byte limit is checked.
        if (rows.size() > kScriptFileMaxLines)
            return options.file + ": more than " + std::to_string(kScriptFileMaxLines) +
                   " lines, too many for a script file";
        // The problem is placed after "file:", so it names the file it came from.
        if (const auto problem = ScriptWriteProblem(rows))
            return options.file + ":" + *problem;
        // An empty slot is what script delete makes; a write of nothing is a wrong file.
        if (options.command == CliCommand::ScriptWrite &&
            std::all_of(rows.begin(), rows.end(), [](const std::string& row) { return row.empty(); }))
            return options.file + ": holds no step; to empty slot " + std::to_string(options.scriptNumber) +
                   ", use script delete";
        input.rows = std::move(rows);
    }
    return input;
}

DeviceResult RunOnPort(const CliOptions& options, const CliInput& input, const std::string& port,
                       const ProgressFn& progress, const std::function<bool()>& stop) {
    // The time covers connecting, the command and the history record.
    const auto start = std::chrono::steady_clock::now();
    DeviceResult result;
    result.port = port;
    ChangeBefore before;
    bool recordChange = false;
    {
        DeviceSession session(port, options.baud, options.timeout, progress);
        session.setStopCheck(stop);
        result.outcome = session.connect();
        // answered reflects only the connect; a later failure still counts as answered.
        result.answered = result.outcome.ok();
        if (result.answered) {
            // Commands with no per-port work keep the connect's Ok outcome.
            switch (options.command) {
            case CliCommand::Help:
            case CliCommand::Version:
            case CliCommand::History:
            case CliCommand::Plan: // a hall of its own: HallCommand
            case CliCommand::Apply:
                break;
            case CliCommand::Ports:
                Identify(session, result);
                break;
            case CliCommand::Read:
                ReadConfig(session, result);
                break;
            case CliCommand::ScriptRead:
                ReadScript(options, session, result);
                break;
            case CliCommand::Write:
            case CliCommand::ScriptWrite:
            case CliCommand::ScriptDelete: {
                ChangeDevice(options, input, session, result, stop, before);
                // A device that held the change already was sent nothing: no write to record.
                recordChange = result.chip.has_value() && !result.alreadyHeld;
                break;
            }
            case CliCommand::Check:
                CheckConfig(input, session, result);
                break;
            case CliCommand::ScriptCheck:
                CheckScript(options, input, session, result);
                break;
            }
        }
    }
    // Every change tried on a device whose serial number is known is recorded, once the
    // port is let go.
    if (recordChange)
        result.historyProblem = RecordCliChange(options, input, result, before);
    result.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The last progress line is "done" or the failure word and message.
    if (progress)
        progress(result.outcome.ok()
                     ? "done"
                     : std::string(FailureWord(result.outcome.failure)) + ": " + result.outcome.message);
    return result;
}

// Each thread writes only its own results[i], so results needs no lock; options, input and stop
// are shared by every thread and only read here, and progress is called from the port threads with
// the port's index.
std::vector<DeviceResult> RunOnPorts(const CliOptions& options, const CliInput& input,
                                     const std::vector<std::string>& ports,
                                     const std::function<void(std::size_t, const std::string&)>& progress,
                                     const std::function<bool()>& stop) {
    std::vector<DeviceResult> results(ports.size());
    std::vector<std::thread> threads;
    threads.reserve(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        threads.emplace_back([&, i] {
            results[i] = RunOnPort(
                options, input, ports[i],
                [&, i](const std::string& text) {
                    if (progress)
                        progress(i, text);
                },
                stop);
        });
    }
    // Every thread is joined before returning, so results come back in the order of ports.
    for (std::thread& thread : threads)
        thread.join();
    return results;
}

void SaveOutputs(const CliOptions& options, std::vector<DeviceResult>& results,
                 const std::function<void(const std::string&)>& standardOutput) {
    // Only read and script read with -o save anything; every other command returns at once.
    if (options.output.empty() || (options.command != CliCommand::Read && options.command != CliCommand::ScriptRead))
        return;
    const auto bytesOf = [&](const DeviceResult& r) {
        // config and steps are dereferenced only for results whose outcome is ok, which ReadConfig
        // and ReadScript fill.
        return options.command == CliCommand::Read ? SerializeConfigFile(r.chip ? r.chip->serial : "", *r.config)
                                                   : SerializeScriptPositions(*r.steps);
    };
    // With "-" each successful device's bytes go to standard output in port order; failed devices
    // print nothing.
    if (options.output == "-") {
        for (const DeviceResult& r : results)
            if (r.outcome.ok())
                standardOutput(bytesOf(r));
        return;
    }
    // Grouping by path catches devices that would overwrite each other: two devices without a
    // serial and "{serial}.vntdev" both map to "unknown.vntdev", and neither is saved.
    std::map<std::string, std::vector<std::size_t>> byPath;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].outcome.ok())
            byPath[OutputPathFor(options.output, results[i].port, results[i].chip ? results[i].chip->serial : "")]
                .push_back(i);
    for (const auto& [path, devices] : byPath) {
        if (devices.size() > 1) {
            std::string ports;
            for (const std::size_t i : devices)
                ports += (ports.empty() ? "" : ", ") + results[i].port;
            for (const std::size_t i : devices)
                results[i].outcome =
                    Outcome::Fail(Failure::FileError, "not saved: " + ports + " would all be saved as " + path +
                                                          " (same or no serial number; use {port})");
            continue;
        }
        DeviceResult& r = results[devices.front()];
        const SaveResult saved = SaveFile(path, bytesOf(r));
        // A path used by exactly one device is written; a failed save turns that device's outcome
        // into a FileError.
        if (saved)
            r.savedTo = path;
        else
            r.outcome = Outcome::Fail(Failure::FileError, "cannot write " + path + ": " + SaveErrorText(saved));
    }
}

std::string HowLeft(const CliOptions& options, const DeviceResult& result) {
    if (!result.outcome.ok()) {
        // These messages already say what the device holds, so nothing is added.
        if (result.outcome.failure == Failure::Restored || result.outcome.failure == Failure::HalfProgrammed ||
            result.cause != Failure::None)
            return result.outcome.message;
        // Any other failure of a change happened before the device was changed.
        return result.outcome.message + (IsChange(options.command) ? "; nothing was changed" : "");
    }
    const std::string n = std::to_string(options.scriptNumber);
    const std::string kept = result.backup.empty() ? "" : "; what it held before is kept in " + result.backup;
    switch (options.command) {
    case CliCommand::Write:
        return (result.alreadyHeld ? "the device already held this configuration; nothing written"
                                   : "configuration written and verified") +
               kept;
    case CliCommand::ScriptWrite:
        return (result.alreadyHeld ? "slot " + n + " already held these steps; nothing written"
                                   : "script " + n + " written and verified") +
               kept;
    case CliCommand::ScriptDelete:
        return "script " + n + " deleted" + kept;
    case CliCommand::Check:
    case CliCommand::ScriptCheck:
        // A check's Ok message holds only the serial warning, if any.
        return result.outcome.message.empty() ? "matches" : "matches; " + result.outcome.message;
    default:
        // Reads and ports say "read" unless SaveOutputs wrote a file.
        return result.savedTo.empty() ? "read" : "saved " + result.savedTo;
    }
}

} // namespace vantor
