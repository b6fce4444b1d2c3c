/*
 * Turns a finished run into what is kept of it: a one-line JSON object, a CSV table with one row
 * per device, or the handover page, chosen by the report file's ending. Every format takes its
 * values from HeldAfterRun, PlanLines and ChangeLines, so they agree. Failed and HallExitStatus
 * decide ok and the exit status. ReportRefusal checks the report's path before the run touches any
 * port; SaveRecord writes the record once the run is over.
 */
#include "hall/HallReport.h"

#include "app/FileIo.h"
#include "app/Json.h"
#include "app/ProgramSettings.h"
#include "hall/HandoverPage.h"
#include "hall/JsonString.h"
#include "link/Protocol.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <system_error>

namespace vantor {

namespace {

// Addresses dotted, every other field as its decimal number, without the plan's loading-mode
// mapping.
std::string Value(const ConfigFieldInfo& info, const DeviceConfig& config) {
    const int32_t value = FieldValue(config, info.field);
    return info.kind == FieldKind::Ipv4 ? Ipv4Text(static_cast<uint32_t>(value)) : std::to_string(value);
}

// The slots a plan would change; after an apply the slots it sent a change to.
std::vector<int> Slots(const HallDevice& device) {
    // These words mean nothing was written, so the slots come from the plan; after an apply, from
    // what it sent.
    const bool planned = device.result == "changes" || device.result == "differs" || device.result == "matches";
    return planned ? device.changedSlots() : device.writtenSlots;
}

std::string SlotList(const HallDevice& device, const char* separator) {
    std::string text;
    for (const int number : Slots(device))
        text += (text.empty() ? "" : separator) + std::to_string(number);
    return text;
}

// A note set by the apply or check wins; otherwise the plan lines are joined with "; ".
std::string Message(const HallDevice& device) {
    if (!device.note.empty())
        return device.note;
    const std::vector<std::string> lines = PlanLines(device);
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "; ") + line;
    return text;
}

// null for a device never read; otherwise an object keyed by the file's keys, with addresses as
// strings and the rest as numbers.
Json JsonConfig(const std::optional<DeviceConfig>& config) {
    if (!config)
        return nullptr;
    Json json = Json::object();
    for (const ConfigFieldInfo& info : ConfigFields()) {
        const int32_t value = FieldValue(*config, info.field);
        json[std::string(info.fileKey)] =
            info.kind == FieldKind::Ipv4 ? Json(Ipv4Text(static_cast<uint32_t>(value))) : Json(value);
    }
    return json;
}

Json JsonList(const std::vector<std::string>& items) { return items; }

// Each changing slot as it is after the run, as HeldAfterRun() tells the values: {"3": [rows]}.
Json JsonScriptsAfter(const HallDevice& device) {
    Json json = Json::object();
    for (const SlotPlan& slot : device.slots) {
        if (slot.differences.empty())
            continue;
        Json& rows = json[std::to_string(slot.number)];
        // half-programmed gives the rows read back, or null when they could not be read;
        // programmed or changes gives the file's rows; any other result gives the rows read before
        // the run.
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
    // line is null for 0, which a device without a row keeps.
    return {{"port", device.port},
            {"device", device.device},
            {"serial", device.serial},
            {"line", device.line > 0 ? Json(device.line) : Json()},
            {"result", device.result},
            {"message", Message(device)},
            {"before", JsonConfig(device.before)},
            {"after", JsonConfig(HeldAfterRun(device))},
            {"changes", JsonList(ChangeLines(device))},
            {"slots", Slots(device)},
            {"scripts_after", JsonScriptsAfter(device)},
            {"backups", JsonList(device.backups)},
            {"time", device.time}};
}

// A CSV cell, quoted when it holds a separator, a quote, a line end or blanks at an end.
std::string CsvCell(const std::string& text) {
    // Quotes for a comma, semicolon, quote, CR or LF anywhere, a space at either end or a leading
    // '#'. Inner quotes are doubled: a"b becomes "a""b".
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

} // namespace

// Any other word counts as failed, the empty result too, as do restored, half-programmed and
// differs.
bool Failed(const HallDevice& device) {
    static const std::vector<std::string> kFine{"unchanged", "changes", "programmed", "no-row", "not-found", "matches"};
    return std::find(kFine.begin(), kFine.end(), device.result) == kFine.end();
}

std::string HallJsonReport(const HallOptions& options, const HallRun& run, const std::string& stoppedBy) {
    // ok needs no stop and an exit status of 0; a check names no inventory, so that key is null.
    const bool ok = stoppedBy.empty() && HallExitStatus(options, run) == 0;
    Json json = {{"command", CommandName(options.command)},
                 {"inventory", options.command == HallJob::Check ? Json() : Json(options.file)},
                 {"ok", ok},
                 {"stopped", stoppedBy.empty() ? Json() : Json(stoppedBy)},
                 {"problems", JsonList(run.problems)}};
    Json& devices = json["devices"] = Json::array();
    for (const HallDevice& device : run.devices)
        devices.push_back(JsonDevice(device));
    return JsonLine(json) + "\n";
}

std::string HallCsvReport(const std::vector<HallDevice>& devices) {
    // CRLF line ends and two columns per field. Numbers, the time and the space-separated slot
    // list go in unquoted.
    std::string csv = "serial,port,line,result";
    for (const ConfigFieldInfo& info : ConfigFields())
        csv += "," + std::string(info.fileKey) + " before," + std::string(info.fileKey) + " after";
    csv += ",slots changed,backup,time,message\r\n";
    for (const HallDevice& device : devices) {
        std::string row = CsvCell(device.serial) + "," + CsvCell(device.port) + "," +
                          (device.line > 0 ? std::to_string(device.line) : "") + "," + CsvCell(device.result);
        const std::optional<DeviceConfig>& before = device.before;
        const std::optional<DeviceConfig> after = HeldAfterRun(device);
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

int HallExitStatus(const HallOptions& options, const HallRun& run) {
    // Problems alone make it 1; otherwise it is 1 if any device failed. options is not read.
    if (!run.problems.empty())
        return 1;
    (void)options;
    return std::any_of(run.devices.begin(), run.devices.end(), Failed) ? 1 : 0;
}

// Empty when no report is asked for.
std::string ReportRefusal(const HallOptions& options) {
    if (options.reportFile.empty())
        return "";
    namespace fs = std::filesystem;
    std::error_code ec;
    // Errors go to ec rather than throwing.
    const fs::path report = fs::weakly_canonical(fs::absolute(options.reportFile, ec), ec);
    const std::string head = "--report " + options.reportFile + ": ";
    struct Input {
        const std::string& name;
        const char* what;
    };
    const Input inputs[] = {{options.file, options.command == HallJob::Check ? "the file to check" : "the inventory"},
                            {options.templateFile, "the --template file"},
                            {options.portsFile, "the --ports file"}};
    for (const Input& input : inputs) {
        if (input.name.empty())
            continue;
        std::error_code same;
        // equivalent catches links and other spellings of an existing file; while the report does
        // not exist yet it fails and gives false, so the resolved paths are compared as well.
        const bool equivalent = fs::equivalent(options.reportFile, input.name, same);
        std::error_code ec2;
        if (equivalent || report == fs::weakly_canonical(fs::absolute(input.name, ec2), ec2))
            return head + "this is " + std::string(input.what) + " " + input.name +
                   ": the record would replace it; name another file";
    }
    const fs::path folder = report.parent_path();
    // The folder must already exist; none is created.
    if (!fs::is_directory(folder, ec))
        return head + "cannot write the report there: no folder " + folder.string();
    const fs::file_status status = fs::status(report, ec);
    // Something there that is not a regular file, such as a folder, is refused.
    if (fs::exists(status) && !fs::is_regular_file(status))
        return head + "cannot write the report there: not a regular file";
    // A record already there is replaced as any saved file is: not when it is read-only.
    if (fs::exists(status)) {
        // An existing file is refused when no one has the write bit or it cannot be opened; append
        // mode leaves its content as it is.
        constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        std::ofstream open(report, std::ios::binary | std::ios::app);
        if ((status.permissions() & kWrite) == fs::perms::none || !open)
            return head + "cannot write the report there: " + SaveErrorText({SaveStatus::PermissionDenied, 0, ""});
    }
    // The record is written at the end; whether the folder takes a file is known now.
    const fs::path probe =
        folder / ("." + report.filename().string() + ".probe-" + std::to_string(std::random_device{}()));
    // The probe is a hidden name with a random number beside the report; it is only written when
    // nothing has that name, so no other file is removed, and it is removed straight after.
    if (!fs::exists(probe, ec)) {
        const SaveResult saved = SaveFile(probe.string(), "");
        fs::remove(probe, ec);
        if (!saved)
            return head + "cannot write the report there: " + SaveErrorText(saved);
    }
    return "";
}

// The ending is matched exactly as written: ".html" for the page, ".json" for JSON, anything else
// CSV. The page's header takes its time at this call.
std::string SaveRecord(const HallOptions& options, const HallRun& run, const std::string& stoppedBy) {
    if (options.reportFile.empty())
        return "";
    if (options.reportFile.ends_with(".html")) {
        HandoverHeader header =
            HandoverHeaderNow(CommandName(options.command), options.file, options.program + " " + kProgramVersion);
        header.stoppedBy = stoppedBy;
        header.problems = run.problems;
        const SaveResult saved = SaveFile(options.reportFile, HandoverPage(header, run.devices));
        return saved ? "" : "cannot write the report " + options.reportFile + ": " + SaveErrorText(saved);
    }
    const bool json = options.reportFile.ends_with(".json");
    const SaveResult saved =
        SaveFile(options.reportFile, json ? HallJsonReport(options, run, stoppedBy) : HallCsvReport(run.devices));
    return saved ? "" : "cannot write the report " + options.reportFile + ": " + SaveErrorText(saved);
}

} // namespace vantor
