#pragma once
// The command line of vantor-cli.

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vantor {

enum class CliCommand {
    Help,
    Version,
    Ports,
    Read,
    Write,
    Check,
    ScriptRead,
    ScriptWrite,
    ScriptDelete,
    ScriptCheck,
    Plan,
    Apply,
    History,
};

struct CliOptions {
    CliCommand command = CliCommand::Help;
    std::string port;         // "" with --all and for ports/help
    std::string file;         // write: the .vntdev; script write: the .vntscr; plan, apply: the inventory
    std::string output;       // -o: read and script read write a file instead of printing; "-" is stdout
    std::string backupDir;    // --backup-dir; "" for the user's data folder
    std::string portsFile;    // --ports: the ports of --all, one a line, instead of the local scan
    std::string templateFile; // plan, apply: --template, the .vntdev that fills an inventory's empty cells
    std::string reportFile;   // plan, apply, check: --report, a record of the run (.csv, .json or .html)
    std::string serial;       // history: the device; "" for every device in the store
    bool requireAll = false;  // plan, apply: a device without a row or a row without a device is an error
    bool backup = true;       // --no-backup turns the backup before a change off
    int scriptNumber = 0;
    bool all = false;
    bool json = false;
    int32_t baud = 9600;
    std::chrono::milliseconds timeout{2000};
};

// The options, or the reason the command line is refused. Options take their value
// as the next word or after "=" ("--timeout=500"); "--" ends the options.
std::variant<CliOptions, std::string> ParseCliOptions(const std::vector<std::string>& args);

// Whether the command line asks for JSON, also when it is refused otherwise.
bool WantsJson(const std::vector<std::string>& args);

// "vantor-cli " + the program version.
std::string CliVersion();

// The ports a --ports file names: one a line (ended by LF, CR LF or CR; a UTF-8 mark
// at the start dropped), blanks around it dropped, "#" starting a comment, empty lines
// skipped, each port once. The reason on failure.
std::variant<std::vector<std::string>, std::string> ReadPortsFile(const std::string& path);

// Whether the command changes a device (write, script write, script delete, apply).
bool IsChange(CliCommand command);

// The command's name as JSON and the summary give it: "script write".
const char* CommandName(CliCommand command);

// The --help text.
std::string CliUsage();

// `pattern` for one device: "{port}" becomes the port's last path element, "{serial}"
// its serial number (or "unknown"). Neither may lead out of the folder: a "/" in them
// becomes "_", and a name they make "." or ".." becomes "_" or "__".
std::string OutputPathFor(const std::string& pattern, const std::string& port, const std::string& serial);

} // namespace vantor
