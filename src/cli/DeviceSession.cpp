/*
 * Drives one device over a serial link with no window: DeviceSession owns a Parts bundle that
 * builds the core's state, settings, log, link, workers and main loop, with the dialogs and main
 * view replaced by catchers that keep the last error and the steps a script read appends. Each
 * operation sends commands through the core, then pumps the main loop until a condition on the
 * shared DeviceState holds (a reply bit, a connection state), the link drops or the timeout runs
 * out. connect must succeed before any read or write. Writes set changed_ and read back what they
 * wrote to verify it. Free helpers check script rows before anything is sent and compare a slot
 * read back with the rows written.
 */
#include "cli/DeviceSession.h"

#include "app/Context.h"
#include "app/MainLoop.h"
#include "app/Session.h"
#include "config/ConfigFields.h"
#include "link/Protocol.h"
#include "link/SerialPort.h"
#include "script/ScriptReplies.h"
#include "script/StepCodec.h"
#include "script/StepRules.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace vantor {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the last error the core reported; there is nobody to show a message box to.
class ErrorCatcher : public NullDialogs {
public:
    // Each error replaces the one before, so connect sees the most recent error text the core
    // reported while opening.
    void message(const std::string& text, Icon icon) override {
        if (icon == Icon::Error)
            last = text;
    }
    std::string last;
};

// The steps a script read appends, and the slot number it checks the reports against.
class StepCollector : public NullMainView {
public:
    void appendStep(const std::string& step) override { steps.push_back(step); }
    int selectedScriptNumber() override { return scriptNumber; }
    std::vector<std::string> steps;
    int scriptNumber = -1;
};

// Script replies go to the window's own handling; the last one is kept, because the
// delete's answer carries the slot (or ERROR) and the handling only moves the state.
class ScriptReplyHooks : public TransferHooks {
public:
    explicit ScriptReplyHooks(Context*& ctx) : ctx_(ctx) {}
    void automaticConfigRead() override {}
    // The reply is stored before it is handled, so clearSlot can read the delete's answer once the
    // handling has moved the state back to DeviceReady.
    void scriptReply(const std::string& line, ConnectionState state) override {
        lastReply = line;
        HandleScriptReply(*ctx_, line, state);
    }
    std::string lastReply;

private:
    // A reference to the pointer, not a copy of it: Parts builds the hooks before ctx exists and
    // sets self to &ctx afterwards, and the pointer is only read when a reply arrives.
    Context*& ctx_;
};

// The answer each read query is complete with; 0 for none awaited (the empty line,
// and "LOADTOPRESET", whose lines have no end mark but come before the chip block).
uint32_t AwaitedReply(const std::string& command) {
    // Returns the reply bit of the field whose read command matches. readConfig and writeFields
    // wait until that bit appears in state.readReplies.
    for (const ConfigFieldInfo& info : ConfigFields())
        if (command == info.readCommand)
            return ReplyBit(info.field);
    if (command == "TEMP")
        return static_cast<uint32_t>(ReadReply::Temperature);
    if (command == "/ss/chip")
        return static_cast<uint32_t>(ReadReply::ChipEnd);
    return 0;
}

// Sorts the open error by which errno text it contains, tested in the order busy, permission,
// missing. A text that matches none becomes OpenFailed.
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
    // IPv4 fields are stored as int32 and shown dotted; every other kind is shown in decimal.
    return info.kind == FieldKind::Ipv4 ? Ipv4Text(static_cast<uint32_t>(value)) : std::to_string(value);
}

// The value `command` (a configuration write's command for `info`) sends: the loading
// mode's command may carry another code than the record.
int32_t SentValue(const ConfigFieldInfo& info, const std::string& command) {
    // The value is field 2 of the command split on spaces, parsed as an address or a number
    // according to the field's kind.
    const std::string sent = Field(command, ' ', 2);
    return info.kind == FieldKind::Ipv4 ? static_cast<int32_t>(Ipv4Value(sent))
                                        : static_cast<int32_t>(NumberValue(sent));
}

// What position `p` of a slot should hold after the write: the wire form sent, or ""
// for nothing (no row, an empty row, or a step without a wire form).
std::string ExpectedPayload(const std::vector<std::string>& rows, std::size_t p) {
    // Positions beyond the rows expect nothing, so a slot position past the last written row must
    // read back empty.
    if (p >= rows.size() || rows[p].empty())
        return "";
    return WireFormFromStepText(rows[p]).payload;
}

constexpr const char* kActions = "mute, unmute, presetload or remote";

// Why the command line refuses the step `row`, in its own words: nothing is sent, so
// what the window would have sent is beside the point.
std::optional<std::string> StepRefusal(const std::string& row) {
    // StepProblem alone decides whether a row is refused; the rest only rewords its reason. The
    // wire status picks the text, and any status not listed keeps StepProblem's own wording.
    const std::optional<std::string> problem = StepProblem(row);
    if (!problem)
        return std::nullopt;
    constexpr std::string_view kIncomplete = "Incomplete step: ";
    // Drops the prefix so the reason reads naturally after the "N: step" text that
    // ScriptWriteProblem puts before it.
    if (problem->rfind(kIncomplete, 0) == 0)
        return problem->substr(kIncomplete.size());
    const WireForm wire = WireFormFromStepText(row);
    switch (wire.status) {
    case WireForm::Status::Malformed:
        return std::string("not a step; expected ADDRESS#ACTION#VALUE, e.g. 192.168.1.20#presetload#5");
    case WireForm::Status::EmptyAction:
        return std::string("no action after the address; expected ") + kActions;
    case WireForm::Status::NoWireForm:
        return "\"" + Field(row, '#', 2) + "\" is not an action the device stores; expected " + kActions;
    default:
        return problem;
    }
}

} // namespace

// Members are built in declaration order and destroyed in reverse. Log needs dialogs, state and
// settings; hooks needs self; ctx needs every member before it; and loop needs ctx. Reordering
// them would hand a member references to objects not yet built.
struct DeviceSession::Parts {
    DeviceState state;
    SettingsStore settings;
    ErrorCatcher dialogs;
    // The lambda reads the serial from settings each time the log asks, so it follows any later
    // settings change.
    Log log{dialogs, state.serviceLevel, state.logging, [this] { return settings.get().serial; }};
    StepCollector steps;
    ViewSlots views;
    Link link;
    Workers workers;
    LoopWake wake;
    Context* self = nullptr;
    ScriptReplyHooks hooks{self};
    Context ctx{state, settings, log, dialogs, views, link, workers, wake, hooks};
    MainLoop loop{ctx};

    // The constructor body runs after ctx exists, which is the only point where self can be filled
    // in. Registering steps as the main view sends the steps a script read appends into the
    // collector. directrefresh is switched off before any connection is made.
    Parts() {
        self = &ctx;
        views.setMain(&steps);
        ProgramSettings s = settings.get();
        s.directrefresh = 0;
        settings.set(s);
    }
    // The destructor body runs before any member is destroyed, so views stops pointing at steps
    // before steps goes away.
    ~Parts() { views.setMain(nullptr); }
};

// Empty rows are skipped wherever they stand, so trailing blanks past the slot size pass. The
// first problem is returned, and its position is 1-based: a refused rows[2] is reported as "3:
// step ...".
std::optional<std::string> ScriptWriteProblem(const std::vector<std::string>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].empty())
            continue;
        const std::string where = std::to_string(i + 1) + ": step \"" + rows[i] + "\"";
        if (i >= static_cast<std::size_t>(kScriptStepCount))
            return where + ": the device holds " + std::to_string(kScriptStepCount) + " steps";
        // Only steps the device stores as they read: no text-only steps, no values
        // beyond what the step editor offers.
        if (const auto problem = StepRefusal(rows[i]))
            return where + ": " + *problem;
    }
    return std::nullopt;
}

// Compares each held field with the value that config's write command for it would send.
// commands[0] is the empty line, so field i pairs with commands[i + 1], and the loop stops at the
// shorter list. writeFields uses the same pairing.
bool HoldsConfig(const DeviceConfig& held, const DeviceConfig& config) {
    const std::vector<std::string> commands = ConfigWriteCommands(config, false);
    const auto& fields = ConfigFields();
    for (std::size_t i = 0; i < fields.size() && i + 1 < commands.size(); ++i)
        if (FieldValue(held, fields[i].field) != SentValue(fields[i], commands[i + 1]))
            return false;
    return true;
}

// Drops empty slots, so positions close up: slots {A, none, B} give {A, B}.
std::vector<std::string> StepRows(const ScriptSlots& slots) {
    std::vector<std::string> rows;
    for (const auto& slot : slots)
        if (slot)
            rows.push_back(*slot);
    return rows;
}

// Keeps each position as "" and trims only trailing empties: slots {A, none, B, none} give {A, "",
// B}.
std::vector<std::string> SlotRows(const ScriptSlots& slots) {
    std::vector<std::string> rows;
    for (const auto& slot : slots)
        rows.push_back(slot.value_or(""));
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

// Only builds the core objects; nothing is opened until connect.
DeviceSession::DeviceSession(std::string port, int32_t baud, std::chrono::milliseconds timeout, ProgressFn progress)
    : port_(std::move(port)), baud_(baud), timeout_(timeout), progress_(std::move(progress)),
      parts_(std::make_unique<Parts>()) {}

DeviceSession::~DeviceSession() { Disconnect(parts_->ctx); }

void DeviceSession::progress(const std::string& text) {
    if (progress_)
        progress_(text);
}

DeviceConfig DeviceSession::config() const { return parts_->state.config(); }
ChipInfo DeviceSession::chip() const { return parts_->state.chip(); }
LoadToPresetTable DeviceSession::loadToPreset() const { return parts_->state.loadToPreset(); }

void DeviceSession::send(const std::string& command) { SendCommand(parts_->ctx, command); }

// The condition is tested before and after each main-loop pass. The wait fails on a lost link, a
// missing port or the deadline, which is counted from this call, so each wait gets the whole
// timeout. If a line is already waiting the loop runs again at once. Otherwise it blocks on the
// port for the time left, capped by the keep-alive and clamped to 1–1000 ms: 4000 ms left with a
// keep-alive due in 250 waits 250 ms.
bool DeviceSession::pumpUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + timeout_;
    for (;;) {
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
        if (pass.lineWaiting)
            continue;
        int64_t waitMs = left.count();
        if (pass.keepAliveDueMs >= 0)
            waitMs = std::min(waitMs, pass.keepAliveDueMs);
        port->waitReadable(static_cast<int>(std::clamp<int64_t>(waitMs, 1, 1000)));
    }
}

// Why the last wait ended without its answer.
Outcome DeviceSession::waitFailure(const std::string& what) {
    // The connected flag tells a dropped link from a silent device.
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
    if (!parts_->state.connected.load()) {
        // The error text may start with a header line; only what follows the first newline is
        // kept, so "A\nB" becomes "B". An empty result falls back to the default message.
        std::string why = parts_->dialogs.last;
        const std::size_t newline = why.find('\n');
        if (newline != std::string::npos)
            why = why.substr(newline + 1);
        return Outcome::Fail(OpenFailureKind(why), why.empty() ? "Can't open usb serial port" : why);
    }
    progress("handshake");
    // The handshake counts as done once the connection state is one that IsDeviceReady accepts.
    if (!pumpUntil([&] { return IsDeviceReady(parts_->state.connectionState.load()); }))
        return waitFailure("/ss/check");
    return Outcome::Ok();
}

// Retries every 100 ms until the timeout. Each try disconnects first and clears the caught error,
// so an earlier attempt's text cannot be taken for this one's reason. The last failure is
// returned.
Outcome DeviceSession::reconnect() {
    progress("reconnecting");
    const auto deadline = Clock::now() + timeout_;
    Outcome last = Outcome::Fail(Failure::LinkLost, "Connection to the device lost!");
    while (Clock::now() < deadline) {
        Disconnect(parts_->ctx);
        parts_->dialogs.last.clear();
        last = connect();
        if (last.ok())
            return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return last;
}

Outcome DeviceSession::interrupted() const { return Outcome::Fail(Failure::Interrupted, "interrupted"); }

Outcome DeviceSession::readConfig(ConfigRead what) {
    DeviceState& state = parts_->state;
    // Clearing first keeps values from an earlier read from passing for answers. readReplies is
    // reset once for the whole read, so the bits pile up as answers come in.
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
        // Commands with no awaited answer are sent without waiting; their lines arrive while a
        // later command is awaited.
        if (awaited == 0)
            continue;
        // The chip query also waits for the state to leave ReceivingChip, so the whole chip block
        // has been taken in.
        const bool answered = pumpUntil([&] {
            return (state.readReplies.load() & awaited) != 0 &&
                   state.connectionState.load() != ConnectionState::ReceivingChip;
        });
        if (!answered)
            return waitFailure(command == "/ss/chip" ? "/ss/chip (CHIPEND)" : command);
    }
    return Outcome::Ok();
}

// Waits only for the chip block's end bit, with readReplies reset first so an earlier CHIPEND
// cannot end the wait.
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
    // The wake-up empty line goes out once, just before the first command actually sent. If every
    // field is skipped, nothing is sent and changed_ is left as it was.
    bool woken = false;
    // Each command is followed by its field's query: the answer shows the device has
    // taken the command before the next one goes out, and is the value to verify.
    for (std::size_t i = 0; i < fields.size() && i + 1 < commands.size(); ++i) {
        const ConfigFieldInfo& info = fields[i];
        if (std::find(only.begin(), only.end(), info.field) == only.end())
            continue;
        const std::string& command = commands[i + 1];
        const int32_t expected = SentValue(info, command);
        // With held given, a field that already holds the value to send is skipped. With held
        // null, every listed field is written.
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
        // Reset before each field so the awaited bit can only come from this field's query.
        state.readReplies = 0;
        // Set before the command goes out, so a failure from here on still marks the device as
        // possibly changed.
        changed_ = true;
        send(command);
        send(std::string(info.readCommand));
        if (!pumpUntil([&] { return (state.readReplies.load() & awaited) != 0; }))
            return waitFailure(std::string(info.readCommand) + " after " + command);
        // The value to compare is the one the query's answer stored in state.config().
        const int32_t got = FieldValue(state.config(), info.field);
        if (got != expected)
            return Outcome::Fail(Failure::VerifyMismatch, std::string(info.fileKey) + " reads back as " +
                                                              ValueText(info, got) + " after \"" + command + "\"");
    }
    return Outcome::Ok();
}

Outcome DeviceSession::readScript(int number, ScriptSlots& slots) {
    DeviceState& state = parts_->state;
    StepCollector& steps = parts_->steps;
    slots = {};
    // The collector reports this number to the reply handling, which checks each report against
    // it.
    steps.scriptNumber = number;
    for (int i = 1; i <= kScriptStepCount; ++i) {
        if (stopRequested())
            return interrupted();
        progress("reading script " + std::to_string(number) + ": step " + std::to_string(i) + "/" +
                 std::to_string(kScriptStepCount));
        const std::size_t before = steps.steps.size();
        // The reply handling moves the state to ScriptReadReady when the position's answer is in;
        // on a timeout the state is put back to DeviceReady so the next command finds the session
        // at rest.
        state.connectionState = ConnectionState::ScriptReadWaiting;
        const std::string command = "VNSCR/V " + std::to_string(number) + " " + std::to_string(i);
        send(command);
        if (!pumpUntil([&] { return state.connectionState.load() == ConnectionState::ScriptReadReady; })) {
            state.connectionState = ConnectionState::DeviceReady;
            return waitFailure(command);
        }
        // A position counts as filled only if a step was appended during its own query; otherwise
        // the slot stays empty.
        if (steps.steps.size() > before)
            slots[static_cast<std::size_t>(i - 1)] = steps.steps.back();
    }
    state.connectionState = ConnectionState::DeviceReady;
    return Outcome::Ok();
}

Outcome DeviceSession::clearSlot(int number) {
    DeviceState& state = parts_->state;
    const std::string command = "VNSCR/D " + std::to_string(number);
    parts_->hooks.lastReply.clear();
    state.connectionState = ConnectionState::ScriptDeletePending;
    changed_ = true;
    send(command);
    if (!pumpUntil([&] { return state.connectionState.load() == ConnectionState::DeviceReady; })) {
        state.connectionState = ConnectionState::DeviceReady;
        return waitFailure(command);
    }
    // The answer's field 2 must be the slot number. Anything else, ERROR included, counts as the
    // device refusing.
    const std::string answer = Field(parts_->hooks.lastReply, ' ', 2);
    if (answer != std::to_string(number))
        return Outcome::Fail(Failure::DeviceError,
                             "Device said ERROR! (\"" + parts_->hooks.lastReply + "\" to \"" + command + "\")");
    return Outcome::Ok();
}

Outcome DeviceSession::deleteScript(int number) {
    progress("deleting script " + std::to_string(number));
    if (stopRequested())
        return interrupted();
    if (Outcome cleared = clearSlot(number); !cleared.ok())
        return cleared;
    // An empty row list makes the check expect every position to read back empty.
    return verifySlot(number, {});
}

Outcome DeviceSession::writeScript(int number, const std::vector<std::string>& rows) {
    DeviceState& state = parts_->state;
    progress("writing script " + std::to_string(number) + ": clearing the slot");
    if (stopRequested())
        return interrupted();
    if (Outcome cleared = clearSlot(number); !cleared.ok())
        return cleared;

    // Empty rows are not sent; after the clear, their positions should read back empty, and
    // verifySlot expects exactly that.
    for (std::size_t p = 0; p < rows.size(); ++p) {
        if (rows[p].empty())
            continue;
        const std::string position = std::to_string(p + 1);
        if (stopRequested()) {
            // The next command (an undo's first query) must find the session at rest.
            state.connectionState = ConnectionState::DeviceReady;
            return interrupted();
        }
        progress("writing script " + std::to_string(number) + ": step " + position);
        const std::string command =
            "VNSCR/W " + std::to_string(number) + " " + position + " " + WireFormFromStepText(rows[p]).payload;
        state.connectionState = ConnectionState::ScriptWriteWaiting;
        send(command);
        // The reply handling moves the state out of ScriptWriteWaiting. ScriptWriteReady means the
        // step was taken, and any other state means the device refused it. The connected check
        // catches a link that dropped during the wait.
        if (!pumpUntil([&] { return state.connectionState.load() != ConnectionState::ScriptWriteWaiting; })) {
            state.connectionState = ConnectionState::DeviceReady;
            return waitFailure(command);
        }
        if (!state.connected.load())
            return waitFailure(command);
        if (state.connectionState.load() != ConnectionState::ScriptWriteReady) {
            state.connectionState = ConnectionState::DeviceReady;
            return Outcome::Fail(Failure::DeviceError,
                                 "Device said ERROR! (step " + position + " \"" + rows[p] + "\")");
        }
    }
    state.connectionState = ConnectionState::DeviceReady;
    return verifySlot(number, rows);
}

// Stop checks are off for the read-back, so a stop cannot leave a written slot unverified. The
// previous setting is restored before the result is used.
Outcome DeviceSession::verifySlot(int number, const std::vector<std::string>& rows) {
    progress("verifying script " + std::to_string(number));
    // Once the slot is written, its check is finished whatever the user asks.
    const bool checks = stopChecks_;
    stopChecks_ = false;
    ScriptSlots slots;
    const Outcome read = readScript(number, slots);
    stopChecks_ = checks;
    if (!read.ok())
        return read;
    const std::vector<SlotDifference> differences = SlotDifferences(slots, rows);
    if (differences.empty())
        return Outcome::Ok();
    // Only the first difference goes into the message.
    const SlotDifference& d = differences.front();
    return Outcome::Fail(Failure::VerifyMismatch,
                         "step " + std::to_string(d.position) + " reads back as " + d.stored + ", written " + d.wanted);
}

std::vector<SlotDifference> SlotDifferences(const ScriptSlots& slots, const std::vector<std::string>& rows) {
    std::vector<SlotDifference> differences;
    // Positions are compared by wire payload, so two spellings of the same step match. A position
    // with no report reads as "", which equals an expected empty position.
    for (std::size_t p = 0; p < slots.size(); ++p) {
        const std::string expected = ExpectedPayload(rows, p);
        // A report the codec cannot turn into a step comes back as "" and must not
        // pass for an empty position.
        const std::string got = !slots[p] ? "" : slots[p]->empty() ? "?" : WireFormFromStepText(*slots[p]).payload;
        // The stored side shows the device's report and the wanted side shows the row as written,
        // or "empty" for either.
        if (got != expected)
            differences.push_back({static_cast<int>(p + 1), slots[p] ? "\"" + *slots[p] + "\"" : "empty",
                                   expected.empty() ? "empty" : "\"" + rows[p] + "\""});
    }
    return differences;
}

} // namespace vantor
