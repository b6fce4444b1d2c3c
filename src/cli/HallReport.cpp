/*
 * Turns a hall run into what is printed and kept: a summary for people, one JSON line, or a CSV
 * table, along with the exit status and a saved record. After() chooses each device's values after
 * the run from its result word, and both JSON and CSV use it. Failed() sorts result words into
 * fine and failed, and both the exit status and the summary use it. A result word missing from its
 * list counts as failed everywhere. SaveRecord picks JSON or CSV from the report file's name.
 */
#include "cli/HallReport.h"

#include "app/FileIo.h"
#include "app/Json.h"
#include "cli/ResultReport.h"
#include "link/Protocol.h"

#include <algorithm>

namespace vantor {

namespace {

// Gives one field as CSV text. An IPv4 field is cast to unsigned first, so an address with the
// high bit set keeps its bit pattern instead of printing as a negative number. Other fields are
// printed in decimal.
std::string Value(const ConfigFieldInfo& info, const DeviceConfig& config) {
    const int32_t value = FieldValue(config, info.field);
    return info.kind == FieldKind::Ipv4 ? Ipv4Text(static_cast<uint32_t>(value)) : std::to_string(value);
}

// What the device holds once the run is over: the plan's values after a plan (and the
// file's after a check), the old ones where nothing was written or all was put back,
// what it was read to hold where putting back failed (unknown when it could not be read).
std::optional<DeviceConfig> After(const HallDevice& device) {
    // A row that was not found on any port has no device, so nothing is known of its values.
    if (!device.found())
        return std::nullopt;
    if (device.result == "half-programmed")
        return device.held;
    if (device.result == "programmed" || device.result == "changes" || device.result == "differs" ||
        device.result == "matches")
        return device.after;
    return device.before;
}

// Joins the changed slot numbers with `separator`: slots 2 and 5 with " " give "2 5".
std::string SlotList(const HallDevice& device, const char* separator) {
    std::string text;
    for (const int number : device.changedSlots())
        text += (text.empty() ? "" : separator) + std::to_string(number);
    return text;
}

std::string Message(const HallDevice& device) {
    // A note takes the place of the plan lines entirely; without one, the plan lines are joined
    // with "; ".
    if (!device.note.empty())
        return device.note;
    const std::vector<std::string> lines = PlanLines(device);
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "; ") + line;
    return text;
}

Json JsonConfig(const std::optional<DeviceConfig>& config) {
    // A missing config becomes JSON null, so "before" and "after" stay present but empty for a
    // device that could not be read.
    if (!config)
        return nullptr;
    Json json = Json::object();
    for (const ConfigFieldInfo& info : ConfigFields()) {
        const int32_t value = FieldValue(*config, info.field);
        // The keys are the fields' file keys, so this object uses the same names as the inventory
        // file.
        json[std::string(info.fileKey)] =
            info.kind == FieldKind::Ipv4 ? Json(Ipv4Text(static_cast<uint32_t>(value))) : Json(value);
    }
    return json;
}

Json JsonList(const std::vector<std::string>& items) { return items; }

// Each changing slot as it is after the run, as After() tells the values: {"3": [rows]}.
Json JsonScriptsAfter(const HallDevice& device) {
    Json json = Json::object();
    for (const SlotPlan& slot : device.slots) {
        // A slot with no differences is left out, so the object holds only the changing slots,
        // keyed by slot number as text.
        if (slot.differences.empty())
            continue;
        Json& rows = json[std::to_string(slot.number)];
        // For half-programmed, the rows read back after a failed restore are used; when they could
        // not be read, the value is null.
        if (device.result == "half-programmed")
            rows = slot.heldAfter ? JsonList(*slot.heldAfter) : Json();
        else if (device.result == "programmed" || device.result == "changes")
            rows = JsonList(slot.rows);
        else
            rows = JsonList(SlotRows(slot.before));
    }
    return json;
}

Json JsonDevice(const HallDevice& device) {
    return {{"port", device.port},
            {"device", device.device},
            {"serial", device.serial},
            {"line", device.line > 0 ? Json(device.line) : Json()},
            {"result", device.result},
            {"message", Message(device)},
            {"before", JsonConfig(device.found() ? device.before : std::nullopt)},
            {"after", JsonConfig(After(device))},
            {"changes", JsonList(ChangeLines(device))},
            {"slots", device.changedSlots()},
            {"scripts_after", JsonScriptsAfter(device)},
            {"backups", JsonList(device.backups)},
            {"time", device.time}};
}

// A CSV cell, quoted when it holds a separator, a quote, a line end or blanks at an end.
std::string CsvCell(const std::string& text) {
    // A leading '#' is quoted as well. Inside a quoted cell, quotes are doubled: a"b becomes
    // "a""b", and " x" becomes " x" in quotes.
    const bool quote = text.find_first_of(",;\"\r\n") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '#'));
    if (!quote)
        return text;
    std::string cell = "\"";
    for (const char c : text) {
        if (c == '"')
            cell += '"';
        cell += c;
    }
    return cell + "\"";
}

bool Failed(const HallDevice& device) {
    // Any result word outside this list counts as failed. "not-applied" is among those, and
    // callers that must not count it exclude it themselves.
    static const std::vector<std::string> kFine{"unchanged", "changes", "programmed", "no-row", "not-found", "matches"};
    return std::find(kFine.begin(), kFine.end(), device.result) == kFine.end();
}

} // namespace

std::string HallHumanReport(const CliOptions& options, const HallRun& run) {
    std::string text;
    int changing = 0, unchanged = 0, noRow = 0, notFound = 0, failed = 0, programmed = 0;
    for (const HallDevice& device : run.devices) {
        std::string head = device.port.empty() ? "(not found)" : device.port;
        head += "  serial " + (device.serial.empty() ? std::string("unknown") : device.serial);
        if (device.line > 0)
            head += "  line " + std::to_string(device.line);
        text += head + "\n";
        // The result line is shown only for a device that apply actually reached: found, matched
        // to a row and not unchanged. A note forces the line in any case.
        const bool applied = run.applied && device.found() && device.row && device.result != "unchanged";
        if (applied || !device.note.empty()) {
            text += "  " + device.result + ": " + device.note + "\n";
        }
        // A device that was not applied lists its plan lines. A note on a found device drops the
        // bare "unchanged" line, because the result line already says it.
        if (!applied && (device.note.empty() || device.found()))
            for (const std::string& line : PlanLines(device))
                if (device.note.empty() || line != "unchanged")
                    text += "  " + line + "\n";
        changing += device.result == "changes" || device.result == "not-applied";
        programmed += device.result == "programmed";
        unchanged += device.result == "unchanged";
        noRow += device.result == "no-row";
        notFound += device.result == "not-found";
        failed += Failed(device) && device.result != "not-applied";
    }
    // Counts only devices that have a port; rows not found on any port have none.
    const std::size_t found = static_cast<std::size_t>(std::count_if(
        run.devices.begin(), run.devices.end(), [](const HallDevice& device) { return !device.port.empty(); }));
    text += std::string(CommandName(options.command)) + ": " + std::to_string(found) + " device" +
            (found == 1 ? "" : "s") + " on the ports";
    if (options.command == CliCommand::Apply && run.applied)
        text += ", " + std::to_string(programmed) + " programmed";
    else
        text += ", " + std::to_string(changing) + " with changes";
    text += ", " + std::to_string(unchanged) + " unchanged, " + std::to_string(noRow) + " without a row, " +
            std::to_string(failed) + " failed; " + std::to_string(notFound) + " row" + (notFound == 1 ? "" : "s") +
            " not found\n";
    return text;
}

std::string HallJsonReport(const CliOptions& options, const HallRun& run, const std::string& stoppedBy) {
    // A run that was stopped is never reported as ok, even when every finished device went well.
    const bool ok = stoppedBy.empty() && HallExitStatus(options, run) == 0;
    Json json = {{"command", CommandName(options.command)},
                 {"inventory", options.command == CliCommand::Check ? Json() : Json(options.file)},
                 {"ok", ok},
                 {"stopped", stoppedBy.empty() ? Json() : Json(stoppedBy)},
                 {"problems", JsonList(run.problems)}};
    Json& devices = json["devices"] = Json::array();
    for (const HallDevice& device : run.devices)
        devices.push_back(JsonDevice(device));
    // The whole record is a single line followed by a newline.
    return JsonLine(json) + "\n";
}

std::string HallCsvReport(const std::vector<HallDevice>& devices) {
    // Rows end in CRLF. Each config field gets a before column and an after column, in
    // ConfigFields() order.
    std::string csv = "serial,port,line,result";
    for (const ConfigFieldInfo& info : ConfigFields())
        csv += "," + std::string(info.fileKey) + " before," + std::string(info.fileKey) + " after";
    csv += ",slots changed,backup,time,message\r\n";
    for (const HallDevice& device : devices) {
        std::string row = CsvCell(device.serial) + "," + CsvCell(device.port) + "," +
                          (device.line > 0 ? std::to_string(device.line) : "") + "," + CsvCell(device.result);
        const std::optional<DeviceConfig> before = device.found() ? device.before : std::nullopt;
        const std::optional<DeviceConfig> after = After(device);
        for (const ConfigFieldInfo& info : ConfigFields())
            row += "," + (before ? Value(info, *before) : "") + "," + (after ? Value(info, *after) : "");
        std::string backups;
        for (const std::string& backup : device.backups)
            backups += (backups.empty() ? "" : " ") + backup;
        row +=
            "," + SlotList(device, " ") + "," + CsvCell(backups) + "," + device.time + "," + CsvCell(Message(device));
        csv += row + "\r\n";
    }
    return csv;
}

int HallExitStatus(const CliOptions& options, const HallRun& run) {
    // Problems found after the read give 1 whatever the devices say, since they stopped the apply.
    if (!run.problems.empty())
        return 1;
    (void)options;
    return std::any_of(run.devices.begin(), run.devices.end(), Failed) ? 1 : 0;
}

// Builds one device per check result. "before" is what was read, or empty when the read failed.
// "after" is the input's config, and its field differences are computed only when the device could
// be read.
std::vector<HallDevice> CheckRecord(const CliInput& input, const std::vector<DeviceResult>& results) {
    std::vector<HallDevice> devices;
    for (const DeviceResult& result : results) {
        HallDevice device;
        device.port = result.port;
        device.device = result.device;
        device.serial = result.chip ? result.chip->serial : "";
        device.time = UtcNow();
        device.before = result.config;
        device.read = result.config ? Outcome::Ok() : result.outcome;
        device.after = input.config;
        // A loadingMode below 1 in the input is stored as kLoadingCodeNone before the comparison.
        if (device.after.loadingMode < 1)
            device.after.loadingMode = kLoadingCodeNone;
        if (result.config)
            device.fields = ConfigChanges(*result.config, device.after);
        device.result = result.outcome.ok() ? "matches" : std::string(FailureWord(result.outcome.failure));
        device.note = result.outcome.ok() ? "matches" : result.outcome.message;
        devices.push_back(std::move(device));
    }
    return devices;
}

std::string SaveRecord(const CliOptions& options, const HallRun& run, const std::string& stoppedBy) {
    if (options.reportFile.empty())
        return "";
    // The ending test is case-sensitive: "run.json" gives JSON, while "run.JSON" or any other name
    // gives CSV.
    const bool json = options.reportFile.ends_with(".json");
    const SaveResult saved =
        SaveFile(options.reportFile, json ? HallJsonReport(options, run, stoppedBy) : HallCsvReport(run.devices));
    // Returns empty on success; otherwise it returns a message naming the file and the save error.
    return saved ? "" : "cannot write the report " + options.reportFile + ": " + SaveErrorText(saved);
}

} // namespace vantor
