#pragma once
// What a DeviceSession drives: the window's own state, dispatcher, script reply handling
// and send operation, with stand-ins for the windows. Shared by the session's files only.

#include "app/Context.h"
#include "app/MainLoop.h"
#include "hall/DeviceSession.h"
#include "script/ScriptReplies.h"

#include <string>
#include <vector>

namespace vantor {

namespace sessionparts {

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
    void scriptReply(const std::string& line, ConnectionState state) override {
        lastReply = line;
        HandleScriptReply(*ctx_, line, state);
    }
    std::string lastReply;

private:
    Context*& ctx_;
};

} // namespace sessionparts

struct DeviceSession::Parts {
    DeviceState state;
    SettingsStore settings;
    ErrorCatcher dialogs;
    Log log{dialogs, state.serviceLevel, state.logging, [this] { return settings.get().serial; }};
    sessionparts::StepCollector steps;
    ViewSlots views;
    Link link;
    Workers workers;
    LoopWake wake;
    Context* self = nullptr;
    sessionparts::ScriptReplyHooks hooks{self};
    Context ctx{state, settings, log, dialogs, views, link, workers, wake, hooks};
    MainLoop loop{ctx};

    Parts() {
        self = &ctx;
        views.setMain(&steps);
        ProgramSettings s = settings.get();
        s.directrefresh = 0;
        settings.set(s);
    }
    ~Parts() { views.setMain(nullptr); }
};

} // namespace vantor
