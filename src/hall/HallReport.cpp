#include "hall/HallReport.h"

#include "app/FileIo.h"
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

std::string Value(const ConfigFieldInfo& info, const DeviceConfig& config) {
    const int32_t value = FieldValue(config, info.field);
    return info.kind == FieldKind::Ipv4 ? Ipv4Text(static_cast<uint32_t>(value)) : std::to_string(value);
}

// The slots a plan would change; after an apply the slots it sent a change to.
std::string SlotList(const HallDevice& device, const char* separator) {
    const bool planned = device.result == "changes" || device.result == "differs" || device.result == "matches";
    std::string text;
    for (const int number : planned ? device.changedSlots() : device.writtenSlots)
        text += (text.empty() ? "" : separator) + std::to_string(number);
    return text;
}

std::string Message(const HallDevice& device) {
    if (!device.note.empty())
        return device.note;
    const std::vector<std::string> lines = PlanLines(device);
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "; ") + line;
    return text;
}

std::string JsonConfig(const std::optional<DeviceConfig>& config) {
    if (!config)
        return "null";
    std::string json = "{";
    for (const ConfigFieldInfo& info : ConfigFields()) {
        json += (json.size() > 1 ? "," : "") + JsonString(std::string(info.fileKey)) + ":";
        json += info.kind == FieldKind::Ipv4 ? JsonString(Value(info, *config)) : Value(info, *config);
    }
    return json + "}";
}

std::string JsonList(const std::vector<std::string>& items) {
    std::string json = "[";
    for (const std::string& item : items)
        json += (json.size() > 1 ? "," : "") + JsonString(item);
    return json + "]";
}

// Each changing slot as it is after the run, as HeldAfterRun() tells the values: {"3": [rows]}.
std::string JsonScriptsAfter(const HallDevice& device) {
    std::string json = "{";
    for (const SlotPlan& slot : device.slots) {
        if (slot.differences.empty())
            continue;
        json += (json.size() > 1 ? ",\"" : "\"") + std::to_string(slot.number) + "\":";
        if (device.result == "half-programmed")
            json += slot.heldAfter ? JsonList(*slot.heldAfter) : "null";
        else if (device.result == "programmed" || device.result == "changes")
            json += JsonList(slot.rows);
        else
            json += JsonList(SlotRows(slot.before));
    }
    return json + "}";
}

std::string JsonDevice(const HallDevice& device) {
    const std::vector<std::string> changes = ChangeLines(device);
    std::string json = "{\"port\":" + JsonString(device.port) + ",\"device\":" + JsonString(device.device);
    json += ",\"serial\":" + JsonString(device.serial);
    json += ",\"line\":" + (device.line > 0 ? std::to_string(device.line) : std::string("null"));
    json += ",\"result\":" + JsonString(device.result) + ",\"message\":" + JsonString(Message(device));
    json += ",\"before\":" + JsonConfig(device.before);
    json += ",\"after\":" + JsonConfig(HeldAfterRun(device));
    json += ",\"changes\":" + JsonList(changes);
    json += ",\"slots\":[" + SlotList(device, ",") + "]";
    json += ",\"scripts_after\":" + JsonScriptsAfter(device);
    json += ",\"backups\":" + JsonList(device.backups);
    json += ",\"time\":" + JsonString(device.time) + "}";
    return json;
}

// A CSV cell, quoted when it holds a separator, a quote, a line end or blanks at an end.
std::string CsvCell(const std::string& text) {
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

bool Failed(const HallDevice& device) {
    static const std::vector<std::string> kFine{"unchanged", "changes", "programmed", "no-row", "not-found", "matches"};
    return std::find(kFine.begin(), kFine.end(), device.result) == kFine.end();
}

std::string HallJsonReport(const HallOptions& options, const HallRun& run, const std::string& stoppedBy) {
    const bool ok = stoppedBy.empty() && HallExitStatus(options, run) == 0;
    std::string json = "{\"command\":" + JsonString(CommandName(options.command));
    json += ",\"inventory\":" + (options.command == HallJob::Check ? std::string("null") : JsonString(options.file));
    json += std::string(",\"ok\":") + (ok ? "true" : "false");
    json += ",\"stopped\":" + (stoppedBy.empty() ? std::string("null") : JsonString(stoppedBy));
    json += ",\"problems\":" + JsonList(run.problems) + ",\"devices\":[";
    for (std::size_t i = 0; i < run.devices.size(); ++i)
        json += (i == 0 ? "" : ",") + JsonDevice(run.devices[i]);
    return json + "]}\n";
}

std::string HallCsvReport(const std::vector<HallDevice>& devices) {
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
    if (!run.problems.empty())
        return 1;
    (void)options;
    return std::any_of(run.devices.begin(), run.devices.end(), Failed) ? 1 : 0;
}

std::string ReportRefusal(const HallOptions& options) {
    if (options.reportFile.empty())
        return "";
    namespace fs = std::filesystem;
    std::error_code ec;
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
        const bool equivalent = fs::equivalent(options.reportFile, input.name, same);
        std::error_code ec2;
        if (equivalent || report == fs::weakly_canonical(fs::absolute(input.name, ec2), ec2))
            return head + "this is " + std::string(input.what) + " " + input.name +
                   ": the record would replace it; name another file";
    }
    const fs::path folder = report.parent_path();
    if (!fs::is_directory(folder, ec))
        return head + "cannot write the report there: no folder " + folder.string();
    const fs::file_status status = fs::status(report, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return head + "cannot write the report there: not a regular file";
    // A record already there is replaced as any saved file is: not when it is read-only.
    if (fs::exists(status)) {
        constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        std::ofstream open(report, std::ios::binary | std::ios::app);
        if ((status.permissions() & kWrite) == fs::perms::none || !open)
            return head + "cannot write the report there: " + SaveErrorText({SaveStatus::PermissionDenied, 0, ""});
    }
    // The record is written at the end; whether the folder takes a file is known now.
    const fs::path probe =
        folder / ("." + report.filename().string() + ".probe-" + std::to_string(std::random_device{}()));
    if (!fs::exists(probe, ec)) {
        const SaveResult saved = SaveFile(probe.string(), "");
        fs::remove(probe, ec);
        if (!saved)
            return head + "cannot write the report there: " + SaveErrorText(saved);
    }
    return "";
}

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
