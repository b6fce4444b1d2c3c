// vantor-cli: the device transfers of the window from a shell, on many devices at once.

#include "cli/CliHistory.h"
#include "cli/CliOptions.h"
#include "cli/CliRun.h"
#include "cli/HallCommand.h"
#include "cli/HallText.h"
#include "cli/Interrupt.h"
#include "cli/ProgressBoard.h"
#include "cli/ResultReport.h"
#include "hall/HallReport.h"
#include "hall/PortInventory.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace vantor;

namespace {

ProgressBoard::Mode BoardMode(const CliOptions& options) {
    if (::isatty(STDERR_FILENO) == 1)
        return ProgressBoard::Mode::Live;
    // Into a file or a pipe the lines of many devices help to follow a long run; one
    // device's command says enough with its result.
    return options.all || options.command == CliCommand::Ports ? ProgressBoard::Mode::Lines : ProgressBoard::Mode::Off;
}

void Out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void Err(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

int Run(const std::vector<std::string>& args);

// What standard output was to show and could not (closed, a pipe whose reader ended
// early, a full disk) is an error, as in any command: said on standard error, and the
// exit status is no success.
int Finished(int status) {
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || StandardOutputWasClosed();
    if (!failed)
        return status;
    Err(StandardOutputWasClosed()
            ? "vantor-cli: standard output is closed: what the command printed there is lost\n"
            : "vantor-cli: cannot write to standard output (a pipe that ended early?): what the command "
              "printed there is lost\n");
    return status == 0 ? 1 : status;
}

} // namespace

int main(int argc, char** argv) {
    PrepareProcess();
    return Finished(Run(std::vector<std::string>(argv + 1, argv + argc)));
}

namespace {

int Run(const std::vector<std::string>& args) {
    const auto parsed = ParseCliOptions(args);
    if (const auto* refusal = std::get_if<std::string>(&parsed)) {
        if (WantsJson(args))
            Out(JsonRefusal(std::nullopt, "usage", *refusal));
        Err("vantor-cli: " + *refusal + "\nTry 'vantor-cli --help'.\n");
        return 2;
    }
    const CliOptions& options = std::get<CliOptions>(parsed);
    if (options.command == CliCommand::Help) {
        Out(CliUsage());
        return 0;
    }
    if (options.command == CliCommand::Version) {
        Out(CliVersion() + "\n");
        return 0;
    }
    if (options.command == CliCommand::History) {
        std::string out, err;
        const int status = RunHistoryCommand(options, out, err);
        Out(out);
        Err(err);
        return status;
    }

    if (options.command == CliCommand::Plan || options.command == CliCommand::Apply)
        return HallCommand(options);

    // Files are read and every value checked before any port is opened.
    const auto loaded = LoadCliInput(options);
    if (const auto* refusal = std::get_if<std::string>(&loaded)) {
        if (options.json)
            Out(JsonRefusal(options, "bad-input", *refusal));
        Err("vantor-cli: " + *refusal + "\n");
        return 1;
    }
    const CliInput& input = std::get<CliInput>(loaded);
    if (const std::string refusal = ReportRefusal(HallOptionsFrom(options)); !refusal.empty()) {
        if (options.json)
            Out(JsonRefusal(options, "bad-input", refusal));
        Err("vantor-cli: " + refusal + "\n");
        return 1;
    }

    std::vector<PortEntry> entries;
    std::vector<std::string> ports;
    if (!options.portsFile.empty()) {
        auto listed = ReadPortsFile(options.portsFile);
        if (const auto* refusal = std::get_if<std::string>(&listed)) {
            if (options.json)
                Out(JsonRefusal(options, "bad-input", *refusal));
            Err("vantor-cli: " + *refusal + "\n");
            return 1;
        }
        ports = std::get<std::vector<std::string>>(listed);
    } else if (options.command == CliCommand::Ports || options.all) {
        entries = ListPorts();
        ports = DevicePorts(entries);
        if (ports.empty() && options.all) {
            if (options.json)
                Out(JsonRefusal(options, "no-device", "no serial port found"));
            Err("vantor-cli: no serial port found\n");
            return 1;
        }
    } else {
        ports = {options.port};
    }

    InstallInterruptHandlers();
    const ProgressBoard::Mode boardMode = BoardMode(options);
    ProgressBoard board(ports, boardMode);
    std::vector<DeviceResult> results = RunOnPorts(
        options, input, ports, [&](std::size_t i, const std::string& text) { board.set(i, text); },
        [] { return InterruptSignal() != 0; });
    // The live board ends as a count of the devices; elsewhere the summary says it.
    if (boardMode == ProgressBoard::Mode::Live)
        for (std::size_t i = 0; i < results.size(); ++i)
            board.finish(i, std::string(FailureWord(results[i].outcome.failure)));
    for (DeviceResult& result : results) {
        const auto entry =
            std::find_if(entries.begin(), entries.end(), [&](const PortEntry& e) { return e.name == result.port; });
        if (entry != entries.end())
            result.device = entry->device;
    }
    SaveOutputs(options, results, Out);

    // Taken once: a signal that comes while the report is printed must not make the
    // report and the exit status disagree.
    const int stopped = InterruptSignal();
    const std::string stoppedBy = stopped != 0 ? InterruptSignalName(stopped) : "";
    Out(options.json ? JsonReport(options, results, stoppedBy) : HumanReport(options, results, stoppedBy));
    std::fflush(stdout);
    Err(NoteLines(options, results, stopped != 0));
    std::string notSaved;
    if (!options.reportFile.empty()) {
        HallRun record;
        record.devices = CheckRecord(input, results);
        notSaved = SaveRecord(HallOptionsFrom(options), record, stoppedBy);
        if (!notSaved.empty())
            Err("vantor-cli: " + notSaved + "\n");
    }
    if (stopped != 0) {
        if (options.json || !options.all)
            Err("vantor-cli: " + StopLine(results, stoppedBy) + "\n");
        return 128 + stopped;
    }
    if (options.command == CliCommand::Ports)
        return 0;
    const bool allOk =
        std::all_of(results.begin(), results.end(), [](const DeviceResult& r) { return r.outcome.ok(); });
    return allOk && notSaved.empty() ? 0 : 1;
}

} // namespace
