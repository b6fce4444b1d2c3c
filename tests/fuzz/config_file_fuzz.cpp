// The ".vntdev" reader on any bytes: besides the sanitizers, what it read saves and
// reads back to the same values.

#include "config/ConfigFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ConfigFileContents read = ParseConfigFile(bytes);
    DeviceConfig config;
    read.applyTo(config);
    const ConfigFileContents back = ParseConfigFile(SerializeConfigFile(read.serial, config));
    if (back.serial != read.serial || back.deviceIp != read.deviceIp || back.netmask != read.netmask ||
        back.ampIp != read.ampIp || back.ampPort != read.ampPort || back.loadingMode != read.loadingMode)
        std::abort();
    return 0;
}
