// vantor-cli: the device transfers of the window from a shell, on many devices at once.

#include "cli/CliOptions.h"
#include "cli/CliRun.h"
#include "cli/PortInventory.h"
#include "cli/ProgressBoard.h"
#include "cli/ResultReport.h"

#include <algorithm>
#include <csignal>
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

} // namespace

int main(int argc, char** argv) {
    // A closed output pipe must not end the run before the ports are let go.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed = ParseCliOptions(args);
    if (const auto* refusal = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "vantor-cli: %s\nTry 'vantor-cli --help'.\n", refusal->c_str());
        return 2;
    }
    const CliOptions& options = std::get<CliOptions>(parsed);
    if (options.command == CliCommand::Help) {
        std::fputs(CliUsage(), stdout);
        return 0;
    }

    // Files are read and step texts checked before any port is opened.
    const auto loaded = LoadCliInput(options);
    if (const auto* refusal = std::get_if<std::string>(&loaded)) {
        std::fprintf(stderr, "vantor-cli: %s\n", refusal->c_str());
        return 1;
    }
    const CliInput& input = std::get<CliInput>(loaded);

    std::vector<PortEntry> entries;
    std::vector<std::string> ports;
    if (options.command == CliCommand::Ports || options.all) {
        entries = ListPorts();
        ports = DevicePorts(entries);
        if (ports.empty() && options.all) {
            if (options.json)
                std::fputs(JsonReport(options, {}).c_str(), stdout);
            std::fputs("vantor-cli: no serial port found\n", stderr);
            return 1;
        }
    } else {
        ports = {options.port};
    }

    ProgressBoard board(ports, BoardMode(options));
    std::vector<DeviceResult> results =
        RunOnPorts(options, input, ports, [&](std::size_t i, const std::string& text) { board.set(i, text); });
    for (DeviceResult& result : results) {
        const auto entry =
            std::find_if(entries.begin(), entries.end(), [&](const PortEntry& e) { return e.name == result.port; });
        if (entry != entries.end())
            result.device = entry->device;
    }

    if (options.json) {
        std::fputs(JsonReport(options, results).c_str(), stdout);
    } else {
        std::fputs(HumanReport(options, results).c_str(), stdout);
    }
    if (options.command == CliCommand::Ports)
        return 0;
    std::fputs(FailureLines(results).c_str(), stderr);
    std::fflush(stdout);
    const bool allOk =
        std::all_of(results.begin(), results.end(), [](const DeviceResult& r) { return r.outcome.ok(); });
    return allOk ? 0 : 1;
}
