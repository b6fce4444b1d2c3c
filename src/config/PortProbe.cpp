#include "config/PortProbe.h"

#include "app/Context.h"
#include "app/MainLoop.h"
#include "app/Session.h"
#include "config/ConfigFields.h"
#include "link/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace vantor {

namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait, so that a stop is taken soon.
constexpr int64_t kLongestWaitMs = 50;

// The program's own reply dispatcher and keep-alive over a link of its own: the same
// handshake and the same reading of every reply as the main window's, with nothing
// shared with it.
struct ProbeParts {
    DeviceState state;
    SettingsStore settings;
    ErrorCatcher dialogs;
    Log log{dialogs, state.serviceLevel, state.logging, [this] { return settings.get().serial; }};
    ViewSlots views;
    Link link;
    Workers workers;
    LoopWake wake;
    NullTransferHooks hooks;
    Context ctx{state, settings, log, dialogs, views, link, workers, wake, hooks};
    MainLoop loop{ctx};

    ProbeParts() {
        ProgramSettings s = settings.get();
        s.directrefresh = 0; // the reading below is the only one
        s.directconnect = 0; // a lost port is reported, not looked for again
        settings.set(s);
    }
    ~ProbeParts() { Disconnect(ctx); }
};

// Runs passes of the loop until `done`, the link is lost, the limit passes or a stop
// is asked. True when done.
bool PumpUntil(ProbeParts& parts, std::chrono::milliseconds limit, const std::function<bool()>& stop,
               const std::function<bool()>& done) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (!parts.state.connected.load() || (stop && stop()))
            return false;
        const MainLoop::PassResult pass = parts.loop.runPass();
        if (done())
            return true;
        SerialPort* port = parts.link.port();
        if (!parts.state.connected.load() || port == nullptr)
            return false;
        const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        if (pass.lineWaiting)
            continue;
        int64_t waitMs = std::min(left, kLongestWaitMs);
        if (pass.keepAliveDueMs >= 0)
            waitMs = std::min(waitMs, pass.keepAliveDueMs);
        port->waitReadable(static_cast<int>(std::max<int64_t>(waitMs, 1)));
    }
}

PortReading Failed(PortReading reading, std::string reason) {
    reading.answer = PortAnswer::Failed;
    reading.reason = std::move(reason);
    return reading;
}

} // namespace

std::string PortAnswerText(const PortReading& reading) {
    switch (reading.answer) {
    case PortAnswer::Answers:
        return "answers";
    case PortAnswer::Busy:
        return "busy: " + reading.reason;
    case PortAnswer::NoDevice:
        return "no device";
    case PortAnswer::Failed:
        return "failed: " + reading.reason;
    case PortAnswer::Connected:
        return "connected";
    }
    return {};
}

std::string LoadingModeName(int32_t code) {
    if (code == kLoadingCodeScripting)
        return "Scripting actived";
    const int position = LoadingModeIndex(code);
    if (position < 0)
        return std::to_string(code);
    return std::string(LoadingModes()[static_cast<std::size_t>(position)].text);
}

PortReading ProbePort(const std::string& port, const SerialParams& params, std::chrono::milliseconds answerLimit,
                      const std::function<bool()>& stop) {
    PortReading reading;
    reading.port = port;
    ProbeParts parts;
    SerialParams opened = params;
    opened.port = port;
    opened.answerLimit = answerLimit; // an RFC 2217 negotiation waits as long as any answer
    std::string why;
    if (!OpenLink(parts.ctx, opened, &why)) {
        if (why.find(OpenFailureText(EBUSY)) != std::string::npos) {
            reading.answer = PortAnswer::Busy;
            reading.reason = OpenFailureText(EBUSY);
            return reading;
        }
        return Failed(std::move(reading), why.empty() ? "the port did not open" : why);
    }
    DeviceState& state = parts.state;
    // The loop sends "/ss/check" on its first pass and every 500 ms while no answer came.
    if (!PumpUntil(parts, answerLimit, stop, [&] { return IsDeviceReady(state.connectionState.load()); })) {
        if (stop && stop())
            return Failed(std::move(reading), "stopped");
        if (!state.connected.load())
            return Failed(std::move(reading), "the port was lost during the handshake");
        reading.answer = PortAnswer::NoDevice;
        return reading;
    }
    reading.handshake = true;

    // Asks `command` and waits for the answer marked `awaited`; the reason when none came.
    const auto ask = [&](const std::string& command, uint32_t awaited) -> std::optional<std::string> {
        state.readReplies = 0;
        SendCommand(parts.ctx, command);
        if (PumpUntil(parts, answerLimit, stop, [&] {
                return (state.readReplies.load() & awaited) != 0 &&
                       state.connectionState.load() != ConnectionState::ReceivingChip;
            }))
            return std::nullopt;
        if (stop && stop())
            return "stopped";
        if (!state.connected.load())
            return "the port was lost while " + command + " was answered";
        return "no answer to " + command + " within " + std::to_string(answerLimit.count()) + " ms";
    };

    // The empty line wakes the device and clears whatever half line it holds.
    SendCommand(parts.ctx, "");
    if (std::optional<std::string> problem = ask("/ss/chip", static_cast<uint32_t>(ReadReply::ChipEnd)))
        return Failed(std::move(reading), *problem);
    reading.chip = state.chip();
    for (const ConfigFieldInfo& info : ConfigFields())
        if (std::optional<std::string> problem = ask(std::string(info.readCommand), ReplyBit(info.field)))
            return Failed(std::move(reading), *problem);
    reading.config = state.config();
    reading.answer = PortAnswer::Answers;
    return reading;
}

} // namespace vantor
