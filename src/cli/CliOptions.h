#pragma once
// The command line of vantor-cli.

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vantor {

enum class CliCommand { Help, Ports, Read, Write, ScriptRead, ScriptWrite, ScriptDelete };

struct CliOptions {
    CliCommand command = CliCommand::Help;
    std::string port;   // "" with --all and for ports/help
    std::string file;   // write: the .vntdev; script write: the .vntscr
    std::string output; // -o: read and script read write a file instead of printing
    int scriptNumber = 0;
    bool all = false;
    bool json = false;
    int32_t baud = 9600;
    std::chrono::milliseconds timeout{2000};
};

// The options, or the reason the command line is refused.
std::variant<CliOptions, std::string> ParseCliOptions(const std::vector<std::string>& args);

// The --help text.
const char* CliUsage();

// `pattern` for one device: "{port}" becomes the port's last path element, "{serial}"
// its serial number (or "unknown").
std::string OutputPathFor(const std::string& pattern, const std::string& port, const std::string& serial);

} // namespace vantor
