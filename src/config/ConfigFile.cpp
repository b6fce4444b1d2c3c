#include "config/ConfigFile.h"

#include "app/KeyText.h"
#include "config/ConfigFields.h"
#include "link/Protocol.h"

#include <array>
#include <optional>

namespace vantor {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kEol = "\r\n";
constexpr std::string_view kSerialKey = "DeviceSerial";

// Decimal only: a "$" or "%" that the protocol's number rule would take means nothing
// here and reads as 0. Wraps at 64 bits rather than overflowing on absurd input.
int64_t DecimalNumber(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    return static_cast<int64_t>(negative ? 0 - value : value);
}

std::string SingleLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

} // namespace

void ConfigFileContents::applyTo(DeviceConfig& config) const {
    config.deviceIp = deviceIp;
    config.netmask = netmask;
    config.ampIp = ampIp;
    config.ampPort = ampPort;
    config.loadingMode = loadingMode;
}

void ConfigFileContents::takeFrom(const DeviceConfig& config) {
    deviceIp = config.deviceIp;
    netmask = config.netmask;
    ampIp = config.ampIp;
    ampPort = config.ampPort;
    loadingMode = config.loadingMode;
}

std::string SerializeConfigFile(std::string_view serial, const DeviceConfig& config) {
    std::string out;
    out += kBom;
    out += kEol;
    out += kSerialKey;
    out += '=';
    out += SingleLine(serial);
    out += kEol;
    for (const ConfigFieldInfo& info : ConfigFields()) {
        // Addresses are kept as the signed value of their 32 bits, so 192.168.0.200
        // is a negative number; the loading code is a plain 32-bit value too.
        out += info.fileKey;
        out += '=';
        out += std::to_string(FieldValue(config, info.field));
        out += kEol;
    }
    return out;
}

ConfigFileContents ParseConfigFile(std::string_view bytes) {
    const bool utf8 = bytes.substr(0, kBom.size()) == kBom;
    if (utf8)
        bytes.remove_prefix(kBom.size());

    // The first occurrence of a key wins; later ones are not looked at.
    std::optional<std::string_view> serial;
    std::array<std::optional<std::string_view>, 5> values;
    const auto& fields = ConfigFields();

    size_t start = 0;
    while (start < bytes.size()) {
        const std::string_view line = NextKeyLine(bytes, start);

        if (line.empty() || line.front() == ';')
            continue;
        // Keys are top-level only: a group line ends the part of the file that counts.
        if (line.front() == '[')
            break;

        const size_t eq = line.find('=');
        const std::string_view key = TrimBack(line.substr(0, eq));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : TrimFront(line.substr(eq + 1));
        if (SameKey(key, kSerialKey)) {
            if (!serial)
                serial = value;
            continue;
        }
        for (size_t i = 0; i < fields.size(); ++i)
            if (!values[i] && SameKey(key, fields[i].fileKey))
                values[i] = value;
    }

    ConfigFileContents contents;
    if (serial) {
        const std::string_view text = TrimBack(*serial);
        // Without the mark the file is 8-bit text; inside the program texts are UTF-8.
        contents.serial = utf8 ? std::string(text) : Latin1ToUtf8(text);
    }
    DeviceConfig config;
    for (size_t i = 0; i < fields.size(); ++i) {
        // Every value keeps its low 32 bits, AMPLOADING after being read as 64 bits.
        const int64_t number = values[i] ? DecimalNumber(*values[i]) : 0;
        SetFieldValue(config, fields[i].field, static_cast<int32_t>(number));
    }
    contents.takeFrom(config);
    return contents;
}

ConfigFileLoad LoadConfigFile(const std::string& path) {
    ConfigFileLoad load;
    const FileRead read = ReadFileBounded(path, kMaxConfigFileBytes);
    load.status = read.status;
    if (read.status == FileRead::Status::Ok)
        load.contents = ParseConfigFile(read.data);
    return load;
}

bool SaveConfigFile(const std::string& path, std::string_view serial, const DeviceConfig& config) {
    return WriteFileAtomically(path, SerializeConfigFile(serial, config));
}

bool ConfigFileHasContent(const std::string& path) {
    const std::optional<std::size_t> size = RegularFileSize(path);
    return size && *size > 0;
}

std::string ConfigFileName(std::string_view chosen) {
    std::string name(chosen);
    if (!name.ends_with(kConfigFileExtension))
        name += kConfigFileExtension;
    return name;
}

} // namespace vantor
