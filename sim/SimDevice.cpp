/*
 * Simulates the device's command parser without the tool's protocol helpers. Each line splits at
 * its first blank into an uppercased keyword and an argument, and an empty argument makes the
 * command a query. handle dispatches on the keyword to read or change the held settings, and sends
 * VNSCR/ commands to scriptCommand, which stores step payloads by slot and position and reads them
 * back through stepReport. Configured faults act around that dispatch: writes can be ignored,
 * replies withheld at a counted step or dropped by keyword, and a garbage line put first. The step
 * counters carry state from one call to the next.
 */
#include "SimDevice.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace vantor::sim {

// The device has its own firmware and its own parsing, deliberately not the tool's
// protocol helpers: a fault in those must not be mirrored here and so go unseen.
namespace {

// Only ASCII a to z are raised; every other byte, including bytes above 0x7f, passes through
// unchanged.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// Splits at single blanks; adjacent blanks give empty words, like the tool's fields.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = text.find(' ', start);
        // When no blank is left, blank - start is huge and substr clamps it, so the last word is
        // the rest of the text; "a  b" gives "a", "", "b", and an empty text gives one empty word.
        words.push_back(text.substr(start, blank - start));
        if (blank == std::string_view::npos) {
            return words;
        }
        start = blank + 1;
    }
}

std::optional<int> Integer(std::string_view text, int low, int high) {
    int value = 0;
    // The whole text must be digits in range: "12x", "", " 5" and "+5" all fail, and "-1" parses
    // but fails when low is 0.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Strict dotted quad; returns it normalised ("010.0.0.1" becomes "10.0.0.1").
std::optional<std::string> Address(std::string_view text) {
    std::string normal;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.');
        // The first three parts need a dot and the last must have none, so "1.2.3" fails at the
        // third part and "1.2.3.4.5" fails at the fourth.
        if ((part < 3) == (dot == std::string_view::npos)) {
            return std::nullopt;
        }
        // With no dot, substr(0, npos) takes the whole remainder; leading zeros parse, which is
        // how "010" becomes 10.
        const auto octet = Integer(text.substr(0, dot), 0, 255);
        if (!octet) {
            return std::nullopt;
        }
        normal += (part == 0 ? "" : ".") + std::to_string(*octet);
        text = part < 3 ? text.substr(dot + 1) : std::string_view{};
    }
    return normal;
}

// Whether the device understands a step payload; an empty one clears the position.
bool ValidPayload(std::string_view payload) {
    if (payload.empty()) {
        return true;
    }
    const auto w = Words(payload);
    if (w.size() < 5 || !Address(w[1])) {
        return false;
    }
    // A code that does not parse is nullopt, which equals no number and so falls through to false;
    // words 2 and 3 only have to exist.
    const auto code = Integer(w[0], 0, 255);
    if (code == 3) {
        return w.size() == 6 && Integer(w[4], 0, 255) && (w[5] == "0" || w[5] == "1");
    }
    if (code == 7) {
        return w.size() == 5 && Integer(w[4], 1, 255);
    }
    if (code == 14) {
        return w.size() == 5 && (w[4] == "0" || w[4] == "1");
    }
    return false;
}

// One decimal place, so 21.0 is reported as "21.0".
std::string Temperature(double degrees) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", degrees);
    return text;
}

} // namespace

// Any model other than TB6 is treated as having nine presets.
int PresetCount(Model model) { return model == Model::TB6 ? 6 : 9; }

SimDevice::SimDevice(Model model, DeviceFaults faults) : model_(model), faults_(faults) {
    // The six chip values are in the order of the labels that /SS/CHIP prints.
    settings_.chip = {"STM32F407", "168 MHz", "V1.2", "R3", model == Model::TB6 ? "VNT-TB6" : "VNT-RK9", "00012345"};
    for (int p = 0; p < kMaxPresets; ++p) {
        // Load p starts mapped to preset p + 1, so index 0 holds 1.
        settings_.loadToPreset[static_cast<std::size_t>(p)] = p + 1;
    }
}

// The explicit length keeps the bytes after the embedded zero, which building from the pointer
// alone would cut off.
std::string SimDevice::GarbageLine() { return std::string("\x01#\0G\x80\x9f\xa0\xc4\xe9\xfe\xff \x00~", 14); }

std::string SimDevice::Keyword(std::string_view line) { return Upper(line.substr(0, line.find(' '))); }

std::vector<std::string> SimDevice::handle(std::string_view line) {
    const std::size_t blank = line.find(' ');
    const std::string keyword = Keyword(line);
    // "IP " has an empty argument and so counts as a query, like "IP".
    const std::string_view args = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
    const bool query = args.empty();

    std::vector<std::string> out;
    if (keyword.empty()) {
        return out; // the tool sends an empty line to wake the device; nothing to say
    }
    // Matched against the uppercased keyword, so queries of an ignored setting are still answered.
    if (!query &&
        std::find(faults_.ignoreWrites.begin(), faults_.ignoreWrites.end(), keyword) != faults_.ignoreWrites.end()) {
        return out;
    }
    if (keyword == "/SS/CHECK") {
        if (!faults_.noCheck) {
            out.push_back("/SS/CHECK/OK");
        }
    } else if (keyword == "IP" || keyword == "NET" || keyword == "AMPIP") {
        // The reference picks the setting for both branches; a write with a bad address is
        // ignored, and writes never produce a reply.
        std::string& target = keyword == "IP"    ? settings_.deviceIp
                              : keyword == "NET" ? settings_.netmask
                                                 : settings_.ampIp;
        if (query) {
            out.push_back(keyword == "IP"    ? "MY IP: " + target
                          : keyword == "NET" ? "NETMASK: " + target
                                             : "AMPIP: 1 " + target);
        } else if (auto address = Address(args)) {
            target = *address;
        }
    } else if (keyword == "AMPPORT") {
        if (query) {
            out.push_back("AMPPORT: 1 " + std::to_string(settings_.ampPort));
        } else if (auto port = Integer(args, 0, 65535)) {
            settings_.ampPort = *port;
        }
    } else if (keyword == "AMPLOADING") {
        if (query) {
            out.push_back("AMPLOADING: " + std::to_string(settings_.loadingMode));
        } else if (auto mode = Integer(args, 0, 255)) {
            settings_.loadingMode = *mode;
        }
    } else if (keyword == "TEMP") {
        out.push_back("TEMP: " + Temperature(settings_.temperature) + "C");
    } else if (keyword == "LOADTOPRESET") {
        // The count follows the model, so a TB6 lists presets 1 to 6 only.
        for (int p = 1; p <= PresetCount(model_); ++p) {
            out.push_back("LOADTOPRESET " + std::to_string(p) + " " +
                          std::to_string(settings_.loadToPreset[static_cast<std::size_t>(p - 1)]));
        }
    } else if (keyword == "/SS/CHIP") {
        static constexpr std::array<const char*, 6> kLabels{"Chipset",  "CPU Clock", "Firmware",
                                                            "Hardware", "Intern",    "Serial"};
        // Fields sit between the 0x02 and 0x03 bytes, with 0x1c placed only between fields, never
        // after the last.
        std::string data = "CHIPDATA \x02";
        for (std::size_t i = 0; i < kLabels.size(); ++i) {
            data += (i == 0 ? "" : "\x1c") + std::string(kLabels[i]) + ": " + settings_.chip[i];
        }
        data += '\x03';
        out.push_back("CHIP");
        out.push_back(std::move(data));
        if (!faults_.chipNoEnd) {
            out.push_back("CHIPEND");
        }
    } else if (keyword == "/SS/SCRIPTING") {
        out.push_back(faults_.noScripting ? "/SS/SCRIPTING/NO" : "/SS/SCRIPTING/YES");
    } else if (keyword == "RESET") {
        // A restart keeps every setting, as the flash does; it just goes quiet.
    } else if (keyword.starts_with("VNSCR/")) {
        out = scriptCommand(keyword, args);
        // Short-circuiting means only W and V advance the counter, counted together from the
        // first; the reply of the silentStep-th one is cleared after its effect has already been
        // applied.
        if ((keyword == "VNSCR/W" || keyword == "VNSCR/V") && ++stepCommands_ == faults_.silentStep) {
            out.clear();
        }
    } else {
        out.push_back("ERROR");
    }
    for (const std::string& dropped : faults_.dropReplies) {
        // Entries are compared by keyword, so a full command line works as an entry.
        if (Keyword(dropped) == keyword) {
            out.clear();
        }
    }

    // A command that produced no reply never gets a garbage line.
    if (faults_.garbage && !out.empty()) {
        out.insert(out.begin(), GarbageLine());
    }
    return out;
}

std::vector<std::string> SimDevice::scriptCommand(const std::string& keyword, std::string_view args) {
    // "n", "n pos" or "n pos payload..."; the payload keeps its blanks.
    const std::size_t first = args.find(' ');
    const auto slot = Integer(args.substr(0, first), 1, kScriptSlots);
    std::string_view rest = first == std::string_view::npos ? std::string_view{} : args.substr(first + 1);
    const std::size_t second = rest.find(' ');
    const auto position = Integer(rest.substr(0, second), 1, kScriptSteps);
    const std::string_view payload = second == std::string_view::npos ? std::string_view{} : rest.substr(second + 1);

    if (keyword == "VNSCR/D") {
        // Delete takes exactly a slot; anything after it is an error, and the fill empties every
        // step in that slot.
        if (!slot || first != std::string_view::npos) {
            return {"VNSCR/DEV/D ERROR"};
        }
        settings_.scripts[static_cast<std::size_t>(*slot - 1)].fill("");
        return {"VNSCR/DEV/D " + std::to_string(*slot)};
    }
    if (keyword == "VNSCR/W") {
        // The write counter only advances when refuseStep is off, because of the short circuit.
        const bool refused = faults_.refuseStep || ++stepWrites_ == faults_.refuseStepNumber;
        // "1 2" with no payload validates as empty and so clears that step.
        if (refused || !slot || !position || !ValidPayload(payload)) {
            return {"VNSCR/DEV/W ERROR"};
        }
        settings_.scripts[static_cast<std::size_t>(*slot - 1)][static_cast<std::size_t>(*position - 1)] =
            std::string(payload);
        return {"VNSCR/DEV/W OK"};
    }
    if (keyword == "VNSCR/V") {
        // Reading takes exactly a slot and a position; a trailing payload is an error.
        if (!slot || !position || second != std::string_view::npos) {
            return {"VNSCR/DEV/V ERROR"};
        }
        return {stepReport(*slot, *position)};
    }
    return {"ERROR"};
}

// "VNSCR/DEV/V n pos code o1 o2 o3 o4 12 34 value mute", where mute is 0 for a muted
// channel: the opposite of the wire payload, whose last field is 1 for mute.
std::string SimDevice::stepReport(int slot, int position) const {
    const std::string& payload =
        settings_.scripts[static_cast<std::size_t>(slot - 1)][static_cast<std::size_t>(position - 1)];
    const std::string head = "VNSCR/DEV/V " + std::to_string(slot) + " " + std::to_string(position) + " ";
    if (payload.empty()) {
        // An empty step reports code 255 with a zero address.
        return head + "255 0 0 0 0 12 34 0 0";
    }
    const auto w = Words(payload);
    std::string octets(w[1]);
    for (char& c : octets) {
        c = c == '.' ? ' ' : c;
    }
    std::string mute = "0";
    if (w[0] == "3") {
        mute = w[5] == "1" ? "0" : "1";
    }
    return head + std::string(w[0]) + " " + octets + " " + std::string(w[2]) + " " + std::string(w[3]) + " " +
           std::string(w[4]) + " " + mute;
}

} // namespace vantor::sim
