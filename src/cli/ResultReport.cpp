/*
 * Turns the per-device results of a run into text: device data and tables for standard output,
 * note lines for standard error, and one JSON object. HumanReport chooses between the ports table,
 * one device's data, or every read device's data followed by a summary table. SummaryTable and
 * JsonReport (through RunVerdict) both use StopLine, so an interrupted run is described the same
 * way in text and JSON. Column layout goes through Table and Padded, which measure cells in
 * displayed characters with Utf8Width. JsonRefusal emits the same top-level keys as JsonReport for
 * runs that ended before any device was tried.
 */
#include "cli/ResultReport.h"

#include "app/Json.h"
#include "config/ConfigFields.h"
#include "config/DeviceDisplay.h"
#include "hall/JsonString.h"
#include "link/Protocol.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace vantor {

namespace {

// A code that LoadingModeIndex finds gets the mode's own text. The scripting and none codes get
// their number followed by a word. Any other code gets only its number.
std::string LoadingText(int32_t code) {
    if (const int index = LoadingModeIndex(code); index >= 0)
        return std::string(LoadingModes()[static_cast<std::size_t>(index)].text);
    if (code == kLoadingCodeScripting)
        return std::to_string(code) + " (scripting)";
    if (code == kLoadingCodeNone)
        return std::to_string(code) + " (none)";
    return std::to_string(code);
}

// Numbers the entries from 1, separated by blanks: a table holding 3 and 0 gives "1=3 2=0", and an
// empty table gives "".
std::string PresetText(const LoadToPresetTable& presets) {
    std::string text;
    for (std::size_t i = 0; i < presets.size(); ++i)
        text += (i == 0 ? "" : " ") + std::to_string(i + 1) + "=" + std::to_string(presets[i]);
    return text;
}

// The device's data the way the window labels it.
std::string ConfigBlock(const DeviceResult& result) {
    // result.config must hold a value, and the only caller checks that first. A result without
    // chip data is shown with a default-constructed ChipInfo instead.
    const DeviceDisplay display = DeviceDisplayFor(*result.config, result.chip.value_or(ChipInfo{}));
    const DeviceConfig& c = *result.config;
    std::string text;
    // The five identity lines are printed in this order, exactly as DeviceDisplayFor produced
    // them.
    for (const std::string* line : {&display.info.serial, &display.info.chipset, &display.info.cpuClock,
                                    &display.info.firmware, &display.info.hardware})
        text += *line + "\n";
    text += "Internal name: " + display.info.internalName + "\n";
    text += "Device IP: " + Ipv4Text(c.deviceIp) + "\n";
    text += "Netmask: " + Ipv4Text(c.netmask) + "\n";
    text += "AMP IP: " + Ipv4Text(c.ampIp) + "\n";
    // Whether the port is marked " (default)" is decided by DeviceDisplayFor; nothing here
    // compares the value.
    text += "AMP port: " + std::to_string(c.ampPort) + (display.defaultPort ? " (default)" : "") + "\n";
    text += "Loading mode: " + LoadingText(c.loadingMode) + "\n";
    text += display.temperatureText + "\n";
    // When no presets were read, the label is followed by an empty list.
    text += "Load to preset: " + PresetText(result.presets.value_or(LoadToPresetTable{})) + "\n";
    return text;
}

// What a device's command gives a pipe: the configuration or the steps read, unless
// they went to a file.
std::string DeviceData(const CliOptions& options, const DeviceResult& result) {
    if (options.command == CliCommand::Check || options.command == CliCommand::ScriptCheck) {
        // A check's finding is its data: "matches", or one line per difference.
        if (result.outcome.ok())
            return "matches\n";
        // Any other failure gives a check no data; NoteLines reports it on standard error instead.
        if (result.outcome.failure != Failure::Differs)
            return "";
        // The message separates differences with "; ". Each separator becomes a line end, so "AMP
        // IP: a -> b; AMP PORT: 1 -> 2" prints as two lines. The search resumes at the inserted
        // one-character newline.
        std::string text = result.outcome.message;
        for (std::size_t at = text.find("; "); at != std::string::npos; at = text.find("; ", at))
            text.replace(at, 2, "\n");
        return text + "\n";
    }
    // Outside checks, nothing is printed here for a failed device, or when options.output sends
    // the data to a file.
    if (!result.outcome.ok() || !options.output.empty())
        return "";
    switch (options.command) {
    case CliCommand::Read:
        return result.config ? ConfigBlock(result) : "";
    case CliCommand::ScriptRead: {
        std::string text;
        // When the result holds no steps, nothing is printed.
        for (const std::string& step : result.steps.value_or(std::vector<std::string>{}))
            text += step + "\n";
        return text;
    }
    case CliCommand::Check:
    case CliCommand::ScriptCheck:
        return "";
    default:
        return "";
    }
}

// Widths are in characters: a serial number with an accent takes no more room than
// one without.
std::string Padded(std::string text, std::size_t width) {
    // Pads only text that is shorter than the width; longer text is returned whole and never cut.
    if (const std::size_t shown = Utf8Width(text); shown < width)
        text.append(width - shown, ' ');
    return text;
}

// Rows of cells as columns two blanks apart; the last column is not padded.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
    // A column's width is its widest cell across all rows, header included. Rows may differ in
    // length, so widths grows to fit the longest row.
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths.resize(std::max(widths.size(), row.size()), 0);
            widths[i] = std::max(widths[i], Utf8Width(row[i]));
        }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        // Every cell but the last is padded and followed by two blanks: with widths 4 and 6, the
        // row {"COM5", "ok"} gives "COM5  ok".
        for (std::size_t i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? Padded(row[i], widths[i]) + "  " : row[i];
        // Trailing blanks are removed. They appear when a row's last cell is empty and the padded
        // cell before it ends the line.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

// A dash stands wherever the run learned no device name, serial or firmware. With no ports at all,
// a single sentence replaces the table.
std::string PortsTable(const std::vector<DeviceResult>& results) {
    std::vector<std::vector<std::string>> rows{{"PORT", "DEVICE", "ANSWERS", "SERIAL", "FIRMWARE", "NOTE"}};
    for (const DeviceResult& r : results) {
        rows.push_back({r.port, r.device.empty() ? "-" : r.device, r.answered ? "yes" : "no",
                        r.chip ? r.chip->serial : "-", r.chip ? r.chip->firmware : "-", r.outcome.message});
    }
    return results.empty() ? "no serial port found\n" : Table(rows);
}

bool IsCheck(const CliOptions& options) {
    return options.command == CliCommand::Check || options.command == CliCommand::ScriptCheck;
}

// How the run went as a whole: its word, its sentence, and whether it succeeded.
struct Verdict {
    bool ok;
    std::string result;
    std::string message;
};

// The checks run in this order: a stop signal outranks everything, then the ports command always
// succeeds, then an empty result list fails. Otherwise the run is ok only when every device is. A
// check in which every device either matched or differed is "differs"; any other mix is "failed".
Verdict RunVerdict(const CliOptions& options, const std::vector<DeviceResult>& results, const std::string& stoppedBy) {
    if (!stoppedBy.empty())
        return {false, "interrupted", StopLine(results, stoppedBy)};
    if (options.command == CliCommand::Ports)
        return {true, "ok", ""};
    if (results.empty())
        return {false, "failed", "no serial port found"};
    const auto count = [&](auto pred) {
        return static_cast<std::size_t>(std::count_if(results.begin(), results.end(), pred));
    };
    const std::size_t good = count([](const DeviceResult& r) { return r.outcome.ok(); });
    // Differences are counted apart from failures, so that a check can tell devices that differ
    // from devices that broke.
    const std::size_t differ = count([](const DeviceResult& r) { return r.outcome.failure == Failure::Differs; });
    if (good == results.size())
        return {true, "ok", ""};
    // With one device the sentence carries no count ("the device failed"). With four devices of
    // which one failed, it reads "1 of 4 devices failed".
    const auto some = [&](std::size_t n, const char* one, const char* many) {
        return results.size() == 1 ? std::string(one)
                                   : std::to_string(n) + " of " + std::to_string(results.size()) + many;
    };
    // A device that holds other values than the file is what a check is there to find,
    // not a failure of the device.
    if (IsCheck(options) && good + differ == results.size())
        return {false, "differs", some(differ, "the device differs", " devices differ") + " from the file"};
    // The count leaves out differing devices: with 4 devices, 2 ok, 1 differing and 1 failed, it
    // says "1 of 4 devices failed".
    return {false, "failed", some(results.size() - good - differ, "the device failed", " devices failed")};
}

// TIME is the device's elapsedMs. DETAIL shows the saved file's path when there is one, else the
// outcome message. The closing line counts ok devices, unless a stop signal replaces it with
// StopLine's account.
std::string SummaryTable(const CliOptions& options, const std::vector<DeviceResult>& results,
                         const std::string& stoppedBy) {
    std::vector<std::vector<std::string>> rows{{"PORT", "RESULT", "TIME", "DETAIL"}};
    std::size_t good = 0;
    for (const DeviceResult& r : results) {
        good += r.outcome.ok() ? 1 : 0;
        // In a check an ok device reads "matches"; every other device takes FailureWord of its
        // failure.
        const std::string word =
            IsCheck(options) && r.outcome.ok() ? "matches" : std::string(FailureWord(r.outcome.failure));
        rows.push_back(
            {r.port, word, std::to_string(r.elapsedMs) + " ms", r.savedTo.empty() ? r.outcome.message : r.savedTo});
    }
    const std::string of = std::to_string(good) + " of " + std::to_string(results.size());
    if (!stoppedBy.empty())
        return Table(rows) + StopLine(results, stoppedBy) + "\n";
    if (IsCheck(options))
        return Table(rows) + of + " devices match the file\n";
    return Table(rows) + of + " devices succeeded\n";
}

// `value` when it is known, else null.
Json OrNull(bool known, Json value) { return known ? std::move(value) : Json(); }

// Every device carries the same keys, null where the run did not learn the value.
Json JsonDevice(const DeviceResult& r) {
    Json json = {{"port", r.port}};
    json["device"] = OrNull(!r.device.empty(), r.device);
    json["answers"] = r.answered;
    json["ok"] = r.outcome.ok();
    json["result"] = FailureWord(r.outcome.failure);
    // cause is null when it equals Failure::None, rather than carrying that value's word.
    json["cause"] = OrNull(r.cause != Failure::None, FailureWord(r.cause));
    json["message"] = r.outcome.message;
    json["elapsed_ms"] = r.elapsedMs;
    json["serial"] = r.chip ? Json(r.chip->serial) : Json();
    json["firmware"] = r.chip ? Json(r.chip->firmware) : Json();
    json["chip"] = r.chip ? Json{{"chipset", r.chip->chipset},
                                 {"cpu_clock", r.chip->cpuClock},
                                 {"hardware", r.chip->hardware},
                                 {"internal_name", r.chip->internalName}}
                          : Json();
    // Set to null first, so the key is present even when no configuration was read.
    json["config"] = nullptr;
    if (r.config) {
        const DeviceConfig& c = *r.config;
        // Unlike the lower-case keys around them, these keys are names such as "DeviceIP". The
        // temperature is converted by JsonTenths.
        json["config"] = {
            {"DeviceIP", Ipv4Text(c.deviceIp)}, {"DeviceNET", Ipv4Text(c.netmask)},
            {"AMPIP", Ipv4Text(c.ampIp)},       {"AMPPORT", c.ampPort},
            {"AMPLOADING", c.loadingMode},      {"temperature", JsonTenths(static_cast<double>(c.temperature))}};
    }
    json["load_to_preset"] = r.presets ? Json(*r.presets) : Json();
    json["steps"] = r.steps ? Json(*r.steps) : Json();
    json["file"] = OrNull(!r.savedTo.empty(), r.savedTo);
    json["backup"] = OrNull(!r.backup.empty(), r.backup);
    return json;
}

} // namespace

// The ports command prints only the ports table. Without --all, only the first result's data is
// printed, with no summary. With --all, read commands print each device's data under an "== PORT"
// heading, and the summary table always follows.
std::string HumanReport(const CliOptions& options, const std::vector<DeviceResult>& results,
                        const std::string& stoppedBy) {
    if (options.command == CliCommand::Ports)
        return PortsTable(results);
    if (!options.all)
        return results.empty() ? "" : DeviceData(options, results.front());
    std::string text;
    for (const DeviceResult& r : results) {
        const std::string data = DeviceData(options, r);
        // With --all, check findings are left to the summary table's RESULT column instead of
        // being printed as data.
        if (!data.empty() && (options.command == CliCommand::Read || options.command == CliCommand::ScriptRead))
            text += "== " + r.port + "\n" + data + "\n";
    }
    return text + SummaryTable(options, results, stoppedBy);
}

// A device gets a note when everyDevice is set, when it failed in a way not already printed as
// data, when it saved a file, when a changing command ran on a single device, or when it succeeded
// with a message. The ports command never gets these notes, but a history problem is reported for
// every command.
std::string NoteLines(const CliOptions& options, const std::vector<DeviceResult>& results, bool everyDevice) {
    std::string text;
    for (const DeviceResult& r : results) {
        const bool change = IsChange(options.command);
        // Without --all, a difference was already printed on standard output by DeviceData, so it
        // is not repeated here.
        const bool shownAsData = r.outcome.failure == Failure::Differs && !options.all;
        const bool say = everyDevice || (!r.outcome.ok() && !shownAsData) || !r.savedTo.empty() ||
                         (change && !options.all) || (r.outcome.ok() && !r.outcome.message.empty());
        if (say && options.command != CliCommand::Ports)
            text += "vantor-cli: " + r.port + ": " + HowLeft(options, r) + "\n";
        if (!r.historyProblem.empty())
            text += "vantor-cli: " + r.port + ": not recorded in the device's history: " + r.historyProblem + "\n";
    }
    return text;
}

std::string JsonReport(const CliOptions& options, const std::vector<DeviceResult>& results,
                       const std::string& stoppedBy) {
    const Verdict verdict = RunVerdict(options, results, stoppedBy);
    // script is null unless a script number above zero was given.
    Json json = {{"command", CommandName(options.command)},
                 {"script", OrNull(options.scriptNumber > 0, options.scriptNumber)},
                 {"ok", verdict.ok},
                 {"result", verdict.result},
                 {"message", verdict.message}};
    // The list is named "ports" for the ports command and "devices" otherwise. It holds one
    // JsonDevice object per result, in result order.
    Json& devices = json[options.command == CliCommand::Ports ? "ports" : "devices"] = Json::array();
    for (const DeviceResult& r : results)
        devices.push_back(JsonDevice(r));
    return JsonLine(json) + "\n";
}

// Ok devices count as finished; every other device is tallied under its failure word. std::map
// keeps those words in alphabetical order, so the tail always comes out in the same order. With a
// single device the noun is singular: "1 of 1 device had finished before it".
std::string StopLine(const std::vector<DeviceResult>& results, const std::string& stoppedBy) {
    std::size_t finished = 0;
    std::map<std::string, std::size_t> others;
    for (const DeviceResult& r : results) {
        if (r.outcome.ok())
            ++finished;
        else
            ++others[std::string(FailureWord(r.outcome.failure))];
    }
    std::string text = "interrupted by " + stoppedBy + ": " + std::to_string(finished) + " of " +
                       std::to_string(results.size()) + (results.size() == 1 ? " device" : " devices") +
                       " had finished before it";
    if (!others.empty()) {
        text += "; the others: ";
        bool first = true;
        for (const auto& [word, n] : others) {
            text += (first ? "" : ", ") + word + " " + std::to_string(n);
            first = false;
        }
    }
    return text;
}

// options is empty when the command line could not be parsed; command and script are then null.
// The empty device list keeps the same shape as JsonReport.
std::string JsonRefusal(const std::optional<CliOptions>& options, const std::string& result,
                        const std::string& message) {
    // The fallback 0 never shows, because OrNull yields null whenever options is absent.
    Json json = {{"command", options ? Json(CommandName(options->command)) : Json()},
                 {"script", OrNull(options && options->scriptNumber > 0, options ? options->scriptNumber : 0)},
                 {"ok", false},
                 {"result", result},
                 {"message", message}};
    json[options && options->command == CliCommand::Ports ? "ports" : "devices"] = Json::array();
    return JsonLine(json) + "\n";
}

} // namespace vantor
