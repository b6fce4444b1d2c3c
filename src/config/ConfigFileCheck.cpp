/*
 * Validates a configuration file's bytes strictly and returns either its contents or the first
 * problem, with line and key. One pass over the lines puts each key's value and line into a slot
 * per field. A second pass, in table order, turns each value into a number with WholeDecimal and
 * judges it with ValueProblem; the first failure of either pass is returned. Only when every field
 * passes does the lenient ParseConfigFile run, for the serial, and its five values are then
 * replaced by the checked ones.
 */
#include "config/ConfigFileCheck.h"

#include "app/KeyText.h"
#include "config/ConfigFields.h"
#include "link/Protocol.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace vantor {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kSerialKey = "DeviceSerial";

// Where a key was given: its 1-based line, used in the duplicate and value messages, and its
// trimmed value.
struct KeyLine {
    int line = 0;
    std::string_view value;
};

// A whole decimal number: optional sign, at least one digit, nothing after it.
std::optional<int64_t> WholeDecimal(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // More than 12 digits is refused, which keeps the 64-bit sum from overflowing; ValueProblem
    // judges the range later. A lone sign or empty text is not a number.
    if (i == text.size() || text.size() - i > 12)
        return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// Four decimal numbers of 0 to 255 joined by dots.
bool IsDottedQuad(std::string_view text) {
    int parts = 0;
    for (;;) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        const auto number = WholeDecimal(part);
        if (part.empty() || part.front() < '0' || part.front() > '9' || !number || *number > 255)
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            return parts == 4;
        text.remove_prefix(dot + 1);
    }
}

// The netmask in the order its bits are meant: first octet highest.
bool ContiguousMask(uint32_t value) {
    const uint32_t mask = ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
    const uint32_t hosts = ~mask;
    return (hosts & (hosts + 1)) == 0;
}

std::string ExpectedText(ConfigField field) {
    switch (field) {
    case ConfigField::DeviceIp:
        return "the device address as a signed 32-bit decimal number (not 0.0.0.0)";
    case ConfigField::Netmask:
        return "a contiguous netmask as a signed 32-bit decimal number (255.255.255.0 is 16777215)";
    case ConfigField::AmpIp:
        return "the amplifier address as a signed 32-bit decimal number";
    case ConfigField::AmpPort:
        return "a port from 1 to 65535";
    case ConfigField::LoadingMode:
        break;
    }
    // The codes come from the table, so the message lists 0, 15, 14, 16, 17 in table order, then
    // 254, and 255 or -1.
    std::string codes;
    for (const LoadingModeEntry& entry : LoadingModes())
        codes += std::to_string(entry.code) + ", ";
    return "a loading code: one of " + codes + std::to_string(kLoadingCodeScripting) + " (scripting), " +
           std::to_string(kLoadingCodeNone) + " or -1 (none)";
}

std::optional<std::string> ValueProblem(ConfigField field, int64_t number) {
    const auto isAddress =
        field == ConfigField::DeviceIp || field == ConfigField::Netmask || field == ConfigField::AmpIp;
    // Only addresses must fit int32 here. Port and loading code are judged below on the 64-bit
    // number itself, so a port of 4294972316 is not wrapped into 5020.
    if (isAddress && (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()))
        return std::string("out of the 32-bit range");
    const auto value = static_cast<uint32_t>(static_cast<int32_t>(number));
    switch (field) {
    case ConfigField::DeviceIp:
        if (value == 0)
            return std::string("0.0.0.0");
        return std::nullopt;
    case ConfigField::Netmask:
        if (value == 0)
            return std::string("0.0.0.0");
        if (!ContiguousMask(value))
            return Ipv4Text(value) + " is not contiguous";
        return std::nullopt;
    case ConfigField::AmpIp:
        return std::nullopt;
    case ConfigField::AmpPort:
        if (number < 1 || number > 65535)
            return std::string("out of range");
        return std::nullopt;
    case ConfigField::LoadingMode:
        // -1 is accepted because LoadingCodeSent sends any code below 1 as 255.
        if (number == -1 || number == kLoadingCodeNone || number == kLoadingCodeScripting)
            return std::nullopt;
        for (const LoadingModeEntry& entry : LoadingModes())
            if (entry.code == number)
                return std::nullopt;
        return std::string("no such loading code");
    }
    return std::nullopt;
}

} // namespace

std::variant<ConfigFileContents, ConfigFileProblem> CheckConfigFile(std::string_view bytes) {
    const std::string_view whole = bytes;
    if (bytes.substr(0, kBom.size()) == kBom)
        bytes.remove_prefix(kBom.size());
    const auto& fields = ConfigFields();
    std::array<std::optional<KeyLine>, 5> found;
    std::optional<KeyLine> serial;

    // Counts every line, blank and ";" lines included, so the reported numbers match the file's
    // lines.
    int lineNumber = 0;
    std::string groupLine; // "line 2 \"[General]\"" once a group line ended the keys
    std::size_t start = 0;
    while (start < bytes.size()) {
        ++lineNumber;
        const std::string_view line = NextKeyLine(bytes, start);
        if (line.empty() || line.front() == ';')
            continue;
        // The lenient reader stops at the first group line too: keys after it are not
        // the file's values.
        if (line.front() == '[') {
            groupLine = "line " + std::to_string(lineNumber) + " \"" + std::string(line) + "\"";
            break;
        }
        const std::size_t eq = line.find('=');
        const std::string_view key = TrimBack(line.substr(0, eq));
        // Tested before the missing "=" so that a "#" line gets its own hint.
        if (line.front() == '#')
            return ConfigFileProblem{lineNumber, std::string(key),
                                     "not a key=value line (a comment line starts with \";\", not \"#\")"};
        if (eq == std::string_view::npos)
            return ConfigFileProblem{lineNumber, std::string(key), "not a key=value line"};
        const std::string_view value = TrimBlanks(line.substr(eq + 1));
        // DeviceSerial is tried first, then the fields; a second use of any key, the serial too,
        // is refused and names the first line.
        std::optional<KeyLine>* slot = SameKey(key, kSerialKey) ? &serial : nullptr;
        for (std::size_t i = 0; i < fields.size() && slot == nullptr; ++i)
            if (SameKey(key, fields[i].fileKey))
                slot = &found[i];
        if (slot == nullptr)
            return ConfigFileProblem{lineNumber, std::string(key),
                                     "unknown key; expected DeviceSerial, DeviceIP, DeviceNET, AMPIP, AMPPORT or "
                                     "AMPLOADING"};
        if (*slot)
            return ConfigFileProblem{lineNumber, std::string(key),
                                     "given twice (first on line " + std::to_string((*slot)->line) + ")"};
        *slot = KeyLine{lineNumber, value};
    }

    DeviceConfig config;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ConfigFieldInfo& info = fields[i];
        const std::string key(info.fileKey);
        if (!found[i]) {
            const std::string after =
                groupLine.empty() ? ""
                                  : " (keys after the group line, " + groupLine + ", are not read: put them before it)";
            return ConfigFileProblem{0, key, "missing" + after + "; expected " + ExpectedText(info.field)};
        }
        const KeyLine& given = *found[i];
        const auto number = WholeDecimal(given.value);
        std::optional<std::string> problem;
        if (!number) {
            problem = "\"" + std::string(given.value) + "\" is not a whole decimal number";
            // A dotted address is the usual slip: say which number means it.
            if (info.kind == FieldKind::Ipv4 && IsDottedQuad(given.value))
                problem = *problem + " (" + std::string(given.value) + " is written " +
                          std::to_string(static_cast<int32_t>(Ipv4Value(given.value))) + ")";
        } else {
            problem = ValueProblem(info.field, *number);
            if (problem)
                problem = std::string(given.value) + ": " + *problem;
        }
        if (problem)
            return ConfigFileProblem{given.line, key, *problem + "; expected " + ExpectedText(info.field)};
        // Every value that gets here fits 32 bits: addresses passed the range test, and ports and
        // loading codes passed their small allowed sets.
        SetFieldValue(config, info.field, static_cast<int32_t>(*number));
    }

    // The lenient reader runs on the bytes with the mark, for the serial and its 8-bit conversion;
    // takeFrom then puts the checked values in place of its five.
    ConfigFileContents contents = ParseConfigFile(whole);
    contents.takeFrom(config);
    return contents;
}

std::string ConfigProblemText(const std::string& file, const ConfigFileProblem& problem) {
    std::string text = file;
    if (problem.line > 0)
        text += ":" + std::to_string(problem.line);
    return text + ": " + problem.key + ": " + problem.text;
}

} // namespace vantor
