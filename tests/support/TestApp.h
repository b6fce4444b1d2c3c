#pragma once
// The program's shared parts, owned by a test, with the context over them. Script
// replies go to the real script code; the automatic read is counted.

#include "app/Context.h"
#include "config/ConfigTransfer.h"
#include "script/ScriptReplies.h"

#include <atomic>
#include <functional>
#include <string>

namespace vantor::test {

class TestHooks : public TransferHooks {
public:
    void automaticConfigRead() override {
        ++automaticReads;
        if (onAutomaticRead)
            onAutomaticRead();
    }
    bool configChangesUnwritten() override { return unwrittenChanges && unwrittenChanges(); }
    void settleCutWrite() override {
        if (ctx)
            SettleCutWrite(*ctx);
    }
    void scriptReply(const std::string& line, ConnectionState state) override {
        if (ctx)
            HandleScriptReply(*ctx, line, state);
    }
    Context* ctx = nullptr;
    std::atomic<int> automaticReads{0};
    std::function<void()> onAutomaticRead;  // set before connecting: runs the real read
    std::function<bool()> unwrittenChanges; // the Main tab's answer; none: nothing unwritten
};

struct TestApp {
    explicit TestApp(Dialogs& dialogs_, std::string folder = "/nonexistent")
        : dialogs(dialogs_),
          log(
              dialogs_, state.serviceLevel, state.logging, [this] { return settings.get().serial; }, folder) {
        settings.folder = std::move(folder); // the log's folder is the working folder
        hooks.ctx = &ctx;
    }
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    Dialogs& dialogs;
    DeviceState state;
    SettingsStore settings;
    Log log;
    ViewSlots views;
    Link link;
    Workers workers;
    LoopWake wake;
    TestHooks hooks;
    Context ctx{state, settings, log, dialogs, views, link, workers, wake, hooks};
};

} // namespace vantor::test
