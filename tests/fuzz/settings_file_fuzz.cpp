// The settings reader on any bytes: besides the sanitizers, a file read and saved
// reads back to the same bytes, and a value written is the value read after a save.

#include "app/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    SettingsFile file;
    file.loadBytes(bytes);
    for (const char* key : {"serialport", "serialbaud", "serialstopbits", "firststart", "directconnect", "likefwupd"}) {
        (void)file.readInt(key, 7);
        (void)file.readFloat(key, 1.0);
        (void)file.readString(key, "x");
    }
    const std::string saved = file.serialize();
    SettingsFile again;
    again.loadBytes(saved);
    if (again.serialize() != saved)
        std::abort();

    // The head of the input as a value, the rest as a key of the file's own.
    const std::string value(bytes.substr(0, 24));
    file.writeString("serialport", value);
    file.writeInt("serialbaud", static_cast<int64_t>(size) * 1000003);
    file.writeFloat("serialstopbits", static_cast<double>(size) / 7.0);
    const std::string expected = file.readString("serialport", "");
    again.loadBytes(file.serialize());
    if (again.readString("serialport", "-") != expected ||
        again.readInt("serialbaud", -1) != file.readInt("serialbaud", -2))
        std::abort();
    return 0;
}
