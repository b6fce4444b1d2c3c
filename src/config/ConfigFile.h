#pragma once
// ".vntdev" files: one device's network and amplifier settings with the serial number
// of the device they came from, as key=value lines.

#include "app/DeviceState.h"
#include "app/FileIo.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor {

inline constexpr std::string_view kConfigFileExtension = ".vntdev";

// Files are bounded before they are read: a real one holds a few dozen bytes.
inline constexpr std::size_t kMaxConfigFileBytes = std::size_t{1} << 20;

struct ConfigFileContents {
    std::string serial; // UTF-8; "" when the file names no device
    uint32_t deviceIp = 0;
    uint32_t netmask = 0;
    uint32_t ampIp = 0;
    int32_t ampPort = 0;
    int32_t loadingMode = 0;

    // Puts the five values into `config`; the temperature stays as it is.
    void applyTo(DeviceConfig& config) const;
    // Takes the five values from `config`.
    void takeFrom(const DeviceConfig& config);
};

// The file's bytes: UTF-8 mark, an empty line, then DeviceSerial, DeviceIP, DeviceNET,
// AMPIP, AMPPORT and AMPLOADING as key=value lines, each ended by CR LF. Line breaks
// in `serial` are dropped so that it cannot plant keys of its own.
std::string SerializeConfigFile(std::string_view serial, const DeviceConfig& config);

// Reads any bytes as a configuration file, hand-edited ones included: a missing key or
// a value without digits gives 0 (the serial ""), nothing is refused.
ConfigFileContents ParseConfigFile(std::string_view bytes);

struct ConfigFileLoad {
    using Status = FileRead::Status;
    Status status = Status::CannotOpen;
    ConfigFileContents contents; // meaningful only with Ok
};

// Reads `path` when it is a regular file of at most kMaxConfigFileBytes.
ConfigFileLoad LoadConfigFile(const std::string& path);

// Writes the file atomically; false when it could not be written (an old file is
// then whole).
bool SaveConfigFile(const std::string& path, std::string_view serial, const DeviceConfig& config);

// Whether saving to `path` replaces something worth asking about: a file holding at
// least one byte.
bool ConfigFileHasContent(const std::string& path);

// `chosen` with ".vntdev" appended unless it already ends in exactly that (letter case
// counts, so "x.VNTDEV" becomes "x.VNTDEV.vntdev").
std::string ConfigFileName(std::string_view chosen);

} // namespace vantor
