// The reply dispatcher fed any received lines, from any connection state, with the
// real script replies behind it. Besides the sanitizers it checks that the state
// stays a known one and that no reply makes the program send anything.

#include "app/Context.h"
#include "app/ReplyDispatcher.h"
#include "link/Protocol.h"
#include "script/ScriptReplies.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace vantor;

namespace {

constexpr ConnectionState kStates[] = {
    ConnectionState::NotConnected,    ConnectionState::WaitingForDevice,  ConnectionState::DeviceReady,
    ConnectionState::ReceivingChip,   ConnectionState::ScriptWriteReady,  ConnectionState::ScriptWriteWaiting,
    ConnectionState::ScriptReadReady, ConnectionState::ScriptReadWaiting, ConnectionState::ScriptDeletePending,
};

bool Known(ConnectionState s) {
    for (ConnectionState k : kStates)
        if (k == s)
            return true;
    return false;
}

// A send with the link closed is refused with this box; seeing it means a reply
// tried to write to the device. Only the handshake's answer may: it asks who the
// device is.
class WatchingDialogs : public NullDialogs {
public:
    void message(const std::string& text, Icon) override {
        if (text == "Sorry, you have no connection" && !handshakeAnswer)
            std::abort();
    }
    bool handshakeAnswer = false;
};

class SlotView : public NullMainView {
public:
    int selectedScriptNumber() override { return slot; }
    int slot = 1;
};

class Hooks : public TransferHooks {
public:
    void automaticConfigRead() override {}
    void scriptReply(const std::string& line, ConnectionState state) override { HandleScriptReply(*ctx, line, state); }
    Context* ctx = nullptr;
};

struct Program {
    Program() {
        views.setMain(&view);
        hooks.ctx = &ctx;
    }
    WatchingDialogs dialogs;
    DeviceState state;
    SettingsStore settings;
    Log log{dialogs, state.serviceLevel, state.logging, [this] { return settings.get().serial; }, "/nonexistent"};
    ViewSlots views;
    SlotView view;
    Link link;
    Workers workers;
    LoopWake wake;
    Hooks hooks;
    Context ctx{state, settings, log, dialogs, views, link, workers, wake, hooks};
    ReplyDispatcher dispatcher{ctx};
};

} // namespace

// Byte 0 picks the connection state, byte 1 the scripting state, the selected script
// and the automatic read; the rest are lines as the device sends them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Program* program = new Program; // lives for the whole run, like the program's parts
    if (size < 2)
        return 0;
    Program& p = *program;
    p.state.connectionState = kStates[data[0] % std::size(kStates)];
    p.state.scripting = static_cast<Scripting>(data[1] & 3);
    p.view.slot = (data[1] >> 2 & 7) % 7; // 0 to 6: no selection and the six slots
    ProgramSettings settings;
    settings.directrefresh = static_cast<uint8_t>(data[1] >> 5 & 1);
    p.settings.set(settings);
    p.state.clearConfigAndPresets();

    const bool open = IsLinkOpen(p.state.connectionState.load());
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string raw(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // What the main loop hands over: CR and NUL dropped, 8-bit characters as UTF-8.
        std::string bytes;
        for (char c : raw)
            if (c != '\r' && c != '\0')
                bytes += c;
        const std::string line = Latin1ToUtf8(bytes);
        if (line.empty())
            continue;
        p.dialogs.handshakeAnswer = p.state.connectionState.load() == ConnectionState::WaitingForDevice;
        p.dispatcher.dispatch(line);
        const ConnectionState now = p.state.connectionState.load();
        if (!Known(now) || IsLinkOpen(now) != open)
            std::abort();
    }
    return 0;
}
