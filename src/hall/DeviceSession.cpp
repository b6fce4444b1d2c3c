/*
 * Drives one device from a single thread by running the window's own main loop pass by pass. Each
 * operation sends commands through SendCommand, then calls pumpUntil. pumpUntil runs passes and
 * waits on the port until one of three things happens: a condition over DeviceState holds, the
 * link drops, or the per-answer timeout passes. The replies the loop dispatches set bits in
 * readReplies and move connectionState, and the conditions test exactly these; operations clear
 * readReplies before they wait. connect must succeed before anything else. Writes follow each
 * change with its field's query and compare the value read back.
 */
#include "hall/DeviceSession.h"

#include "app/Session.h"
#include "config/ConfigFields.h"
#include "hall/DeviceSessionParts.h"
#include "link/Protocol.h"
#include "link/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace vantor {

namespace {

using Clock = std::chrono::steady_clock;

// The answer each read query is complete with; 0 for none awaited (the empty line,
// and "LOADTOPRESET", whose lines have no end mark but come before the chip block).
uint32_t AwaitedReply(const std::string& command) {
    for (const ConfigFieldInfo& info : ConfigFields())
        if (command == info.readCommand)
            return ReplyBit(info.field);
    if (command == "TEMP")
        return static_cast<uint32_t>(ReadReply::Temperature);
    if (command == "/ss/chip")
        return static_cast<uint32_t>(ReadReply::ChipEnd);
    return 0;
}

// Classifies an open failure by searching its message for the text OpenFailureText gives for each
// errno. The first match in the order busy, permission, no device wins; anything else is a plain
// open failure.
Failure OpenFailureKind(const std::string& why) {
    const auto says = [&](int err) { return why.find(OpenFailureText(err)) != std::string::npos; };
    if (says(EBUSY))
        return Failure::Busy;
    if (says(EACCES))
        return Failure::Permission;
    if (says(ENOENT))
        return Failure::NoDevice;
    return Failure::OpenFailed;
}

std::string ValueText(const ConfigFieldInfo& info, int32_t value) {
    // IPv4 fields are held as int32 and shown dotted; the others are shown in decimal.
    return info.kind == FieldKind::Ipv4 ? Ipv4Text(static_cast<uint32_t>(value)) : std::to_string(value);
}

// The value `command` (a configuration write's command for `info`) sends: the loading
// mode's command may carry another code than the record.
int32_t SentValue(const ConfigFieldInfo& info, const std::string& command) {
    // The value comes from the command text itself, the second space-separated field (5002 from
    // "AMPPORT 5002"), so comparisons use what actually went out.
    const std::string sent = Field(command, ' ', 2);
    return info.kind == FieldKind::Ipv4 ? static_cast<int32_t>(Ipv4Value(sent))
                                        : static_cast<int32_t>(NumberValue(sent));
}

} // namespace

bool HoldsConfig(const DeviceConfig& held, const DeviceConfig& config) {
    // commands[i + 1] pairs with fields[i] because the first command is the empty line that
    // writeFields sends as a wake-up; the loop stops at whichever list ends first.
    const std::vector<std::string> commands = ConfigWriteCommands(config, false);
    const auto& fields = ConfigFields();
    for (std::size_t i = 0; i < fields.size() && i + 1 < commands.size(); ++i)
        if (FieldValue(held, fields[i].field) != SentValue(fields[i], commands[i + 1]))
            return false;
    return true;
}

std::string HeldConfigText(const DeviceConfig& config) {
    std::string text;
    // Joined with ", " after the lead-in, in the field order of ConfigFields.
    for (const ConfigFieldInfo& info : ConfigFields())
        text += (text.empty() ? "the device now holds " : ", ") + std::string(info.fileKey) + " " +
                ValueText(info, FieldValue(config, info.field));
    return text;
}

// Parts is built here, so its context, link and loop exist before connect.
DeviceSession::DeviceSession(std::string port, int32_t baud, std::chrono::milliseconds timeout, ProgressFn progress)
    : port_(std::move(port)), baud_(baud), timeout_(timeout), progress_(std::move(progress)),
      parts_(std::make_unique<Parts>()) {}

// Disconnect runs on every destruction, whether or not connect succeeded.
DeviceSession::~DeviceSession() { Disconnect(parts_->ctx); }

void DeviceSession::progress(const std::string& text) {
    if (progress_)
        progress_(text);
}

DeviceConfig DeviceSession::config() const { return parts_->state.config(); }
ChipInfo DeviceSession::chip() const { return parts_->state.chip(); }
LoadToPresetTable DeviceSession::loadToPreset() const { return parts_->state.loadToPreset(); }

void DeviceSession::send(const std::string& command) { SendCommand(parts_->ctx, command); }

// Returns true once `done` holds, and false when the link drops, the port is gone or timeout_
// passes. The deadline is set per call, so each awaited answer gets the whole timeout.
bool DeviceSession::pumpUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + timeout_;
    for (;;) {
        // Checked before a pass so that a condition already met costs nothing, and again after it,
        // since the pass is what dispatches replies.
        if (done())
            return true;
        if (!parts_->state.connected.load())
            return false;
        const MainLoop::PassResult pass = parts_->loop.runPass();
        if (done())
            return true;
        SerialPort* port = parts_->link.port();
        if (!parts_->state.connected.load() || port == nullptr)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        // A line already buffered is taken at once by another pass instead of a wait.
        if (pass.lineWaiting)
            continue;
        // The wait is cut to the keep-alive due time, then clamped to 1..1000 ms: 2000 ms left
        // with keep-alive due in 300 gives a 300 ms wait, and due in 0 gives 1 ms.
        int64_t waitMs = left.count();
        if (pass.keepAliveDueMs >= 0)
            waitMs = std::min(waitMs, pass.keepAliveDueMs);
        port->waitReadable(static_cast<int>(std::clamp<int64_t>(waitMs, 1, 1000)));
    }
}

// Why the last wait ended without its answer.
Outcome DeviceSession::waitFailure(const std::string& what) {
    // A dropped link is reported as LinkLost; otherwise the wait ran out, and it is a Timeout that
    // names the limit.
    if (!parts_->state.connected.load())
        return Outcome::Fail(Failure::LinkLost, "Connection to the device lost! (" + what + ")");
    return Outcome::Fail(Failure::Timeout,
                         "no answer to " + what + " within " + std::to_string(timeout_.count()) + " ms");
}

Outcome DeviceSession::connect() {
    progress("opening");
    SerialParams params;
    params.port = port_;
    params.baud = baud_;
    params.answerLimit = timeout_; // the RFC 2217 negotiation waits as long as any answer
    ConnectDevice(parts_->ctx, params);
    // A failed open leaves connected false and its message in the dialog catcher; only what
    // follows the first line of that message is kept as the reason.
    if (!parts_->state.connected.load()) {
        std::string why = parts_->dialogs.last;
        const std::size_t newline = why.find('\n');
        if (newline != std::string::npos)
            why = why.substr(newline + 1);
        // The kind is read from the errno text in the reason; an empty reason gets a generic
        // message.
        return Outcome::Fail(OpenFailureKind(why), why.empty() ? "Can't open usb serial port" : why);
    }
    progress("handshake");
    // The handshake succeeds only when connectionState reaches a state IsDeviceReady accepts,
    // within one timeout.
    if (!pumpUntil([&] { return IsDeviceReady(parts_->state.connectionState.load()); }))
        return waitFailure("/ss/check");
    return Outcome::Ok();
}

Outcome DeviceSession::reconnect() {
    progress("reconnecting");
    // The deadline is checked only before each attempt, and each attempt's handshake waits up to
    // its own timeout inside connect.
    const auto deadline = Clock::now() + timeout_;
    Outcome last = Outcome::Fail(Failure::LinkLost, "Connection to the device lost!");
    while (Clock::now() < deadline) {
        // Disconnecting first makes each attempt open the port anew. Clearing the last dialog
        // makes a failure report this attempt's reason.
        Disconnect(parts_->ctx);
        parts_->dialogs.last.clear();
        last = connect();
        if (last.ok())
            return last;
        // 100 ms between attempts keeps the retry from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return last;
}

Outcome DeviceSession::interrupted() const { return Outcome::Fail(Failure::Interrupted, "interrupted"); }

Outcome DeviceSession::readConfig(ConfigRead what) {
    DeviceState& state = parts_->state;
    // Cleared first, so the values and bits seen belong to this read alone. The bits then
    // accumulate across its commands, each command waiting on its own bit.
    state.clearConfigAndPresets();
    state.readReplies = 0;
    progress("reading configuration");
    for (const std::string& command : ConfigReadCommands()) {
        // A backup keeps neither the board temperature nor the load-to-preset table:
        // at 9600 baud their answers take longer than a whole write.
        if (what == ConfigRead::Kept && (command == "TEMP" || command == "LOADTOPRESET"))
            continue;
        if (stopRequested())
            return interrupted();
        const uint32_t awaited = AwaitedReply(command);
        send(command);
        if (awaited == 0)
            continue;
        // The chip read also needs the state to have left ReceivingChip, not only its ChipEnd bit
        // set.
        const bool answered = pumpUntil([&] {
            return (state.readReplies.load() & awaited) != 0 &&
                   state.connectionState.load() != ConnectionState::ReceivingChip;
        });
        if (!answered)
            return waitFailure(command == "/ss/chip" ? "/ss/chip (CHIPEND)" : command);
    }
    return Outcome::Ok();
}

Outcome DeviceSession::readChip() {
    DeviceState& state = parts_->state;
    state.readReplies = 0;
    progress("reading chip information");
    send("/ss/chip");
    const auto chipEnd = static_cast<uint32_t>(ReadReply::ChipEnd);
    if (!pumpUntil([&] { return (state.readReplies.load() & chipEnd) != 0; }))
        return waitFailure("/ss/chip (CHIPEND)");
    return Outcome::Ok();
}

Outcome DeviceSession::writeConfig(const DeviceConfig& config, const DeviceConfig* held) {
    // Every field, in ConfigFields order, so writeFields filters nothing out.
    std::vector<ConfigField> all;
    for (const ConfigFieldInfo& info : ConfigFields())
        all.push_back(info.field);
    return writeFields(config, all, held);
}

Outcome DeviceSession::writeFields(const DeviceConfig& config, const std::vector<ConfigField>& only,
                                   const DeviceConfig* held) {
    DeviceState& state = parts_->state;
    const std::vector<std::string> commands = ConfigWriteCommands(config, false);
    const auto& fields = ConfigFields();
    progress("writing configuration");
    if (stopRequested())
        return interrupted();
    // The wake-up empty line goes out once, just before the first command actually sent; when
    // every field is skipped, nothing at all is sent.
    bool woken = false;
    // Each command is followed by its field's query: the answer shows the device has
    // taken the command before the next one goes out, and is the value to verify.
    for (std::size_t i = 0; i < fields.size() && i + 1 < commands.size(); ++i) {
        const ConfigFieldInfo& info = fields[i];
        // `only` selects fields, but the order of writing stays that of ConfigFields.
        if (std::find(only.begin(), only.end(), info.field) == only.end())
            continue;
        const std::string& command = commands[i + 1];
        const int32_t expected = SentValue(info, command);
        // With a prior read given, a field that already equals the value to be sent is skipped,
        // its read standing as the check.
        if (held != nullptr && FieldValue(*held, info.field) == expected)
            continue;
        const uint32_t awaited = AwaitedReply(std::string(info.readCommand));
        // A command sent is seen through to its answer; a stop is taken between two.
        if (stopRequested())
            return interrupted();
        if (!woken) {
            send(commands.front()); // the empty line
            woken = true;
        }
        // Cleared per field, so the awaited bit can come only from this field's read-back.
        state.readReplies = 0;
        // Set before the send, so a failure after it still reports this command as the last
        // change.
        changed_ = true;
        lastChange_ = command;
        send(command);
        send(std::string(info.readCommand));
        if (!pumpUntil([&] { return (state.readReplies.load() & awaited) != 0; }))
            return waitFailure("the read-back \"" + std::string(info.readCommand) + "\" of \"" + command + "\"");
        // The read-back reply has updated the state's config. A differing value fails at once, and
        // the later fields stay unwritten.
        const int32_t got = FieldValue(state.config(), info.field);
        if (got != expected)
            return Outcome::Fail(Failure::VerifyMismatch, std::string(info.fileKey) + " reads back as " +
                                                              ValueText(info, got) + " after \"" + command + "\"");
    }
    return Outcome::Ok();
}

} // namespace vantor
