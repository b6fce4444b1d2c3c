/*
 * Maps each SettingKey to its name in the settings file and to the ProgramSettings field it fills.
 * Reading and writing go one key at a time through matching switches, and callers walk
 * AllSettingKeys or SerialWindowKeys, so those arrays fix which keys are touched and in what
 * order. SettingsStore keeps the in-memory copy under a mutex and only ever hands it out or takes
 * it in whole.
 */
#include "app/ProgramSettings.h"

#include "app/SettingsFile.h"

#include <array>

namespace vantor {

namespace {

// A SettingKey left out of this array is never read or written by a loop over AllSettingKeys, and
// a fresh file gets its keys in this order.
constexpr std::array kAllKeys{SettingKey::FirstStart,      SettingKey::SerialPort,     SettingKey::SerialBaud,
                              SettingKey::SerialParity,    SettingKey::SerialDataBits, SettingKey::SerialStopBits,
                              SettingKey::SerialHandshake, SettingKey::DirectConnect,  SettingKey::DirectRefresh,
                              SettingKey::LikeFwUpd};

// FirstStart and LikeFwUpd are left out, so a loop over these keys never touches those two.
constexpr std::array kSerialWindowKeys{
    SettingKey::SerialPort,     SettingKey::SerialBaud,      SettingKey::SerialParity,  SettingKey::SerialDataBits,
    SettingKey::SerialStopBits, SettingKey::SerialHandshake, SettingKey::DirectConnect, SettingKey::DirectRefresh};

// The field's current value is the fallback, so a missing key keeps it. The result is narrowed
// with static_cast to the field's type: 300 read into a uint8_t field becomes 44.
template <class T> T ReadInt(const SettingsFile& file, SettingKey key, T current) {
    return static_cast<T>(file.readInt(SettingName(key), current));
}

} // namespace

std::span<const SettingKey> AllSettingKeys() { return kAllKeys; }
std::span<const SettingKey> SerialWindowKeys() { return kSerialWindowKeys; }

// Each listed key returns inside the switch, so "" comes back only for a value outside the enum.
const char* SettingName(SettingKey key) {
    switch (key) {
    case SettingKey::FirstStart:
        return "firststart";
    case SettingKey::SerialPort:
        return "serialport";
    case SettingKey::SerialBaud:
        return "serialbaud";
    case SettingKey::SerialParity:
        return "serialparity";
    case SettingKey::SerialDataBits:
        return "serialdatabits";
    case SettingKey::SerialStopBits:
        return "serialstopbits";
    case SettingKey::SerialHandshake:
        return "serialhandshake";
    case SettingKey::DirectConnect:
        return "directconnect";
    case SettingKey::DirectRefresh:
        return "directrefresh";
    case SettingKey::LikeFwUpd:
        return "likefwupd";
    }
    return "";
}

// Each case passes the field's own value as the default, so a key absent from the file leaves that
// field unchanged. Stop bits go through readFloat because that field is a float, and the port goes
// through readString; every other field goes through ReadInt.
void ReadSetting(const SettingsFile& file, SettingKey key, ProgramSettings& s) {
    switch (key) {
    case SettingKey::FirstStart:
        s.firststart = ReadInt(file, key, s.firststart);
        break;
    case SettingKey::SerialPort:
        s.serial.port = file.readString(SettingName(key), s.serial.port);
        break;
    case SettingKey::SerialBaud:
        s.serial.baud = ReadInt(file, key, s.serial.baud);
        break;
    case SettingKey::SerialParity:
        s.serial.parity = ReadInt(file, key, s.serial.parity);
        break;
    case SettingKey::SerialDataBits:
        s.serial.dataBits = ReadInt(file, key, s.serial.dataBits);
        break;
    case SettingKey::SerialStopBits:
        s.serial.stopBits = static_cast<float>(file.readFloat(SettingName(key), s.serial.stopBits));
        break;
    case SettingKey::SerialHandshake:
        s.serial.handshake = ReadInt(file, key, s.serial.handshake);
        break;
    case SettingKey::DirectConnect:
        s.directconnect = ReadInt(file, key, s.directconnect);
        break;
    case SettingKey::DirectRefresh:
        s.directrefresh = ReadInt(file, key, s.directrefresh);
        break;
    case SettingKey::LikeFwUpd:
        s.likefwupd = ReadInt(file, key, s.likefwupd);
        break;
    }
}

// Mirrors ReadSetting case for case, so a key written here reads back into the same field.
void WriteSetting(SettingsFile& file, SettingKey key, const ProgramSettings& s) {
    const char* name = SettingName(key);
    switch (key) {
    case SettingKey::FirstStart:
        file.writeInt(name, s.firststart);
        break;
    case SettingKey::SerialPort:
        file.writeString(name, s.serial.port);
        break;
    case SettingKey::SerialBaud:
        file.writeInt(name, s.serial.baud);
        break;
    case SettingKey::SerialParity:
        file.writeInt(name, s.serial.parity);
        break;
    case SettingKey::SerialDataBits:
        file.writeInt(name, s.serial.dataBits);
        break;
    case SettingKey::SerialStopBits:
        file.writeFloat(name, s.serial.stopBits);
        break;
    case SettingKey::SerialHandshake:
        file.writeInt(name, s.serial.handshake);
        break;
    case SettingKey::DirectConnect:
        file.writeInt(name, s.directconnect);
        break;
    case SettingKey::DirectRefresh:
        file.writeInt(name, s.directrefresh);
        break;
    case SettingKey::LikeFwUpd:
        file.writeInt(name, s.likefwupd);
        break;
    }
}

// The copy is taken under the lock, so a reader on another thread never sees a set that is only
// partly replaced by set.
ProgramSettings SettingsStore::get() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

// All fields are replaced together under the same lock that get takes.
void SettingsStore::set(const ProgramSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

} // namespace vantor
