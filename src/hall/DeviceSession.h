#pragma once
// One device on one port, driven from one thread without a window: the window's own
// reply dispatcher, script reply handling and send operation, but where the window
// pauses for fixed times this waits for the answers it needs, each with a time limit.

#include "app/DeviceState.h"
#include "config/ConfigFields.h"
#include "hall/Outcome.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

inline constexpr int kScriptSlotCount = 6;
inline constexpr int kScriptStepCount = 10;

// The step stored at each position of a slot; nullopt for an empty position.
using ScriptSlots = std::array<std::optional<std::string>, kScriptStepCount>;

// Why `rows` (a script file's lines) cannot be written, as "LINE: step "...": why",
// or nullopt: a step the device would not store as it reads (StepProblem), or a step
// beyond the device's ten positions. Empty rows are allowed and keep their position,
// as in the steps list.
std::optional<std::string> ScriptWriteProblem(const std::vector<std::string>& rows);

class DeviceSession {
public:
    using ProgressFn = std::function<void(const std::string&)>;

    // `timeout` bounds the handshake and every single answer awaited.
    DeviceSession(std::string port, int32_t baud, std::chrono::milliseconds timeout, ProgressFn progress = {});
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Opens the port and repeats "/ss/check" until the device answers.
    Outcome connect();
    // After a lost link: opens the port again until the device answers, for as long
    // as the timeout allows (a pulled cable that is plugged back in).
    Outcome reconnect();

    // Asked between two commands: when it says stop, a read ends as Interrupted and a
    // change ends before its next change command. Off while a change is undone.
    void setStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }
    void setStopChecks(bool on) { stopChecks_ = on; }
    // Whether a command that changes the device has been sent.
    bool changed() const { return changed_; }
    // The last command sent that changes the device ("AMPPORT 5002", "VNSCR/W 3 1 ..."),
    // "" before the first.
    const std::string& lastChange() const { return lastChange_; }

    // What a configuration read asks for.
    enum class ConfigRead {
        Everything, // the five stored fields, temperature, load-to-preset table, chip information
        Kept,       // what a backup keeps: the five stored fields and the chip information
    };
    Outcome readConfig(ConfigRead what = ConfigRead::Everything);
    // Only the chip information ("/ss/chip").
    Outcome readChip();
    // Programs the five stored fields, each followed by its query, and compares the
    // answers with what was sent. `held`, when given, is what the device was read to
    // hold just before: a field that already holds its value is neither sent nor read
    // again, that read being its check.
    Outcome writeConfig(const DeviceConfig& config, const DeviceConfig* held = nullptr);
    // The same for `fields` of `config` only, in the order they are written.
    Outcome writeFields(const DeviceConfig& config, const std::vector<ConfigField>& fields,
                        const DeviceConfig* held = nullptr);

    // Asks for positions 1 to 10 of slot `number`.
    Outcome readScript(int number, ScriptSlots& slots);
    // Clears slot `number`, stores every non-empty row at its position, then reads the
    // slot back and compares. The caller has checked the rows (ScriptWriteProblem); a
    // backup being put back is written as the device reported it.
    Outcome writeScript(int number, const std::vector<std::string>& rows);
    // Clears slot `number` and reads it back to see it empty.
    Outcome deleteScript(int number);

    DeviceConfig config() const;
    ChipInfo chip() const;
    LoadToPresetTable loadToPreset() const;

private:
    struct Parts;
    bool pumpUntil(const std::function<bool()>& done);
    Outcome waitFailure(const std::string& what);
    void send(const std::string& command);
    Outcome clearSlot(int number);
    // Reads slot `number` back and compares it with what `rows` put there.
    Outcome verifySlot(int number, const std::vector<std::string>& rows);
    void progress(const std::string& text);
    bool stopRequested() const { return stopChecks_ && stop_ && stop_(); }
    Outcome interrupted() const;

    std::string port_;
    int32_t baud_;
    std::chrono::milliseconds timeout_;
    ProgressFn progress_;
    std::function<bool()> stop_;
    bool stopChecks_ = true;
    bool changed_ = false;
    std::string lastChange_;
    std::unique_ptr<Parts> parts_;
};

// Whether a device read to hold `held` holds every value a write of `config` sends.
bool HoldsConfig(const DeviceConfig& held, const DeviceConfig& config);

// The steps of `slots` as the window's steps list shows them after a read: the
// non-empty positions in order.
std::vector<std::string> StepRows(const ScriptSlots& slots);

// A position where a slot holds another step than `rows` put there.
struct SlotDifference {
    int position;       // 1 to 10
    std::string stored; // "\"step\"" or "empty"
    std::string wanted;
};
std::vector<SlotDifference> SlotDifferences(const ScriptSlots& slots, const std::vector<std::string>& rows);

// The rows that put `slots` back, each step at its position.
std::vector<std::string> SlotRows(const ScriptSlots& slots);

// What a device was read to hold, in the words of a change that could not be put back:
// "the device now holds DeviceIP 10.0.4.21, DeviceNET ..., AMPLOADING 15";
// "script 3 now holds step 1 "...", 4 "..."" (or "no step").
std::string HeldConfigText(const DeviceConfig& config);
std::string HeldSlotText(int number, const ScriptSlots& slots);

} // namespace vantor
