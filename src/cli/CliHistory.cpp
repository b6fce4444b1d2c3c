#include "cli/CliHistory.h"

#include "app/DeviceHistory.h"
#include "app/HistoryFile.h"
#include "app/Json.h"
#include "config/ConfigFields.h"
#include "hall/HallHistory.h"

#include <algorithm>
#include <numeric>

namespace vantor {

namespace {

std::string ResultWord(const Outcome& outcome) {
    switch (outcome.failure) {
    case Failure::None:
        return std::string(kResultVerified);
    case Failure::Restored:
        return std::string(kResultRestored);
    case Failure::HalfProgrammed:
        return std::string(kResultHalfProgrammed);
    default:
        return std::string(kResultFailed);
    }
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// "DeviceIP 192.168.1.50 -> 10.0.0.7, AMPPORT 1234 -> 502" for the fields that
// changed; the steps that changed for a script ("script 3 step 1 (empty) -> ...");
// "undone: ..." where the write was put back, "not written: ..." where it failed.
std::string ChangesText(const HistoryEntry& e) {
    std::vector<std::string> parts;
    for (const HistoryField& f : e.fields)
        if (!f.before || *f.before != f.after)
            parts.push_back(f.name + " " + (f.before ? *f.before : "?") + " -> " + f.after);
    if (e.stepsAfter) {
        const std::string slotName =
            e.scriptSlots.size() == 1 ? "script " + std::to_string(e.scriptSlots.front()) + " " : "";
        const std::vector<std::string> none;
        const std::vector<std::string>& before = e.stepsBefore ? *e.stepsBefore : none;
        const std::size_t n = std::max(before.size(), e.stepsAfter->size());
        for (std::size_t i = 0; i < n; ++i) {
            const std::string was = i < before.size() ? before[i] : "";
            const std::string now = i < e.stepsAfter->size() ? (*e.stepsAfter)[i] : "";
            if (was != now || !e.stepsBefore)
                if (!was.empty() || !now.empty())
                    parts.push_back(slotName + "step " + std::to_string(i + 1) + " " +
                                    (e.stepsBefore ? (was.empty() ? "(empty)" : was) : "?") + " -> " +
                                    (now.empty() ? "(empty)" : now));
        }
    }
    if (parts.empty())
        return "no change";
    // What was written and then put back, or never written, did not happen to the device.
    const std::string how = e.result == kResultRestored ? "undone: " : e.result == kResultFailed ? "tried: " : "";
    return how + Joined(parts, ", ");
}

std::string EntryText(const HistoryEntry& e) {
    std::string what = e.what;
    for (const int slot : e.scriptSlots)
        what += " " + std::to_string(slot);
    std::string text = e.time + "  " + e.serial + "  " + e.program + (e.command.empty() ? "" : " " + e.command) + "  " +
                       e.port + "  " + e.user + "  " + what + "  " + e.result + "\n    " + ChangesText(e) + "\n";
    if (!e.backup.empty())
        text += "    backup: " + e.backup + "\n";
    if (!e.message.empty())
        text += "    " + e.message + "\n";
    return text;
}

// The unreadable lines the text names; the JSON names them all.
constexpr std::size_t kUnreadableNamed = 20;

// `history --json`: the entries as the history file holds them, and the lines that are
// no entry, counted and named ("FILE:LINE"). A store of years holds many entries: each
// is written on its own into the list, not gathered into one tree first.
std::string HistoryJsonReport(const std::string& root, const std::string& serial, std::vector<HistoryEntry> entries,
                              const std::vector<std::string>& unreadableAt) {
    const Json head = {{"command", "history"}, {"store", root}, {"serial", serial.empty() ? Json() : Json(serial)}};
    const Json tail = {{"unreadable", unreadableAt.size()}, {"unreadable_lines", unreadableAt}};
    std::string out = JsonLine(head);
    out.back() = ','; // the head's closing brace: the list follows
    out += "\"entries\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            out += ',';
        out += JsonLine(HistoryJson(std::move(entries[i])));
    }
    out += "],";
    out += JsonLine(tail).substr(1); // the tail's members and its closing brace
    return out + "\n";
}

} // namespace

std::string RecordCliChange(const CliOptions& options, const CliInput& input, const DeviceResult& result,
                            const ChangeBefore& before) {
    // Without the serial number the line would land in no device's history.
    if (!result.chip)
        return "the device's serial number was not read";
    HistoryEntry e;
    e.time = HistoryTimeNow();
    e.serial = result.chip->serial;
    e.program = std::string(kProgramCli);
    e.command = CommandName(options.command);
    e.port = result.port;
    e.user = CurrentUserName();
    if (options.command == CliCommand::Write) {
        e.what = "configuration";
        const DeviceConfig after = AsSent(input.config);
        for (const ConfigFieldInfo& info : ConfigFields())
            e.fields.push_back({std::string(info.fileKey),
                                before.config ? std::optional(FieldText(*before.config, info)) : std::nullopt,
                                FieldText(after, info)});
    } else {
        e.what = "script";
        e.scriptSlots.push_back(options.scriptNumber);
        if (before.slots)
            e.stepsBefore = SlotRows(*before.slots);
        e.stepsAfter = options.command == CliCommand::ScriptDelete ? std::vector<std::string>{} : input.rows;
    }
    e.result = ResultWord(result.outcome);
    e.backup = result.backup;
    e.message = HowLeft(options, result);
    const std::string root = DefaultDevicesRoot();
    // With no store, the history stays beside the backups --backup-dir names.
    return AppendHistory(root.empty() ? options.backupDir : root, e);
}

int RunHistoryCommand(const CliOptions& options, std::string& out, std::string& err) {
    const std::string root = DefaultDevicesRoot();
    if (root.empty()) {
        err = "vantor-cli: no device history: neither VANTOR_DATA, XDG_DATA_HOME nor HOME is set to an absolute path\n";
        return 2;
    }
    const std::vector<std::string> serials =
        options.serial.empty() ? HistorySerials(root) : std::vector<std::string>{options.serial};
    std::vector<HistoryEntry> entries;
    std::vector<std::string> unreadableAt;
    std::vector<std::string> tooLong;
    for (const std::string& serial : serials) {
        DeviceHistory history = ReadDeviceHistory(root, serial);
        unreadableAt.insert(unreadableAt.end(), history.unreadableAt.begin(), history.unreadableAt.end());
        for (const std::size_t line : history.tooLong)
            tooLong.push_back("line " + std::to_string(line) + " of " + DeviceFolder(root, serial) + "/" +
                              std::string(kHistoryFileName) + " is longer than " +
                              std::to_string(kMaxHistoryLineBytes >> 20) + " MiB: it is no entry and was not read");
        for (HistoryEntry& entry : history.entries)
            entries.push_back(std::move(entry));
    }
    // Newest first across devices too; the times of one zone sort as text.
    // The order is found on indices and the entries moved once: an entry is large.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&entries](std::size_t a, std::size_t b) { return entries[a].time > entries[b].time; });
    std::vector<HistoryEntry> sorted;
    sorted.reserve(entries.size());
    for (const std::size_t i : order)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
    if (options.json) {
        out = HistoryJsonReport(root, options.serial, std::move(entries), unreadableAt);
        return 0;
    }
    if (entries.empty() && unreadableAt.empty())
        out = (options.serial.empty() ? "no writes recorded in " + root
                                      : "no writes recorded for " + options.serial + " in " + root) +
              "\n";
    for (const HistoryEntry& entry : entries)
        out += EntryText(entry);
    if (!unreadableAt.empty()) {
        out += std::to_string(unreadableAt.size()) + " line(s) of the history could not be read:\n";
        for (std::size_t i = 0; i < unreadableAt.size() && i < kUnreadableNamed; ++i)
            out += "    " + unreadableAt[i] + "\n";
        if (unreadableAt.size() > kUnreadableNamed)
            out += "    and " + std::to_string(unreadableAt.size() - kUnreadableNamed) + " more\n";
    }
    for (const std::string& line : tooLong)
        out += line + "\n";
    return 0;
}

} // namespace vantor
