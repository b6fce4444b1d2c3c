#include "cli/ResultReport.h"

#include "config/ConfigFields.h"
#include "config/DeviceDisplay.h"
#include "link/Protocol.h"

#include <algorithm>
#include <cstdio>

namespace vantor {

namespace {

const char* CommandName(CliCommand command) {
    switch (command) {
    case CliCommand::Help:
        return "help";
    case CliCommand::Ports:
        return "ports";
    case CliCommand::Read:
        return "read";
    case CliCommand::Write:
        return "write";
    case CliCommand::ScriptRead:
        return "script read";
    case CliCommand::ScriptWrite:
        return "script write";
    case CliCommand::ScriptDelete:
        return "script delete";
    }
    return "";
}

std::string LoadingText(int32_t code) {
    if (const int index = LoadingModeIndex(code); index >= 0)
        return std::string(LoadingModes()[static_cast<std::size_t>(index)].text);
    if (code == kLoadingCodeScripting)
        return std::to_string(code) + " (scripting)";
    if (code == kLoadingCodeNone)
        return std::to_string(code) + " (none)";
    return std::to_string(code);
}

std::string PresetText(const LoadToPresetTable& presets) {
    std::string text;
    for (std::size_t i = 0; i < presets.size(); ++i)
        text += (i == 0 ? "" : " ") + std::to_string(i + 1) + "=" + std::to_string(presets[i]);
    return text;
}

// The device's data the way the window labels it.
std::string ConfigBlock(const DeviceResult& result) {
    const DeviceDisplay display = DeviceDisplayFor(*result.config, result.chip.value_or(ChipInfo{}));
    const DeviceConfig& c = *result.config;
    std::string text;
    for (const std::string* line : {&display.info.serial, &display.info.chipset, &display.info.cpuClock,
                                    &display.info.firmware, &display.info.hardware})
        text += *line + "\n";
    text += "Internal name: " + display.info.internalName + "\n";
    text += "Device IP: " + Ipv4Text(c.deviceIp) + "\n";
    text += "Netmask: " + Ipv4Text(c.netmask) + "\n";
    text += "AMP IP: " + Ipv4Text(c.ampIp) + "\n";
    text += "AMP port: " + std::to_string(c.ampPort) + (display.defaultPort ? " (default)" : "") + "\n";
    text += "Loading mode: " + LoadingText(c.loadingMode) + "\n";
    text += display.temperatureText + "\n";
    text += "Load to preset: " + PresetText(result.presets) + "\n";
    return text;
}

std::string DeviceData(const CliOptions& options, const DeviceResult& result) {
    if (!result.outcome.ok())
        return "";
    const std::string n = std::to_string(options.scriptNumber);
    if (!result.savedTo.empty())
        return "saved " + result.savedTo + "\n";
    switch (options.command) {
    case CliCommand::Read:
        return result.config ? ConfigBlock(result) : "";
    case CliCommand::ScriptRead: {
        std::string text;
        for (const std::string& step : result.steps.value_or(std::vector<std::string>{}))
            text += step + "\n";
        return text;
    }
    case CliCommand::Write:
        return "configuration written and verified\n";
    case CliCommand::ScriptWrite:
        return "script " + n + " written and verified\n";
    case CliCommand::ScriptDelete:
        return "script " + n + " deleted\n";
    default:
        return "";
    }
}

std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

// Rows of cells as columns two blanks apart; the last column is not padded.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths.resize(std::max(widths.size(), row.size()), 0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? Padded(row[i], widths[i]) + "  " : row[i];
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

std::string PortsTable(const std::vector<DeviceResult>& results) {
    std::vector<std::vector<std::string>> rows{{"PORT", "DEVICE", "ANSWERS", "SERIAL", "FIRMWARE", "NOTE"}};
    for (const DeviceResult& r : results) {
        rows.push_back({r.port, r.device.empty() ? "-" : r.device, r.answered ? "yes" : "no",
                        r.chip ? r.chip->serial : "-", r.chip ? r.chip->firmware : "-", r.outcome.message});
    }
    return results.empty() ? "no serial port found\n" : Table(rows);
}

std::string SummaryTable(const std::vector<DeviceResult>& results) {
    std::vector<std::vector<std::string>> rows{{"PORT", "RESULT", "TIME", "DETAIL"}};
    std::size_t good = 0;
    for (const DeviceResult& r : results) {
        good += r.outcome.ok() ? 1 : 0;
        rows.push_back({r.port, std::string(FailureWord(r.outcome.failure)), std::to_string(r.elapsedMs) + " ms",
                        r.outcome.ok() ? r.savedTo : r.outcome.message});
    }
    return Table(rows) + std::to_string(good) + " of " + std::to_string(results.size()) + " devices succeeded\n";
}

std::string JsonNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string JsonDevice(const CliOptions& options, const DeviceResult& r) {
    std::string json = "{\"port\":" + JsonString(r.port);
    if (options.command == CliCommand::Ports)
        json += ",\"device\":" + JsonString(r.device) + ",\"answers\":" + (r.answered ? "true" : "false");
    json += ",\"ok\":" + std::string(r.outcome.ok() ? "true" : "false");
    json += ",\"result\":" + JsonString(std::string(FailureWord(r.outcome.failure)));
    json += ",\"message\":" + JsonString(r.outcome.message);
    json += ",\"elapsed_ms\":" + std::to_string(r.elapsedMs);
    if (r.chip) {
        json += ",\"serial\":" + JsonString(r.chip->serial) + ",\"firmware\":" + JsonString(r.chip->firmware);
        json += ",\"chip\":{\"chipset\":" + JsonString(r.chip->chipset) +
                ",\"cpu_clock\":" + JsonString(r.chip->cpuClock) + ",\"hardware\":" + JsonString(r.chip->hardware) +
                ",\"internal_name\":" + JsonString(r.chip->internalName) + "}";
    }
    if (r.config) {
        const DeviceConfig& c = *r.config;
        json += ",\"config\":{\"DeviceIP\":" + JsonString(Ipv4Text(c.deviceIp)) +
                ",\"DeviceNET\":" + JsonString(Ipv4Text(c.netmask)) + ",\"AMPIP\":" + JsonString(Ipv4Text(c.ampIp)) +
                ",\"AMPPORT\":" + std::to_string(c.ampPort) + ",\"AMPLOADING\":" + std::to_string(c.loadingMode) +
                ",\"temperature\":" + JsonNumber(static_cast<double>(c.temperature)) + "}";
        json += ",\"load_to_preset\":[";
        for (std::size_t i = 0; i < r.presets.size(); ++i)
            json += (i == 0 ? "" : ",") + std::to_string(r.presets[i]);
        json += "]";
    }
    if (r.steps) {
        json += ",\"steps\":[";
        for (std::size_t i = 0; i < r.steps->size(); ++i)
            json += (i == 0 ? "" : ",") + JsonString((*r.steps)[i]);
        json += "]";
    }
    if (!r.savedTo.empty())
        json += ",\"file\":" + JsonString(r.savedTo);
    return json + "}";
}

} // namespace

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json += c; // UTF-8 passes as it is
        }
    }
    return json + "\"";
}

std::string HumanReport(const CliOptions& options, const std::vector<DeviceResult>& results) {
    if (options.command == CliCommand::Ports)
        return PortsTable(results);
    if (!options.all)
        return results.empty() ? "" : DeviceData(options, results.front());
    std::string text;
    for (const DeviceResult& r : results) {
        const std::string data = DeviceData(options, r);
        if (!data.empty() && (options.command == CliCommand::Read || options.command == CliCommand::ScriptRead))
            text += "== " + r.port + "\n" + data + "\n";
    }
    return text + SummaryTable(results);
}

std::string FailureLines(const std::vector<DeviceResult>& results) {
    std::string text;
    for (const DeviceResult& r : results)
        if (!r.outcome.ok())
            text += "vantor-cli: " + r.port + ": " + r.outcome.message + "\n";
    return text;
}

std::string JsonReport(const CliOptions& options, const std::vector<DeviceResult>& results) {
    const bool allOk =
        std::all_of(results.begin(), results.end(), [](const DeviceResult& r) { return r.outcome.ok(); });
    std::string json = "{\"command\":" + JsonString(CommandName(options.command));
    if (options.command == CliCommand::ScriptRead || options.command == CliCommand::ScriptWrite ||
        options.command == CliCommand::ScriptDelete)
        json += ",\"script\":" + std::to_string(options.scriptNumber);
    json += ",\"ok\":" + std::string(allOk && !results.empty() ? "true" : "false");
    json += options.command == CliCommand::Ports ? ",\"ports\":[" : ",\"devices\":[";
    for (std::size_t i = 0; i < results.size(); ++i)
        json += (i == 0 ? "" : ",") + JsonDevice(options, results[i]);
    return json + "]}\n";
}

} // namespace vantor
