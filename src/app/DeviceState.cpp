/*
 * Holds the state shared between threads behind one mutex, and each accessor locks it only to copy
 * a value in or out. The last reading, the identity and the known slots are tagged with
 * linkSession when stored. They are returned only while that session is still current, so opening
 * the link port again hides them without clearing them.
 */
#include "app/DeviceState.h"

namespace vantor {

DeviceConfig DeviceState::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void DeviceState::setConfig(const DeviceConfig& config) {
    std::lock_guard lock(mutex_);
    config_ = config;
}

ChipInfo DeviceState::chip() const {
    std::lock_guard lock(mutex_);
    return chip_;
}

void DeviceState::setChip(const ChipInfo& chip) {
    std::lock_guard lock(mutex_);
    chip_ = chip;
}

LoadToPresetTable DeviceState::loadToPreset() const {
    std::lock_guard lock(mutex_);
    return presets_;
}

// Preset 1 to 9 maps to index 0 to 8, so preset 3 writes presets_[2]; any other number is ignored.
void DeviceState::setLoadToPreset(int preset, uint8_t value) {
    if (preset < 1 || preset > static_cast<int>(presets_.size()))
        return;
    std::lock_guard lock(mutex_);
    presets_[static_cast<std::size_t>(preset - 1)] = value;
}

void DeviceState::clearConfigAndPresets() {
    std::lock_guard lock(mutex_);
    // Only the configuration and presets are reset; the chip, readings, identity, shown serial and
    // known slots stay.
    config_ = DeviceConfig{};
    presets_ = LoadToPresetTable{};
}

std::optional<ConfigReading> DeviceState::lastRead() const {
    std::lock_guard lock(mutex_);
    if (lastRead_ && lastRead_->session == linkSession.load())
        return lastRead_;
    return std::nullopt;
}

void DeviceState::setLastRead(const ConfigReading& read) {
    std::lock_guard lock(mutex_);
    lastRead_ = read;
}

std::optional<std::string> DeviceState::identity() const {
    std::lock_guard lock(mutex_);
    if (identity_ && identity_->first == linkSession.load())
        return identity_->second;
    return std::nullopt;
}

void DeviceState::setIdentity(const std::string& serial) {
    std::lock_guard lock(mutex_);
    // Tagged with the session current at the call, so identity() drops it after the next open.
    identity_.emplace(linkSession.load(), serial);
}

std::string DeviceState::shownSerial() const {
    std::lock_guard lock(mutex_);
    return shownSerial_;
}

void DeviceState::setShownSerial(const std::string& serial) {
    std::lock_guard lock(mutex_);
    shownSerial_ = serial;
}

std::optional<UnsettledWrite> DeviceState::unsettledWrite() const {
    std::lock_guard lock(mutex_);
    return unsettled_;
}

void DeviceState::setUnsettledWrite(std::optional<UnsettledWrite> write) {
    std::lock_guard lock(mutex_);
    unsettled_ = std::move(write);
}

std::optional<UnsettledWrite> DeviceState::takeUnsettledWrite(const std::string& serial) {
    std::lock_guard lock(mutex_);
    // An empty serial never matches; on a match the exchange leaves unsettled_ empty, so a write
    // is taken once.
    if (!unsettled_ || serial.empty() || unsettled_->entry.serial != serial)
        return std::nullopt;
    return std::exchange(unsettled_, std::nullopt);
}

std::optional<std::vector<std::string>> DeviceState::knownSlot(int number) const {
    // Slots 1 to 6 are valid with seven entries; 0 and 7 give nullopt.
    if (number < 1 || number >= static_cast<int>(knownSlots_.size()))
        return std::nullopt;
    std::lock_guard lock(mutex_);
    const KnownSlot& slot = knownSlots_[static_cast<std::size_t>(number)];
    if (slot.known && slot.session == linkSession.load())
        return slot.steps;
    return std::nullopt;
}

void DeviceState::setKnownSlot(int number, std::vector<std::string> steps) {
    if (number < 1 || number >= static_cast<int>(knownSlots_.size()))
        return;
    std::lock_guard lock(mutex_);
    // known=true is needed because default entries carry session 0, which would otherwise match a
    // session-0 link.
    knownSlots_[static_cast<std::size_t>(number)] = {linkSession.load(), true, std::move(steps)};
}

} // namespace vantor
