// vantor-cli's command line on any words (the input split at NUL bytes). Besides the
// sanitizers: a command line that is taken asks for JSON exactly when WantsJson says
// so (which is how a refused one is answered), its values are in their ranges, and a
// file name made for a device from -o stays in the folders the pattern names.

#include "cli/CliOptions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

using namespace vantor;

namespace {

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        args.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    const bool wantsJson = WantsJson(args);
    const auto parsed = ParseCliOptions(args);
    if (const auto* refusal = std::get_if<std::string>(&parsed)) {
        if (refusal->empty())
            std::abort();
        return 0;
    }
    const CliOptions& options = std::get<CliOptions>(parsed);
    if (options.command == CliCommand::Help || options.command == CliCommand::Version)
        return 0;
    if (options.json != wantsJson)
        std::abort();
    if (options.baud < 50 || options.baud > 4000000 || options.timeout.count() < 1 || options.timeout.count() > 600000)
        std::abort();
    const bool script = options.command == CliCommand::ScriptRead || options.command == CliCommand::ScriptWrite ||
                        options.command == CliCommand::ScriptDelete || options.command == CliCommand::ScriptCheck;
    if (script != (options.scriptNumber >= 1 && options.scriptNumber <= 6))
        std::abort();
    if (!options.portsFile.empty() && !options.all)
        std::abort();

    if (!options.output.empty() && options.output != "-") {
        // A device's port and serial number may hold anything: the name made from them
        // has the pattern's folders, and steps up or stays only where the pattern does.
        const std::string pattern = options.output;
        for (const auto& [port, serial] : {std::pair<std::string, std::string>{"/dev/..", ".."},
                                           {"/dev/.", "."},
                                           {"COM3", "../../etc/passwd"},
                                           {"/dev/ttyUSB0", std::string("a\0/..", 5)}}) {
            const std::vector<std::string> made = Components(OutputPathFor(pattern, port, serial));
            const std::vector<std::string> given = Components(pattern);
            if (made.size() != given.size())
                std::abort();
            for (std::size_t i = 0; i < made.size(); ++i)
                if ((made[i] == "." || made[i] == ".." || made[i].find('\0') != std::string::npos) &&
                    made[i] != given[i])
                    std::abort();
        }
    }
    return 0;
}
