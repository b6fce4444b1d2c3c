/*
 * Fills the hall engine's options from the command line and writes what plan, apply and check tell
 * people. That covers a block per device with a summary line, the closing line after a stop, and a
 * check's results as devices of a record. The summary counts each device once by its result word.
 * Stopped devices are counted apart from failed ones, and rows that a silent port may hold are
 * added to the rows not found.
 */
#include "cli/HallText.h"

#include "app/DeviceHistory.h"
#include "config/ConfigChanges.h"
#include "hall/HallReport.h"
#include "link/Protocol.h"

#include <algorithm>
#include <map>
#include <set>

namespace vantor {

HallOptions HallOptionsFrom(const CliOptions& options) {
    HallOptions hall;
    // Any command other than Apply or Check becomes Plan.
    hall.command = options.command == CliCommand::Apply   ? HallJob::Apply
                   : options.command == CliCommand::Check ? HallJob::Check
                                                          : HallJob::Plan;
    hall.file = options.file;
    hall.templateFile = options.templateFile;
    hall.portsFile = options.portsFile;
    hall.reportFile = options.reportFile;
    hall.backupDir = options.backupDir;
    hall.program = std::string(kProgramCli);
    hall.requireAll = options.requireAll;
    hall.backup = options.backup;
    hall.baud = options.baud;
    hall.timeout = options.timeout;
    return hall;
}

std::string HallHumanReport(const CliOptions& options, const HallRun& run) {
    std::string text;
    int changing = 0, unchanged = 0, noRow = 0, notFound = 0, failed = 0, programmed = 0, stopped = 0;
    std::set<int> mayBe; // rows not found that a port that did not answer may be
    for (const HallDevice& device : run.devices) {
        // A row that no device matched is headed "(not found)". When such a row has a port, the
        // port is shown instead of the serial.
        std::string head = device.missing ? "(not found)" : device.port;
        if (device.missing && !device.port.empty())
            head += "  port " + device.port;
        else
            head += "  serial " + (device.serial.empty() ? std::string("unknown") : device.serial);
        if (device.line > 0)
            head += "  line " + std::to_string(device.line);
        text += head + "\n";
        const bool applied = run.applied && device.found() && device.row && device.result != "unchanged";
        if (applied || !device.note.empty()) {
            text += "  " + device.result + ": " + device.note + "\n";
        }
        if (!applied && (device.note.empty() || device.found()))
            for (const std::string& line : PlanLines(device))
                if (device.note.empty() || line != "unchanged")
                    text += "  " + line + "\n";
        changing += device.result == "changes" || device.result == "not-applied";
        programmed += device.result == "programmed";
        unchanged += device.result == "unchanged";
        noRow += device.result == "no-row";
        notFound += device.result == "not-found";
        // The set counts each possible row once, even when several silent ports name it.
        for (const int line : device.mayBe)
            mayBe.insert(line);
        stopped += device.stopped;
        // Stopped and not-applied devices are kept out of the failures; stopped devices get their
        // own count.
        failed += Failed(device) && device.result != "not-applied" && !device.stopped;
    }
    const std::size_t found = static_cast<std::size_t>(std::count_if(
        run.devices.begin(), run.devices.end(), [](const HallDevice& device) { return !device.missing; }));
    text += std::string(CommandName(options.command)) + ": ";
    // Apply with problems opens the summary by saying that nothing was written, before the device
    // counts.
    if (options.command == CliCommand::Apply && !run.problems.empty())
        text += "nothing was written: the checks after the read refused the apply (" +
                std::to_string(run.problems.size()) + (run.problems.size() == 1 ? " problem" : " problems") +
                ", named on standard error); ";
    text += std::to_string(found) + " device" + (found == 1 ? "" : "s") + " on the ports";
    if (options.command == CliCommand::Apply && run.applied)
        text += ", " + std::to_string(programmed) + " programmed";
    else
        text += ", " + std::to_string(changing) + " with changes";
    text += ", " + std::to_string(unchanged) + " unchanged, " + std::to_string(noRow) + " without a row, " +
            (stopped > 0 ? std::to_string(stopped) + " stopped, as it was, " : "") + std::to_string(failed) +
            " failed; " + std::to_string(notFound + static_cast<int>(mayBe.size())) + " row" +
            (notFound + static_cast<int>(mayBe.size()) == 1 ? "" : "s") + " not found" +
            (mayBe.empty() ? "" : " (" + std::to_string(mayBe.size()) + " may be on a port that did not answer)") +
            "\n";
    return text;
}

std::string HallStopLine(const HallRun& run, const std::string& stoppedBy) {
    // Rows not found are skipped. Each remaining device is counted as stopped, as failed under its
    // result word, or as finished, in that order of precedence.
    std::size_t devices = 0, finished = 0;
    std::map<std::string, std::size_t> others;
    for (const HallDevice& device : run.devices) {
        if (device.missing)
            continue;
        ++devices;
        if (device.stopped)
            ++others["stopped, as it was"];
        else if (Failed(device))
            ++others[device.result];
        else
            ++finished;
    }
    std::string text = "interrupted by " + stoppedBy + ": " + std::to_string(finished) + " of " +
                       std::to_string(devices) + (devices == 1 ? " device" : " devices") + " had finished before it";
    std::string rest;
    // std::map orders the words alphabetically. With 5 devices, 3 finished, 1 half-programmed and
    // 1 stopped, the output is "3 of 5 devices had finished before it; the others: half-programmed
    // 1, stopped, as it was 1".
    for (const auto& [word, n] : others)
        rest += (rest.empty() ? "" : ", ") + word + " " + std::to_string(n);
    return rest.empty() ? text : text + "; the others: " + rest;
}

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
        // A loadingMode below 1 in the input is compared as kLoadingCodeNone.
        if (device.after.loadingMode < 1)
            device.after.loadingMode = kLoadingCodeNone;
        if (result.config)
            device.fields = ConfigChanges(*result.config, device.after);
        // The result and the note are both "matches" when the read worked; otherwise the result is
        // the failure's word and the note is its message.
        device.result = result.outcome.ok() ? "matches" : std::string(FailureWord(result.outcome.failure));
        device.note = result.outcome.ok() ? "matches" : result.outcome.message;
        devices.push_back(std::move(device));
    }
    return devices;
}

} // namespace vantor
