#pragma once
// What the main thread and the workers share.

#include "app/DeviceHistory.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantor {

// The link state and the transfer state machine in one value. The numbers are the
// ones the log and the device's documentation use.
enum class ConnectionState : int64_t {
    NotConnected = 0,
    WaitingForDevice = 1, // port open, the handshake answer is awaited
    DeviceReady = 2,
    ReceivingChip = 4,
    ScriptWriteReady = 10,
    ScriptWriteWaiting = 11,
    ScriptReadReady = 12,
    ScriptReadWaiting = 13,
    ScriptDeletePending = 15,
};

// The link port is open (whether or not the device has answered).
constexpr bool IsLinkOpen(ConnectionState s) { return s >= ConnectionState::WaitingForDevice; }
// The device answered the handshake (a transfer may be running).
constexpr bool IsDeviceReady(ConnectionState s) { return s >= ConnectionState::DeviceReady; }
// A chip block or a script transfer holds the state: replies go to the transfer, not
// to the keyword table.
constexpr bool IsTransferRunning(ConnectionState s) { return s > ConnectionState::DeviceReady; }

enum class Scripting : int64_t {
    Off = 0,
    Awaited = 1,   // switched on, the device's answer is awaited (or set from a record)
    Announced = 2, // the device announced scripting unasked
    Confirmed = 3, // switched on and confirmed by the device
};

enum class ServiceLevel : int {
    Normal = 0,
    Extended = 1, // communication monitor and temperature
    Full = 2,     // also the chip details, and errors go to the log
};

// Set by a worker that has finished; the main loop closes the progress window.
enum class ProgressClose : int64_t { None = 0, Requested = 2 };

// The answers a configuration read waits for before it shows the record, one bit each.
// The dispatcher marks an answer when it applies it; the read clears the marks before
// it asks. The chip block's end comes last on the wire.
enum class ReadReply : uint32_t {
    DeviceIp = 1u << 0,
    Netmask = 1u << 1,
    AmpIp = 1u << 2,
    AmpPort = 1u << 3,
    LoadingMode = 1u << 4,
    Temperature = 1u << 5,
    ChipEnd = 1u << 6,
};
inline constexpr uint32_t kAllReadReplies = (1u << 7) - 1;
// The five stored fields among them: what a configuration is known by.
inline constexpr uint32_t kStoredFieldReplies = (1u << 5) - 1;

struct DeviceConfig {
    uint32_t deviceIp = 0;
    uint32_t netmask = 0;
    uint32_t ampIp = 0;
    int32_t ampPort = 0;
    int32_t loadingMode = 0;
    float temperature = 0.0f;
};

struct ChipInfo {
    std::string chipset, cpuClock, firmware, hardware, internalName, serial;
};

using LoadToPresetTable = std::array<uint8_t, 9>; // entry i is preset i + 1

// The configuration as a read found it on the device, with the device's serial number,
// tagged with the connection it was read in.
struct ConfigReading {
    DeviceConfig config;
    std::string serial;
    uint64_t session = 0;
};

// Who reports a lost link: the main loop, or a configuration write that runs while it
// goes (its report then says what the loss did to the write, in one box).
enum class LossReport : int {
    Loop = 0,    // no write runs: the main loop reports
    Write = 1,   // a write runs and reports a loss it sees
    Claimed = 2, // the link went while the write ran: the write reports it
};

// A configuration write cut short by a lost link: what it is filed as once the device is
// back and has been read (the entry's time is the write's end).
struct UnsettledWrite {
    HistoryEntry entry; // serial, port, fields and backup; result and message are settled
    DeviceConfig before;
    DeviceConfig sent;
};

class DeviceState {
public:
    std::atomic<ConnectionState> connectionState{ConnectionState::NotConnected};
    std::atomic<bool> connected{false}; // the link port is open
    std::atomic<Scripting> scripting{Scripting::Off};
    std::atomic<ProgressClose> progressClose{ProgressClose::None};
    std::atomic<ServiceLevel> serviceLevel{ServiceLevel::Normal};
    std::atomic<bool> logging{false}; // info entries are logged
    std::atomic<bool> serviceKeysArmed{false};
    // Counts the user's requests to stop a script transfer ("Abort" or closing the
    // progress window). A worker notes the count it starts with and stops before its
    // next step once the count has moved on; the configuration transfers ignore it.
    std::atomic<uint64_t> transferAborts{0};

    // A transfer holds the link (see LinkHold.h).
    std::atomic<bool> linkHeld{false};

    std::atomic<uint32_t> readReplies{0}; // ReadReply bits seen since the read began

    std::atomic<LossReport> lossReport{LossReport::Loop};

    // Counts the opens of the link port: a read belongs to the connection it was made in.
    std::atomic<uint64_t> linkSession{0};

    // A script write reads the slot it is about to clear, to keep its steps: while this
    // holds the slot's number (else -1), that slot's reports are kept here rather than
    // put into the steps list.
    std::atomic<int> slotKeepNumber{-1};
    void keepSlotStep(const std::string& step) {
        std::lock_guard lock(mutex_);
        keptSlotSteps_.push_back(step);
    }
    std::vector<std::string> takeKeptSlotSteps() {
        std::lock_guard lock(mutex_);
        return std::exchange(keptSlotSteps_, {});
    }

    void markReadReply(ReadReply reply) { readReplies.fetch_or(static_cast<uint32_t>(reply)); }
    bool allReadRepliesSeen() const { return readReplies.load() == kAllReadReplies; }

    DeviceConfig config() const;
    void setConfig(const DeviceConfig& config);
    template <class F> void updateConfig(F&& change) {
        std::lock_guard lock(mutex_);
        change(config_);
    }
    ChipInfo chip() const;
    void setChip(const ChipInfo& chip);
    LoadToPresetTable loadToPreset() const;
    void setLoadToPreset(int preset, uint8_t value); // preset 1 to 9
    void clearConfigAndPresets();

    // The last configuration read whole from the device; nullopt when none was read in
    // the connection open now.
    std::optional<ConfigReading> lastRead() const;
    void setLastRead(const ConfigReading& read);

    // The serial number the handshake read from the device connected now; nullopt
    // while it is not known (not read yet, or another connection).
    std::optional<std::string> identity() const;
    void setIdentity(const std::string& serial);

    // The device the Main tab's configuration values were last read from (or written
    // to and read back); "" when they came from no device.
    std::string shownSerial() const;
    void setShownSerial(const std::string& serial);

    // A write cut by a lost link, until the device is read again.
    std::optional<UnsettledWrite> unsettledWrite() const;
    void setUnsettledWrite(std::optional<UnsettledWrite> write);
    // Takes it when it is `serial`'s.
    std::optional<UnsettledWrite> takeUnsettledWrite(const std::string& serial);

    // The steps script slot `number` (1-6) is known to hold from a read, a write or a
    // delete in the connection open now; nullopt when it was not seen in it.
    std::optional<std::vector<std::string>> knownSlot(int number) const;
    void setKnownSlot(int number, std::vector<std::string> steps);

private:
    mutable std::mutex mutex_; // protects everything below; held only while copying
    DeviceConfig config_;
    ChipInfo chip_;
    LoadToPresetTable presets_{};
    std::optional<ConfigReading> lastRead_;
    std::optional<std::pair<uint64_t, std::string>> identity_; // session and serial
    std::string shownSerial_;
    std::optional<UnsettledWrite> unsettled_;
    std::vector<std::string> keptSlotSteps_;
    struct KnownSlot {
        uint64_t session = 0;
        bool known = false;
        std::vector<std::string> steps;
    };
    std::array<KnownSlot, 7> knownSlots_; // by slot number; 0 unused
};

} // namespace vantor
