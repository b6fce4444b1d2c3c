// vantor-sim: the Vantor device on a pseudo-terminal, for tests, benchmarks and demos.

#include "SimServer.h"
#include "app/ProgramSettings.h"
#include "link/Protocol.h"

#include <array>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Printed to stdout for --help, and to stderr after a complaint by Usage. The option list here is
// kept by hand and must follow the parser in main.
constexpr const char* kUsage =
    "usage: vantor-sim --link PATH [options]\n"
    "\n"
    "Serves a simulated Vantor on a new pseudo-terminal and links PATH to it.\n"
    "Prints one line \"vantor-sim: SLAVE -> PATH\" when ready; ends on SIGINT or SIGTERM.\n"
    "\n"
    "  --link PATH         symlink to the pseudo-terminal (a stale link is replaced)\n"
    "  --baud N            pace output at N baud, 10 bits a byte (default 9600, 0 unpaced)\n"
    "  --model RK9|TB6     9 or 6 presets (default RK9)\n"
    "  --stream N          after the first handshake answer send N lines \"TEMP: <k>C\"\n"
    "  --stream-after MS   start the --stream MS ms after the start, without a handshake\n"
    "  --byte-by-byte      write paced output as it crosses the wire, not in USB packets\n"
    "                      (a 1 ms frame each, at most 64 bytes or 16 ms of waiting)\n"
    "  --state FILE        keep the settings and script slots in FILE, as the device's\n"
    "                      flash: read at the start when it is there, replaced whole\n"
    "                      after every command that changes them (without it the\n"
    "                      device starts from its factory settings and forgets them)\n"
    "Identity (what the chip block reports; S is UTF-8 text of at most 64 characters,\n"
    "each with an 8-bit form, which the device sends as Latin-1):\n"
    "  --serial S          serial number (default 00012345)\n"
    "  --firmware S        firmware (default V1.2)\n"
    "  --hardware S        hardware (default R3)\n"
    "  --chipset S         chip set (default STM32F407)\n"
    "  --cpu-clock S       CPU clock (default 168 MHz)\n"
    "  --intern S          internal name (default VNT-RK9 or VNT-TB6)\n"
    "Faults:\n"
    "  --slow-ms N         delay every answer by N ms\n"
    "  --silent            answer nothing\n"
    "  --no-check          never answer /ss/check\n"
    "  --refuse-step       answer every VNSCR/W with VNSCR/DEV/W ERROR\n"
    "  --refuse-step-number N  answer only the N-th VNSCR/W with ERROR (and store nothing)\n"
    "  --chip-no-end       end the chip block without CHIPEND\n"
    "  --garbage           put a line of NUL and 8-bit bytes before every answer\n"
    "  --long-line N       bury the first /ss/check answer behind N bytes without a line end\n"
    "  --hangup-after N    hang up after N received lines (empty ones count) and exit\n"
    "  --replug-after N:MS hang up after N received lines, and MS ms later come back\n"
    "                      once on the same link, holding what the device held\n"
    "  --no-scripting      answer /ss/scripting with /SS/SCRIPTING/NO\n"
    "  --late-reply KW:MS  answer the query KW (TEMP, /ss/chip, ...) MS ms late; the\n"
    "                      answers to later commands go out first (repeatable)\n"
    "  --drop-reply KW     never answer the query KW (repeatable)\n"
    "  --silent-step N     leave the N-th VNSCR/W or VNSCR/V unanswered\n"
    "  --ignore-write KW   take writes of the setting KW (IP, NET, AMPIP, AMPPORT,\n"
    "                      AMPLOADING) without storing them (repeatable)\n"
    "  --version           show the version\n"
    "  --help              show this text\n";

// Accepts only when the whole text is one decimal number within [low, high]. "12x" fails because
// parsing stops at 'x', "" fails with an error, and "0" fails when low is 1. A value too large for
// long also fails, through from_chars' out-of-range error.
std::optional<long> Number(std::string_view text, long low, long high) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// The chip block's position of each identity option.
std::optional<std::size_t> IdentityIndex(std::string_view option) {
    // The order is the order of SimOptions::chip (chip set, CPU clock, firmware, hardware,
    // internal name, serial number), so the index returned goes straight into options.chip.
    static constexpr std::array<std::string_view, 6> kOptions{"--chipset",  "--cpu-clock", "--firmware",
                                                              "--hardware", "--intern",    "--serial"};
    for (std::size_t i = 0; i < kOptions.size(); ++i)
        if (kOptions[i] == option)
            return i;
    return std::nullopt;
}

// A value the chip block can carry, in the device's 8-bit characters: printable,
// without the block's own separators or other control characters.
bool IdentityText(std::string_view latin1) {
    // Runs on the already converted 8-bit text, where one byte is one character, so the 64-byte
    // limit is the 64-character limit the usage text promises.
    if (latin1.empty() || latin1.size() > 64)
        return false;
    for (const char c : latin1) {
        const auto code = static_cast<unsigned char>(c);
        // Rejects C0 controls (below 0x20), DEL, and the C1 range 0x80 to 0x9f. Latin-1 letters
        // from 0xa0 up pass, so 'é' (0xe9) is allowed and a tab (0x09) is not.
        if (code < 0x20 || (code >= 0x7f && code < 0xa0))
            return false;
    }
    return true;
}

// Returns 2, the exit status for command-line errors. main uses 1 when the server fails to start.
int Usage(const std::string& complaint) {
    std::fprintf(stderr, "vantor-sim: %s\n%s", complaint.c_str(), kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using vantor::sim::Model;
    vantor::sim::SimOptions options;

    // Options are taken in order. A repeated single-value option overwrites the earlier one, and
    // the repeatable ones (--late-reply, --drop-reply, --ignore-write) append.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Advances i past the value it consumes, so the loop's own ++i moves on to the next
        // option. When the option is the last argument it returns nullopt and consumes nothing.
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) {
                return std::nullopt;
            }
            return std::string_view(argv[++i]);
        };
        // A missing value and a malformed or out-of-range number both give nullopt, so each caller
        // shows the same message for either case.
        auto number = [&](long low, long high) -> std::optional<long> {
            const auto text = value();
            return text ? Number(*text, low, high) : std::nullopt;
        };

        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("vantor-sim %s\n", vantor::kProgramVersion);
            return 0;
        } else if (arg == "--link") {
            const auto path = value();
            if (!path || path->empty()) {
                return Usage("--link needs a path");
            }
            options.linkPath = std::string(*path);
        } else if (arg == "--baud") {
            const auto baud = number(0, 4'000'000);
            if (!baud) {
                return Usage("--baud needs a rate from 0 to 4000000");
            }
            options.baud = static_cast<int>(*baud);
        } else if (arg == "--model") {
            const auto model = value();
            // An absent value compares unequal to both names and falls through to the complaint.
            // Only these exact spellings are accepted, so "Rk9" is refused.
            if (model == "RK9" || model == "rk9") {
                options.model = Model::RK9;
            } else if (model == "TB6" || model == "tb6") {
                options.model = Model::TB6;
            } else {
                return Usage("--model is RK9 or TB6");
            }
        } else if (arg == "--slow-ms") {
            const auto ms = number(0, 600'000);
            if (!ms) {
                return Usage("--slow-ms needs milliseconds");
            }
            options.slowMs = static_cast<int>(*ms);
        } else if (arg == "--long-line") {
            // The lower bound is 1 because 0 in SimOptions already means no long line.
            const auto length = number(1, 100'000'000);
            if (!length) {
                return Usage("--long-line needs a byte count");
            }
            options.longLine = static_cast<std::size_t>(*length);
        } else if (arg == "--hangup-after") {
            const auto lines = number(1, 1'000'000'000);
            if (!lines) {
                return Usage("--hangup-after needs a line count");
            }
            options.hangupAfter = *lines;
        } else if (arg == "--replug-after") {
            const auto given = value();
            // Splits at the first colon. "5:200" gives 5 lines and 200 ms. A missing colon, or
            // either half failing its range check, gives the one complaint.
            const std::size_t colon = given ? given->find(':') : std::string_view::npos;
            const auto lines =
                colon == std::string_view::npos ? std::nullopt : Number(given->substr(0, colon), 1, 1'000'000'000);
            const auto ms =
                colon == std::string_view::npos ? std::nullopt : Number(given->substr(colon + 1), 0, 600'000);
            if (!lines || !ms) {
                return Usage("--replug-after needs LINES:MS");
            }
            options.replugAfter = *lines;
            options.replugMs = static_cast<int>(*ms);
        } else if (arg == "--state") {
            const auto path = value();
            if (!path || path->empty()) {
                return Usage("--state needs a file");
            }
            options.statePath = std::string(*path);
        } else if (arg == "--stream") {
            const auto lines = number(0, 1'000'000'000);
            if (!lines) {
                return Usage("--stream needs a line count");
            }
            options.stream = *lines;
        } else if (arg == "--stream-after") {
            // The lower bound is 1 because 0 in SimOptions means the stream never starts on a
            // timer.
            const auto ms = number(1, 600'000);
            if (!ms) {
                return Usage("--stream-after needs milliseconds");
            }
            options.streamAfterMs = static_cast<int>(*ms);
        } else if (arg == "--late-reply") {
            const auto given = value();
            // Splits at the last colon, so the keyword itself may contain colons. "/ss/chip:300"
            // gives "/ss/chip" and 300 ms. A colon in first place would leave an empty keyword, so
            // it is refused.
            const std::size_t colon = given ? given->rfind(':') : std::string_view::npos;
            const auto ms =
                colon == std::string_view::npos ? std::nullopt : Number(given->substr(colon + 1), 0, 600'000);
            if (!ms || colon == 0) {
                return Usage("--late-reply needs KEYWORD:MS");
            }
            // The keyword is stored as typed, and its letter case is matched later by the server.
            options.lateReplies.push_back({std::string(given->substr(0, colon)), static_cast<int>(*ms)});
        } else if (arg == "--drop-reply") {
            const auto keyword = value();
            if (!keyword || keyword->empty()) {
                return Usage("--drop-reply needs a keyword");
            }
            options.device.dropReplies.emplace_back(*keyword);
        } else if (arg == "--ignore-write") {
            const auto keyword = value();
            if (!keyword) {
                return Usage("--ignore-write needs a keyword");
            }
            // Unlike --drop-reply, this keyword is passed through SimDevice::Keyword before it is
            // stored.
            options.device.ignoreWrites.push_back(vantor::sim::SimDevice::Keyword(*keyword));
        } else if (arg == "--silent-step") {
            const auto step = number(1, 1'000'000'000);
            if (!step) {
                return Usage("--silent-step needs a command count");
            }
            options.device.silentStep = *step;
        } else if (arg == "--refuse-step-number") {
            const auto step = number(1, 1'000'000'000);
            if (!step) {
                return Usage("--refuse-step-number needs a command count");
            }
            options.device.refuseStepNumber = *step;
        } else if (const auto identity = IdentityIndex(arg)) {
            // The command line's text is UTF-8; the device speaks 8-bit characters (Latin-1).
            const auto text = value();
            // A missing value gives no text, and a text with a character outside Latin-1 gives no
            // converted form. The two cases get different messages below.
            const auto latin1 = text ? vantor::Utf8ToLatin1Exact(*text) : std::nullopt;
            if (text && !latin1) {
                return Usage(std::string(arg) + " " + std::string(*text) +
                             ": not every character has an 8-bit form (Latin-1), as the device's text needs");
            }
            // Length and printability are checked on the Latin-1 bytes that the device will
            // actually send.
            if (!latin1 || !IdentityText(*latin1)) {
                return Usage(std::string(arg) + " needs a printable text of 1 to 64 characters");
            }
            options.chip[*identity] = *latin1;
        } else if (arg == "--byte-by-byte") {
            options.byteByByte = true;
        } else if (arg == "--silent") {
            options.silent = true;
        } else if (arg == "--no-check") {
            options.device.noCheck = true;
        } else if (arg == "--refuse-step") {
            options.device.refuseStep = true;
        } else if (arg == "--chip-no-end") {
            options.device.chipNoEnd = true;
        } else if (arg == "--garbage") {
            options.device.garbage = true;
        } else if (arg == "--no-scripting") {
            options.device.noScripting = true;
        } else {
            return Usage("unknown option " + std::string(arg));
        }
    }
    // Checked after the loop, so --link may appear anywhere on the command line.
    if (options.linkPath.empty()) {
        return Usage("--link is required");
    }

    // Blocked before the serving thread starts, so it inherits the mask and the
    // signals are taken only by the wait below, outside any handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The server takes its own copy of the options.
    vantor::sim::SimServer server(options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "vantor-sim: %s\n", error.c_str());
        return 1;
    }
    // Written only after start() succeeds, so a reader can wait for this line before opening the
    // link. The flush matters when stdout is a pipe, since it is then fully buffered.
    std::printf("vantor-sim: %s -> %s\n", server.slavePath().c_str(), server.linkPath().c_str());
    std::fflush(stdout);

    // The 100 ms timeout also lets the loop notice a hang-up fault. The process then ends within
    // about a tick of the server closing the pty.
    const timespec tick{0, 100'000'000};
    while (!server.hungUp()) {
        // sigtimedwait returns the signal number for a caught signal and -1 on timeout or
        // interruption, so only a stop signal breaks out.
        if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) {
            break;
        }
    }
    // Reached both on a stop signal and after a hang-up, and both end with exit status 0.
    server.stop();
    return 0;
}
