#include "app/SaveSerialSettings.h"

#include "app/SettingsFile.h"

#include <filesystem>
#include <system_error>

namespace vantor {

bool SaveSerialSettings(const std::string& path, const ProgramSettings& settings) {
    SettingsFile file;
    if (!file.load(path)) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec) || ec) {
            return false;
        }
        file.clear();
        file.writeInt("likefwupd", settings.likefwupd);
    }
    const SerialParams& serial = settings.serial;
    file.writeString("serialport", serial.port);
    file.writeInt("serialbaud", serial.baud);
    file.writeInt("serialparity", serial.parity);
    file.writeInt("serialdatabits", serial.dataBits);
    file.writeFloat("serialstopbits", serial.stopBits);
    file.writeInt("serialhandshake", serial.handshake);
    file.writeInt("directconnect", settings.directconnect);
    file.writeInt("directrefresh", settings.directrefresh);
    return file.save(path);
}

} // namespace vantor
