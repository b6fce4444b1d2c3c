/*
 * Runs plan, apply or check for a hall from the command line. The input, the inventory and the
 * report settings are each loaded and refused before any port is opened. The ports then come from
 * a listed file or a scan, and RunHall reads them (and writes them with apply) while a progress
 * board shows each port. Afterwards the report goes to standard output and the problems, the save
 * error and the stop go to standard error. The exit status is chosen last, from the stop signal,
 * the save and the devices.
 */
#include "cli/HallCommand.h"

#include "cli/CliRun.h"
#include "cli/HallText.h"
#include "cli/Interrupt.h"
#include "cli/ProgressBoard.h"
#include "cli/ResultReport.h"
#include "hall/HallApply.h"
#include "hall/HallReport.h"
#include "hall/PortInventory.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace vantor {

namespace {

void Out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void Err(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// Each line of `text` as a message of the program.
void ErrLines(const std::string& text) {
    // Prefixes each piece between newlines. "a\nb" gives "vantor-cli: a" and "vantor-cli: b", and
    // a trailing newline adds no empty line because the loop ends once start passes the size. An
    // empty text writes nothing.
    std::size_t start = 0;
    while (start < text.size()) {
        // find gives npos when no newline is left, and min clamps that to the size, so a last line
        // without '\n' is still written.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        Err("vantor-cli: " + text.substr(start, end - start) + "\n");
        start = end + 1;
    }
}

// With --json the refusal is also one JSON record on standard output, so a script reading stdout
// still gets a result. The message always goes to standard error, and the status is always 1.
int Refuse(const CliOptions& options, const std::string& result, const std::string& message) {
    if (options.json)
        Out(JsonRefusal(options, result, message));
    ErrLines(message);
    return 1;
}

} // namespace

int HallCommand(const CliOptions& options) {
    const HallOptions hall = HallOptionsFrom(options);
    // Everything the devices are to hold is read and checked before any port is opened.
    const auto input = LoadCliInput(options);
    if (const auto* refusal = std::get_if<std::string>(&input))
        return Refuse(options, "bad-input", *refusal);
    const auto loaded = LoadInventory(options.file, options.templateFile);
    if (const auto* refusal = std::get_if<std::string>(&loaded))
        return Refuse(options, "bad-input", *refusal);
    const Inventory& inventory = std::get<Inventory>(loaded);
    if (const std::string refusal = ReportRefusal(hall); !refusal.empty())
        return Refuse(options, "bad-input", refusal);

    // linkTargets is filled only by the scan, one entry per port in the same order. Each entry is
    // the device the name links to, or empty when it is no link. With a ports file it stays empty.
    std::vector<std::string> ports;
    std::vector<std::string> linkTargets;
    if (!options.portsFile.empty()) {
        auto listed = ReadPortsFile(options.portsFile);
        if (const auto* refusal = std::get_if<std::string>(&listed))
            return Refuse(options, "bad-input", *refusal);
        ports = std::get<std::vector<std::string>>(listed);
    } else {
        const std::vector<PortEntry> entries = ListPorts();
        ports = DevicePorts(entries);
        for (const std::string& port : ports) {
            const auto entry =
                std::find_if(entries.begin(), entries.end(), [&](const PortEntry& e) { return e.name == port; });
            linkTargets.push_back(entry != entries.end() ? entry->device : "");
        }
        // Only the scan is refused for finding nothing; a ports file that lists no port is not
        // refused here.
        if (ports.empty())
            return Refuse(options, "no-device", "no serial port found");
    }

    // Runs after both branches, so it sees the names from a ports file as well as those from the
    // scan.
    DropSecondNames(ports, linkTargets);

    // Comes after every refusal and before RunHall starts its threads, as the header asks.
    InstallInterruptHandlers();
    HallRun run;
    {
        // Into a file or a pipe each device is one line, once it is done.
        ProgressBoard board(ports,
                            ::isatty(STDERR_FILENO) == 1 ? ProgressBoard::Mode::Live : ProgressBoard::Mode::Finished);
        // The callbacks use the port's index into `ports`. One sets that port's board line, one
        // polls for a stop signal, and one marks the line finished.
        run = RunHall(
            hall, inventory, ports, linkTargets, [&](std::size_t i, const std::string& text) { board.set(i, text); },
            [] { return InterruptSignal() != 0; },
            [&](std::size_t i, const std::string& text) { board.finish(i, text); });
    }

    // Taken once: the report and the exit status must agree.
    const int stopped = InterruptSignal();
    const std::string stoppedBy = stopped != 0 ? InterruptSignalName(stopped) : "";
    Out(options.json ? HallJsonReport(hall, run, stoppedBy) : HallHumanReport(options, run));
    std::fflush(stdout);
    for (const std::string& problem : run.problems)
        Err("vantor-cli: " + problem + "\n");
    // The extra line appears only for apply, because the problems are what kept apply from
    // writing.
    if (!run.problems.empty() && options.command == CliCommand::Apply)
        Err("vantor-cli: nothing was written\n");
    // SaveRecord returns empty both when no report file was asked for and when the save worked.
    const std::string notSaved = SaveRecord(hall, run, stoppedBy);
    if (!notSaved.empty())
        Err("vantor-cli: " + notSaved + "\n");
    // A stop outranks everything else. SIGINT (2) gives exit status 130 even when the save failed
    // or every device went well.
    if (stopped != 0) {
        Err("vantor-cli: " + HallStopLine(run, stoppedBy) + "\n");
        return 128 + stopped;
    }
    // A report that could not be saved makes the status 1, even when every device was fine.
    return notSaved.empty() ? HallExitStatus(hall, run) : 1;
}

} // namespace vantor
