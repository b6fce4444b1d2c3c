/*
 * Turns vantor-cli's command line into a CliOptions value or a refusal text, and holds the help
 * text, the version line and the command names. ParseCliOptions first splits the arguments into
 * options, which it applies as they come, and plain words. It then reads the words in a fixed
 * order: the command (with the sub-command of script), PORT unless --all, the script number and
 * the file, before checking how the options combine. WantsJson scans the same arguments on its own
 * without parsing them. ReadPortsFile yields the port list of --ports, and OutputPathFor fills an
 * -o pattern per device, replacing the slashes and dot-only names that device text would bring in.
 */
#include "cli/CliOptions.h"

#include "app/ProgramSettings.h"
#include "cli/UsageNotes.h"
#include "hall/InputFile.h"
#include "link/SerialPort.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace vantor {

namespace {

// The usage text; CliUsage appends SystemUsageNotes() to it, so the help shown ends with those
// notes.
constexpr const char* kUsage = "usage: vantor-cli [options] ports\n"
                               "       vantor-cli [options] read PORT [-o FILE.vntdev]\n"
                               "       vantor-cli [options] write PORT FILE.vntdev\n"
                               "       vantor-cli [options] script read PORT N [-o FILE.vntscr]\n"
                               "       vantor-cli [options] script write PORT N FILE.vntscr\n"
                               "       vantor-cli [options] script delete PORT N\n"
                               "       vantor-cli [options] check PORT FILE.vntdev\n"
                               "       vantor-cli [options] script check PORT N FILE.vntscr\n"
                               "       vantor-cli [options] history [SERIAL]\n"
                               "       vantor-cli --all [options] COMMAND ...   (the same commands without PORT)\n"
                               "       vantor-cli (--all | --ports FILE) [options] plan INVENTORY.csv\n"
                               "       vantor-cli (--all | --ports FILE) [options] apply INVENTORY.csv\n"
                               "\n"
                               "Reads, programs and checks Vantor devices over their serial ports.\n"
                               "\n"
                               "commands:\n"
                               "  ports                 list the serial ports (stable /dev/serial/by-id names first,\n"
                               "                        with the device they point to) and whether a device answers,\n"
                               "                        with its serial number and firmware\n"
                               "  read PORT             print the device's configuration; with -o write it as a\n"
                               "                        .vntdev file, the same bytes the window saves\n"
                               "  write PORT FILE       program the configuration of a .vntdev file and verify it by\n"
                               "                        reading it back (the file's DeviceSerial is not compared)\n"
                               "  script read PORT N    print the steps of script slot N (1 to 6); with -o write\n"
                               "                        them as a .vntscr file\n"
                               "  script write PORT N FILE\n"
                               "                        clear slot N, store the steps of a .vntscr file and verify\n"
                               "                        them by reading back; a step text that cannot be sent is\n"
                               "                        refused before anything is sent\n"
                               "  script delete PORT N  clear script slot N\n"
                               "  check PORT FILE       compare the device with a .vntdev file, sending only queries:\n"
                               "                        \"matches\" or each field that differs\n"
                               "  script check PORT N FILE\n"
                               "                        compare script slot N with a .vntscr file\n"
                               "  history [SERIAL]      the writes recorded for device SERIAL (or for every device),\n"
                               "                        newest first, by the window and vantor-cli alike: time,\n"
                               "                        program, port, user, each field before and after, result\n"
                               "                        and backup file; no port is opened\n"
                               "  plan INVENTORY        read every device, match it to its row of the inventory (by\n"
                               "                        serial number or port) and print what would change, field\n"
                               "                        by field and slot by slot; sends only queries\n"
                               "  apply INVENTORY       the checks of plan, then write to each device only what\n"
                               "                        differs, in parallel, each with backup, verify and restore\n"
                               "\n"
                               "An inventory is a CSV file (comma or semicolon, quoted fields, # comment lines)\n"
                               "with a header row: a key column serial or port, and any of DeviceIP, DeviceNET,\n"
                               "AMPIP (dotted addresses), AMPPORT, AMPLOADING (code or list name) and script1 to\n"
                               "script6 (.vntscr files beside the inventory). An empty cell leaves the value.\n"
                               "\n"
                               "options:\n"
                               "  --all                 run the command on every device found, in parallel: the\n"
                               "                        USB serial ports (by-id, ttyUSB, ttyACM) and, when\n"
                               "                        VANTOR_SCAN_PREFIXES is set, the names PREFIX0..PREFIX40;\n"
                               "                        with -o the file name needs {port} or {serial}\n"
                               "  --ports FILE          the ports of --all, one a line (# comments), instead of\n"
                               "                        the local scan; tcp://HOST:PORT and rfc2217://HOST:PORT\n"
                               "                        name serial ports shared over the network (ser2net)\n"
                               "  --json                print the results as JSON on standard output\n"
                               "  --baud N              line speed (default 9600)\n"
                               "  --timeout MS          longest wait for the handshake, for each answer and for\n"
                               "                        an RFC 2217 server (default 2000)\n"
                               "  -o FILE               output file of read and script read; - (or /dev/stdout)\n"
                               "                        for standard output; also -oFILE, --output=FILE\n"
                               "  --backup-dir DIR      keep the backups taken before a change under DIR/SERIAL/\n"
                               "                        instead of the device's folder (the history stays there)\n"
                               "  --no-backup           change devices without keeping what they held\n"
                               "  --template FILE       plan, apply: a .vntdev whose values fill empty cells\n"
                               "  --require-all         plan, apply: a device without a row, or a row whose device\n"
                               "                        is not found, is an error and nothing is written\n"
                               "  --report FILE         plan, apply, check: keep a record of every device (serial,\n"
                               "                        port, result, each field before and after, the slots\n"
                               "                        changed, the backup, the time) as .csv or .json, or\n"
                               "                        as .html a page to print and hand over\n"
                               "  --version             show the version\n"
                               "  -h, --help            show this text\n"
                               "\n"
                               "Options take their value as the next word or after \"=\"; \"--\" ends the options.\n"
                               "Standard output carries the data, the summary or the JSON; progress and notes go\n"
                               "to standard error. The exit status is 0 when every device succeeded, 1 when any\n"
                               "failed, a check differs or an input file was refused, 2 for a wrong command\n"
                               "line, 130, 143 or 129 after SIGINT, SIGTERM or SIGHUP.\n"
                               "\n"
                               "environment:\n"
                               "  VANTOR_SCAN_PREFIXES  colon-separated port name prefixes to look under instead\n"
                               "                        of the system's ports\n"
                               "  VANTOR_DATA           the data folder shared with the window: each device's\n"
                               "                        backups and history.jsonl are in VANTOR_DATA/devices/SERIAL/\n"
                               "                        (default $XDG_DATA_HOME/vantor, else ~/.local/share/vantor)\n";

// Parses the whole text as a decimal integer: from_chars takes an optional leading '-' but no '+'
// or spaces, so "9600" gives 9600, while "", "+5" or a value past int64_t give nullopt.
std::optional<int64_t> Integer(const std::string& text) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text after the digits, as in "12ms" or "9600 ", leaves end short of the text's end and
    // counts as no number.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string CliUsage() { return std::string(kUsage) + SystemUsageNotes(); }

std::string CliVersion() { return std::string("vantor-cli ") + kProgramVersion; }

// Answers whether --json was given without parsing the line, so it also answers for a line
// ParseCliOptions would refuse.
bool WantsJson(const std::vector<std::string>& args) {
    // The word after an option that takes it as its value is that value ("-o --json").
    static constexpr std::string_view kTakeValues[] = {"--baud",       "--timeout", "-o",         "--output",
                                                       "--backup-dir", "--ports",   "--template", "--report"};
    // Only the exact word counts: "--json=1" is not --json, and an option written with "=" takes
    // no next word, so "--baud=9600 --json" still finds it.
    for (std::size_t i = 0; i < args.size(); ++i) {
        // As in ParseCliOptions, everything after "--" is a plain word, so a later "--json" there
        // is no option.
        if (args[i] == "--")
            return false;
        if (args[i] == "--json")
            return true;
        // Skips the value word: for {"-o", "--json", "read"} the loop jumps past "--json" and the
        // scan ends with false.
        if (std::find(std::begin(kTakeValues), std::end(kTakeValues), args[i]) != std::end(kTakeValues))
            ++i;
    }
    return false;
}

// The command as the user types it, "script write" included; it is what RecordCliChange writes
// into a history line's command field.
const char* CommandName(CliCommand command) {
    switch (command) {
    case CliCommand::Help:
        return "help";
    case CliCommand::Version:
        return "version";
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
    case CliCommand::Check:
        return "check";
    case CliCommand::ScriptCheck:
        return "script check";
    case CliCommand::History:
        return "history";
    case CliCommand::Plan:
        return "plan";
    case CliCommand::Apply:
        return "apply";
    }
    // Reached only for a value outside the enumerators, which then yields "".
    return "";
}

// The commands that alter a device: both writes, the slot delete and apply; the others only query
// devices or read files.
bool IsChange(CliCommand command) {
    return command == CliCommand::Write || command == CliCommand::ScriptWrite || command == CliCommand::ScriptDelete ||
           command == CliCommand::Apply;
}

// Reads a --ports file into a list of port names, or returns the problem text; each line loses
// what follows '#' and its outer spaces and tabs, blank lines are skipped, and a name seen before
// is dropped, so the list keeps first-seen order.
std::variant<std::vector<std::string>, std::string> ReadPortsFile(const std::string& path) {
    const InputFile read = ReadInputFile(path, 64 * 1024, "a list of ports");
    if (!read.ok)
        return read.problem;
    // A file saved with the UTF-8 mark or with CR alone as the line end reads as well.
    const std::size_t mark = read.data.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    std::vector<std::string> ports;
    std::size_t start = mark;
    // Runs while start <= size so a last line without a line end is read too; "a\r\nb" gives "a",
    // "" and "b", and the empty line between CR and LF is skipped below.
    while (start <= read.data.size()) {
        std::size_t end = read.data.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = read.data.size();
        std::string line = read.data.substr(start, end - start);
        start = end + 1;
        if (const std::size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        // Trims spaces and tabs at both ends: "  /dev/ttyUSB0\t" becomes "/dev/ttyUSB0".
        line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
        if (std::find(ports.begin(), ports.end(), line) == ports.end())
            ports.push_back(line);
    }
    // A file of comments and blanks alone is refused rather than giving --all no port to run on.
    if (ports.empty())
        return path + ": names no port";
    return ports;
}

// Options take effect as they come and the first refusal returns its text at once; -h, --help and
// --version return at once too, so words after them are not looked at.
std::variant<CliOptions, std::string> ParseCliOptions(const std::vector<std::string>& args) {
    CliOptions options;
    std::vector<std::string> words;
    bool outputGiven = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // "-", an empty argument and everything after "--" are plain words, so a port or file name
        // that starts with '-' can still be given after "--".
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" carries its value; so does "-oFILE".
        std::optional<std::string> attached;
        // Only words starting with "--" split at '=': "--baud=9600" becomes "--baud" with "9600"
        // attached, while "-x=1" stays whole and is refused as an unknown option.
        if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            attached = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        } else if (arg.size() > 2 && arg[0] == '-' && arg[1] == 'o') {
            // "-o=x" would otherwise name a file "=x": a slip for "--output=x".
            if (arg[2] == '=')
                return "-o takes its FILE as -oFILE or -o FILE; " + arg + " would name a file starting with \"=\" " +
                       "(use --output=" + arg.substr(3) + ")";
            // "-ofile.vntdev" becomes "-o" with "file.vntdev" attached; "-o" alone has size 2,
            // matches neither branch and takes the next word.
            attached = arg.substr(2);
            arg = "-o";
        }
        // Records whether the option asked for a value, so a value attached to a flag such as
        // "--all=yes" is refused after the branch.
        bool valueTaken = false;
        // Returns the attached value, else consumes the next word whatever it looks like ("-o
        // --json" names the file "--json"); nullopt only when the words run out.
        const auto value = [&]() -> std::optional<std::string> {
            valueTaken = true;
            if (attached)
                return attached;
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (arg == "-h" || arg == "--help") {
            options.command = CliCommand::Help;
            return options;
        } else if (arg == "--version") {
            options.command = CliCommand::Version;
            return options;
        } else if (arg == "--all") {
            options.all = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--baud") {
            const auto text = value();
            const auto baud = text ? Integer(*text) : std::nullopt;
            // The range is checked before the cast, so no out-of-range number is narrowed into
            // int32_t; IsStandardBaud then limits it to the standard rates.
            if (!baud || *baud < 1 || *baud > 4000000 || !IsStandardBaud(static_cast<int32_t>(*baud)))
                return std::string("--baud needs a standard rate (50 to 4000000)");
            options.baud = static_cast<int32_t>(*baud);
        } else if (arg == "--timeout") {
            const auto text = value();
            const auto ms = text ? Integer(*text) : std::nullopt;
            // One millisecond up to 600000 ms, which is ten minutes.
            if (!ms || *ms < 1 || *ms > 600000)
                return std::string("--timeout needs milliseconds (1 to 600000)");
            options.timeout = std::chrono::milliseconds(*ms);
        } else if (arg == "-o" || arg == "--output") {
            const auto text = value();
            // An empty value, as from "--output=", is refused like a missing one.
            if (!text || text->empty())
                return std::string("-o needs a file name");
            // The names of standard output write to the output that is open, as "-" does,
            // rather than replacing whatever file it was redirected to.
            options.output = *text == "/dev/stdout" || *text == "/dev/fd/1" || *text == "/proc/self/fd/1" ? "-" : *text;
            outputGiven = true;
        } else if (arg == "--backup-dir") {
            const auto text = value();
            if (!text || text->empty())
                return std::string("--backup-dir needs a folder");
            options.backupDir = *text;
        } else if (arg == "--ports") {
            const auto text = value();
            if (!text || text->empty())
                return std::string("--ports needs a file");
            options.portsFile = *text;
            // --ports implies --all, so every later check that asks for --all accepts it and every
            // refusal of --all applies to it too.
            options.all = true;
        } else if (arg == "--no-backup") {
            options.backup = false;
        } else if (arg == "--require-all") {
            options.requireAll = true;
        } else if (arg == "--template") {
            const auto text = value();
            if (!text || text->empty())
                return std::string("--template needs a .vntdev file");
            options.templateFile = *text;
        } else if (arg == "--report") {
            const auto text = value();
            if (!text || text->empty())
                return std::string("--report needs a file ending in .csv, .json or .html");
            if (!text->ends_with(".csv") && !text->ends_with(".json") && !text->ends_with(".html"))
                return "--report " + *text + ": the name must end in .csv, .json or .html, which says the format";
            options.reportFile = *text;
        } else if (arg == "--dry-run") {
            // Refused with a pointer to plan rather than as a plain unknown option.
            return std::string("unknown option --dry-run: plan shows what apply would change and writes nothing "
                               "(vantor-cli --ports FILE plan INVENTORY.csv)");
        } else {
            return "unknown option " + arg;
        }
        // The '=' split attached a value but the branch never called value(): "--json=1" gives
        // "--json takes no value".
        if (attached && !valueTaken)
            return arg + " takes no value";
    }
    // Options alone, as in "vantor-cli --json", name no command.
    if (words.empty())
        return std::string("no command given");

    // The words after the command: PORT first unless --all, then the command's own.
    std::size_t next = 0;
    // Hands out the words in order, nullopt once they run out; afterwards next points at the first
    // word no one took.
    const auto take = [&]() -> std::optional<std::string> {
        if (next >= words.size())
            return std::nullopt;
        return words[next++];
    };
    // words is not empty here, so this take() always yields the command.
    const std::string command = *take();
    // The command as typed, extended by the sub-command of script, for the refusal texts below.
    std::string name = command;
    if (command == "ports") {
        options.command = CliCommand::Ports;
    } else if (command == "read") {
        options.command = CliCommand::Read;
    } else if (command == "write") {
        options.command = CliCommand::Write;
    } else if (command == "check") {
        options.command = CliCommand::Check;
    } else if (command == "history") {
        options.command = CliCommand::History;
    } else if (command == "plan") {
        options.command = CliCommand::Plan;
    } else if (command == "apply") {
        options.command = CliCommand::Apply;
    } else if (command == "script") {
        const auto sub = take();
        if (!sub || (*sub != "read" && *sub != "write" && *sub != "delete" && *sub != "check"))
            return std::string("script needs read, write, delete or check");
        name += " " + *sub;
        // Only these four sub-commands reach here; check is what remains after the other three.
        options.command = *sub == "read"     ? CliCommand::ScriptRead
                          : *sub == "write"  ? CliCommand::ScriptWrite
                          : *sub == "delete" ? CliCommand::ScriptDelete
                                             : CliCommand::ScriptCheck;
    } else {
        return "unknown command " + command;
    }

    // The words after the command are taken in order: PORT, the script number, then the file; for
    // "script write /dev/ttyUSB0 3 a.vntscr" that sets port, scriptNumber 3 and file "a.vntscr".
    if (options.command == CliCommand::Ports) {
        // options.all is set by --ports as well, so both are refused here.
        if (options.all || outputGiven)
            return std::string("ports takes no --all, --ports or -o");
    } else if (options.command == CliCommand::History) {
        // The history is read from the store; no port is opened.
        if (options.all || outputGiven)
            return std::string("history takes no --all, --ports or -o");
        // The serial is optional: without it RunHistoryCommand reads the history of every device
        // in the store.
        if (const auto serial = take())
            options.serial = *serial;
    } else if (options.command == CliCommand::Plan || options.command == CliCommand::Apply) {
        // The inventory names the devices; which ports to look on is said outright.
        if (!options.all)
            return name + " needs --all or --ports FILE: the ports to look for the inventory's devices on";
    } else if (!options.all) {
        // With --all no PORT word is taken, so "--all read /dev/ttyUSB0" leaves the port over and
        // is refused as unexpected.
        const auto port = take();
        if (!port)
            return name + " needs a PORT (or --all)";
        options.port = *port;
    }
    // Each script command names its slot right after PORT, or right after the sub-command with
    // --all.
    if (options.command == CliCommand::ScriptRead || options.command == CliCommand::ScriptWrite ||
        options.command == CliCommand::ScriptDelete || options.command == CliCommand::ScriptCheck) {
        const auto text = take();
        const auto number = text ? Integer(*text) : std::nullopt;
        // Slots are numbered 1 to 6; "0", "7" or "3a" refuse the line.
        if (!number || *number < 1 || *number > 6)
            return name + " needs a script number from 1 to 6";
        options.scriptNumber = static_cast<int>(*number);
    }
    if (options.command == CliCommand::Write || options.command == CliCommand::ScriptWrite ||
        options.command == CliCommand::Check || options.command == CliCommand::ScriptCheck ||
        options.command == CliCommand::Plan || options.command == CliCommand::Apply) {
        // plan and apply take their inventory here, the other commands their .vntdev or .vntscr
        // file.
        const auto file = take();
        if (!file)
            return name + (options.command == CliCommand::Plan || options.command == CliCommand::Apply
                               ? " needs an INVENTORY file"
                               : " needs a FILE");
        options.file = *file;
    }
    // A word left after everything the command takes is refused rather than ignored.
    if (next < words.size())
        return "unexpected " + words[next];
    // Checked only now, since -o may come before the command that decides whether it is allowed.
    if (outputGiven && options.command != CliCommand::Read && options.command != CliCommand::ScriptRead)
        return "-o belongs to read and script read";
    // With --all each device's path comes from OutputPathFor; a pattern without {port} or {serial}
    // would give every device one path.
    if (outputGiven && options.all && options.output.find("{port}") == std::string::npos &&
        options.output.find("{serial}") == std::string::npos)
        return std::string("with --all, -o needs {port} or {serial} in the file name, or every device would be "
                           "saved to the same file");
    // An -o of /dev/stdout or /dev/fd/1 was turned into "-" above, so it is refused here too.
    if (options.output == "-" && options.json)
        return std::string("-o - and --json would both write to standard output");
    // plan and apply are the only commands that read an inventory, and only they take --template
    // and --require-all.
    const bool hall = options.command == CliCommand::Plan || options.command == CliCommand::Apply;
    if (!hall && (options.requireAll || !options.templateFile.empty()))
        return std::string("--template and --require-all belong to plan and apply");
    // check is the one command outside plan and apply that keeps a report.
    if (!options.reportFile.empty() && !hall && options.command != CliCommand::Check)
        return std::string("--report belongs to plan, apply and check");
    // backup is on by default; with --no-backup no backup is kept, so a folder for backups has
    // nothing to hold.
    if (!options.backup && !options.backupDir.empty())
        return std::string("--no-backup and --backup-dir contradict each other");
    return options;
}

// Fills an -o pattern for one device: {port} becomes the port's last path element and {serial} the
// serial number ("unknown" when empty), each with '/' and NUL made '_'; pattern
// "{serial}-{port}.vntdev", port "/dev/ttyUSB0" and serial "A1/2" give "A1_2-ttyUSB0.vntdev".
std::string OutputPathFor(const std::string& pattern, const std::string& port, const std::string& serial) {
    const std::size_t slash = port.rfind('/');
    const std::string portName = slash == std::string::npos ? port : port.substr(slash + 1);
    std::string safePort = portName;
    for (char& c : safePort)
        if (c == '/' || c == '\0')
            c = '_';
    std::string path = pattern;
    const auto replace = [&](const std::string& key, const std::string& value) {
        // Each search resumes past the inserted value, so a value that holds the key itself, such
        // as a serial "{serial}", is not replaced again and the loop ends.
        for (std::size_t at = path.find(key); at != std::string::npos; at = path.find(key, at + value.size()))
            path.replace(at, key.size(), value);
    };
    replace("{port}", safePort);
    // The serial number comes from the device: it must not lead out of the folder.
    std::string safeSerial = serial.empty() ? "unknown" : serial;
    for (char& c : safeSerial)
        if (c == '/' || c == '\0')
            c = '_';
    replace("{serial}", safeSerial);
    // Nor may they make a name that steps up or stays ("{serial}" as ".."): a name of
    // dots alone the pattern does not hold itself becomes underscores.
    std::string out;
    // Walks path and pattern part by part in step: the inserted values hold no '/', so both have
    // the same number of '/'-separated parts and each part of the path comes from the same part of
    // the pattern.
    for (std::size_t start = 0, from = 0;;) {
        const std::size_t end = path.find('/', start);
        const std::size_t patternEnd = pattern.find('/', from);
        std::string part = path.substr(start, end - start);
        // A "." or ".." the pattern does not hold in that place is replaced character for
        // character: "out/{serial}/cfg.vntdev" with serial ".." gives "out/__/cfg.vntdev", while
        // "../{serial}.vntdev" keeps its own "..".
        if ((part == "." || part == "..") && part != pattern.substr(from, patternEnd - from))
            part.assign(part.size(), '_');
        out += part;
        // The last part has no '/' after it: end is npos, substr took the rest, and no slash is
        // added.
        if (end == std::string::npos)
            return out;
        out += '/';
        start = end + 1;
        from = patternEnd + 1;
    }
}

} // namespace vantor
