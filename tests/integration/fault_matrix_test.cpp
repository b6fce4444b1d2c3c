// The device misbehaving in every way the simulator knows, during each transfer, end
// to end: the real main loop, the real transfers, a real pty. Whatever the device
// does, the loop stays quick, every line it sent is shown and logged, and nothing
// goes to it that the user did not ask for.

#include "FakeConfigView.h"
#include "FakeViews.h"
#include "RecordingSteps.h"
#include "TempDir.h"
#include "TestApp.h"

#include "SimServer.h"
#include "app/MainLoop.h"
#include "app/ReplyDispatcher.h"
#include "app/Session.h"
#include "config/ConfigTransfer.h"
#include "link/Protocol.h"
#include "script/ScriptTransfer.h"

#include <gtest/gtest.h>

#include <string_view>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

// What a pass may take at most: below the slow device's 300 ms answer, so
// a pass that waits for the device fails, and above what a pass takes on a machine busy
// with the other tests. The sanitizer builds run several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kPassLimit = 500ms;
#else
constexpr auto kPassLimit = 250ms;
#endif

enum class Operation { ConfigRead, ConfigWrite, ScriptWrite, ScriptRead };

const char* Name(Operation op) {
    switch (op) {
    case Operation::ConfigRead:
        return "configuration read";
    case Operation::ConfigWrite:
        return "configuration write";
    case Operation::ScriptWrite:
        return "script write";
    case Operation::ScriptRead:
        return "script read";
    }
    return "";
}

const std::vector<std::string> kScript{"1.2.3.4#mute#all", "1.2.3.4#remote#on", "1.2.3.4#presetload#9"};

// Every command an operation may send, each as often as it is listed.
std::vector<std::string> Asked(Operation op) {
    switch (op) {
    case Operation::ConfigRead:
        return {"", "IP", "NET", "AMPIP", "AMPPORT", "AMPLOADING", "TEMP", "LOADTOPRESET", "/ss/chip"};
    case Operation::ConfigWrite:
        // Nothing was read on this link: the write reads the device first.
        return {"",
                "IP",
                "NET",
                "AMPIP",
                "AMPPORT",
                "AMPLOADING",
                "TEMP",
                "LOADTOPRESET",
                "/ss/chip",
                "",
                "IP 10.0.0.7",
                "NET 255.255.0.0",
                "AMPIP 10.0.0.99",
                "AMPPORT 502",
                "AMPLOADING 17",
                "IP",
                "NET",
                "AMPIP",
                "AMPPORT",
                "AMPLOADING"};
    case Operation::ScriptWrite: {
        // The slot's steps are read and kept before it is cleared.
        std::vector<std::string> asked;
        for (int position = 1; position <= 10; ++position)
            asked.push_back("VNSCR/V 1 " + std::to_string(position));
        asked.insert(asked.end(), {"VNSCR/D 1", "VNSCR/W 1 1 3 1.2.3.4 12 34 255 1", "VNSCR/W 1 2 14 1.2.3.4 12 34 0",
                                   "VNSCR/W 1 3 7 1.2.3.4 12 34 9"});
        return asked;
    }
    case Operation::ScriptRead: {
        std::vector<std::string> asked;
        for (int position = 1; position <= 10; ++position)
            asked.push_back("VNSCR/V 1 " + std::to_string(position));
        return asked;
    }
    }
    return {};
}

// The program's core, logging into `dir`, on a simulator that can be unplugged and
// plugged in again under the same path.
struct Rig {
    Rig(const sim::SimOptions& options, const std::string& dir) : core(dialogs, dir) {
        core.views.setMain(&steps);
        core.views.setProgress(&progress);
        core.state.logging = true;
        ProgramSettings settings;
        settings.directconnect = 1; // connect again by itself when the port comes back
        settings.directrefresh = 0;
        settings.serial.baud = 115200;
        core.settings.set(settings);
        plugIn(options);
        core.settings.currentPort = server->portPath();
        settings.serial.port = server->portPath();
        core.settings.set(settings);
        ConnectDevice(core.ctx, settings.serial);
    }
    ~Rig() {
        runUntil([&] { return core.workers.running() == 0; }, 10s);
    }

    void plugIn(const sim::SimOptions& options) {
        if (server)
            unplugged.push_back(std::move(server));
        server = std::make_unique<sim::SimServer>(options);
        started = server->start();
    }
    void pass() {
        const auto start = std::chrono::steady_clock::now();
        loop.runPass();
        longestPass = std::max(longestPass, std::chrono::steady_clock::now() - start);
        ++passes;
    }
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < until) {
            pass();
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }
    // The handshake is over once it has read who the device is.
    bool ready() const {
        return core.state.connectionState.load() == ConnectionState::DeviceReady && core.state.identity().has_value();
    }

    void start(Operation op) {
        switch (op) {
        case Operation::ConfigRead:
            ReadConfigFromDevice(core.ctx, configView, false);
            break;
        case Operation::ConfigWrite:
            configView.window = {
                Ipv4Value("10.0.0.7"), Ipv4Value("255.255.0.0"), Ipv4Value("10.0.0.99"), "502", false, 17, false};
            WriteConfigToDevice(core.ctx, configView);
            break;
        case Operation::ScriptWrite:
            steps.steps = kScript;
            steps.scriptNumber = 1;
            ConfirmScriptWrite(core.ctx, steps);
            break;
        case Operation::ScriptRead:
            steps.scriptNumber = 1;
            ConfirmScriptRead(core.ctx, steps);
            break;
        }
    }
    // Runs the loop until the operation's workers have ended and every line the
    // devices sent has been taken in.
    bool finish() {
        const bool ended = runUntil([&] { return core.workers.running() == 0; }, 15s);
        runUntil([&] { return received() >= sentByDevices(); }, 2s);
        for (int i = 0; i < 5; ++i)
            pass();
        return ended;
    }

    long sentByDevices() const {
        long lines = server->sentLines();
        for (const auto& old : unplugged)
            lines += old->sentLines();
        return lines;
    }
    // Received lines shown in the monitor.
    long received() {
        const auto monitor = steps.monitorLines();
        return static_cast<long>(std::count_if(monitor.begin(), monitor.end(), [](const std::string& line) {
            return line.find(": [SEND]: ") == std::string::npos;
        }));
    }
    long logged() const {
        const std::string log = core.log.path().empty() ? "" : ReadFile(core.log.path());
        long entries = 0;
        for (std::size_t at = log.find("INPUT#"); at != std::string::npos; at = log.find("INPUT#", at + 1))
            ++entries;
        return entries;
    }
    // Commands sent to the devices, besides the handshake (its keep-alives and the
    // question for the chip block that names the device), with how often each.
    std::map<std::string, int> commands() const {
        std::map<std::string, int> counts;
        auto add = [&](const sim::SimServer& s) {
            bool identityAsked = false;
            for (const std::string& line : s.received()) {
                if (line == "/ss/chip" && !identityAsked) {
                    identityAsked = true;
                    continue;
                }
                if (line != "/ss/check")
                    ++counts[line];
            }
        };
        for (const auto& old : unplugged)
            add(*old);
        add(*server);
        return counts;
    }

    std::vector<std::unique_ptr<sim::SimServer>> unplugged;
    std::unique_ptr<sim::SimServer> server;
    bool started = false;
    RecordingDialogs dialogs;
    RecordingSteps steps;
    RecordingProgressSteps progress;
    RecordingConfigView configView;
    TestApp core;
    MainLoop loop{core.ctx};
    std::chrono::steady_clock::duration longestPass{};
    long passes = 0;
};

// What every run must end with, whatever the fault.
void ExpectCleanEnd(Rig& rig, Operation op) {
    EXPECT_LT(rig.longestPass, kPassLimit) << "a pass took too long";
    EXPECT_EQ(rig.core.workers.running(), 0);
    EXPECT_FALSE(rig.progress.isOpen()) << "no progress window left open";
    EXPECT_EQ(rig.received(), rig.sentByDevices()) << "every line the device sent is in the monitor";
    EXPECT_EQ(rig.logged(), rig.received()) << "and in the log";
    const std::vector<std::string> asked = Asked(op);
    for (const auto& [command, times] : rig.commands()) {
        const auto listed = std::count(asked.begin(), asked.end(), command);
        EXPECT_NE(listed, 0) << "not asked for: " << command;
        EXPECT_LE(times, listed) << "sent more often than asked: " << command;
    }
}

struct Fault {
    const char* name;
    std::function<void(sim::SimOptions&)> before; // set before the device starts
    bool silentAfterHandshake = false;
};

const std::vector<Fault>& Faults() {
    static const std::vector<Fault> faults = {
        {"none", [](sim::SimOptions&) {}},
        {"silent", [](sim::SimOptions&) {}, true},
        {"slow", [](sim::SimOptions& o) { o.slowMs = 300; }},
        {"refused step", [](sim::SimOptions& o) { o.device.refuseStep = true; }},
        {"chip block without its end", [](sim::SimOptions& o) { o.device.chipNoEnd = true; }},
        {"garbage and NUL bytes", [](sim::SimOptions& o) { o.device.garbage = true; }},
        {"10 MB line without a line end", [](sim::SimOptions& o) { o.longLine = 10'000'000; }},
    };
    return faults;
}

constexpr Operation kOperations[] = {Operation::ConfigRead, Operation::ConfigWrite, Operation::ScriptWrite,
                                     Operation::ScriptRead};

sim::SimOptions Unpaced(const std::string& link) {
    sim::SimOptions options;
    options.baud = 0;
    options.linkPath = link;
    return options;
}

TEST(FaultMatrix, EveryFaultDuringEveryTransferEndsClean) {
    int survived = 0;
    for (const Fault& fault : Faults()) {
        for (const Operation op : kOperations) {
            SCOPED_TRACE(std::string(fault.name) + " during the " + Name(op));
            TempDir dir;
            sim::SimOptions options = Unpaced(dir / "vantor");
            fault.before(options);
            Rig rig(options, dir.path());
            ASSERT_TRUE(rig.started);
            // Generous: a 10 MB line before the answer takes seconds to wade through
            // under the sanitizers on a busy machine.
            ASSERT_TRUE(rig.runUntil([&] { return rig.ready(); }, 20s)) << "handshake";
            rig.server->editDevice([](sim::SimDevice& d) {
                d.settings().scripts[0] = {"3 1.2.3.4 12 34 255 1", "7 1.2.3.4 12 34 5", "14 1.2.3.4 12 34 0"};
            });
            if (fault.silentAfterHandshake)
                rig.server->setSilent(true);
            rig.start(op);
            ASSERT_TRUE(rig.finish()) << "the transfer ends";
            ExpectCleanEnd(rig, op);
            EXPECT_TRUE(rig.core.state.connected.load());
            // Every run ends ready, a chip block the device never ends too: the read
            // that asked for it gives up on its end line when it shows the record.
            EXPECT_EQ(rig.core.state.connectionState.load(), ConnectionState::DeviceReady);
            if (!::testing::Test::HasFailure())
                ++survived;
        }
    }
    std::cout << "[          ] " << survived << " fault runs survived\n";
}

// The cable pulled in the middle of each transfer, then plugged in again: the link is
// lost once, the transfer ends, the tool connects again by itself, and the device
// that comes back is sent nothing but the handshake.
TEST(FaultMatrix, CablePulledDuringEveryTransferAndPluggedInAgain) {
    for (const Operation op : kOperations) {
        SCOPED_TRACE(std::string("cable pulled during the ") + Name(op));
        TempDir dir;
        sim::SimOptions options = Unpaced(dir / "vantor");
        // The handshake (keep-alive and chip block), then the operation's first commands.
        options.hangupAfter = op == Operation::ScriptRead ? 4 : 5;
        Rig rig(options, dir.path());
        ASSERT_TRUE(rig.started);
        ASSERT_TRUE(rig.runUntil([&] { return rig.ready(); }, 5s)) << "handshake";
        rig.start(op);
        ASSERT_TRUE(rig.runUntil([&] { return rig.server->hungUp() && !rig.core.state.connected.load(); }, 5s));
        ASSERT_TRUE(rig.finish());
        const std::vector<std::string> messages = rig.dialogs.messageTexts();
        EXPECT_EQ(std::count(messages.begin(), messages.end(), "Connection to the device lost!"), 1);

        options.hangupAfter = 0;
        rig.plugIn(options);
        ASSERT_TRUE(rig.started);
        ASSERT_TRUE(rig.runUntil([&] { return rig.ready(); }, 5s)) << "connected again";
        rig.runUntil([] { return false; }, 600ms); // anything that would follow, would follow now
        ASSERT_TRUE(rig.finish());
        ExpectCleanEnd(rig, op);
        const auto resent = rig.server->received();
        EXPECT_TRUE(std::all_of(resent.begin(), resent.end(), [](const std::string& l) {
            return l == "/ss/check" || l == "/ss/chip";
        })) << "the device that came back got only the handshake";
        EXPECT_EQ(rig.steps.statusTexts().back(), "Device in servicemode!");
    }
}

// A replug while the "lost" box is still open: passes go on under the box, the device
// that comes back gets one handshake and one read, and until it answers the status
// line does not claim it is there.
TEST(FaultMatrix, ReplugWhileTheLostBoxIsOpenConnectsOnceAndReadsOnce) {
    TempDir dir;
    sim::SimOptions options = Unpaced(dir / "vantor");
    options.hangupAfter = 3; // the handshake (keep-alive and chip block) and one command
    Rig rig(options, dir.path());
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.runUntil([&] { return rig.ready(); }, 5s));
    ProgramSettings settings = rig.core.settings.get();
    settings.directrefresh = 1;
    rig.core.settings.set(settings);
    rig.core.hooks.onAutomaticRead = [&rig] { StartAutomaticConfigRead(rig.core.ctx, rig.configView); };

    std::string statusWhileAway;
    bool backWhileShown = false;
    rig.dialogs.whileShown = [&](const std::string& text) {
        if (text != "Connection to the device lost!")
            return;
        statusWhileAway = rig.steps.statusTexts().back();
        options.hangupAfter = 0;
        rig.plugIn(options);
        backWhileShown = rig.runUntil([&] { return rig.ready(); }, 5s);
    };
    SendCommand(rig.core.ctx, "TEMP");
    ASSERT_TRUE(rig.runUntil([&] { return rig.server->hungUp() || rig.unplugged.size() == 1; }, 5s));
    ASSERT_TRUE(rig.runUntil([&] { return rig.ready() && !rig.dialogs.messages.empty(); }, 5s));
    EXPECT_TRUE(backWhileShown) << "connected again while the box was open";
    EXPECT_EQ(statusWhileAway, "Connection to the device lost!");
    rig.runUntil([] { return false; }, 1500ms); // keep-alives and reads that would follow
    ASSERT_TRUE(rig.finish());
    const auto received = rig.server->received();
    EXPECT_EQ(std::count(received.begin(), received.end(), "/ss/check"), 1);
    EXPECT_EQ(std::count(received.begin(), received.end(), "IP"), 1) << "one automatic read";
    EXPECT_EQ(rig.core.hooks.automaticReads.load(), 1);
    EXPECT_EQ(rig.dialogs.messageTexts(), std::vector<std::string>{"Connection to the device lost!"});
}

} // namespace

// A device that comes back is read by itself only when that replaces nothing the
// person has not written: what was read or written since may go, what was typed after
// (or loaded, or typed with nothing read yet) stays, and the status line says F5 reads.
TEST(FaultMatrix, ReplugReadsTheDeviceOnlyOverFieldsItAlreadyHolds) {
    const WindowConfig typed{
        Ipv4Value("172.16.5.9"), Ipv4Value("255.255.0.0"), Ipv4Value("10.0.0.99"), "502", false, 17, false};
    struct Case {
        const char* name;
        bool readFirst;
        bool type;
        bool writeTyped;
        bool readsAgain;
    };
    const Case cases[] = {
        {"read, nothing typed", true, false, false, true},
        {"read, then typed", true, true, false, false},
        {"read, typed and written", true, true, true, true},
        {"typed, nothing read yet", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const sim::SimOptions options = Unpaced(dir / "vantor");
        Rig rig(options, dir.path());
        ASSERT_TRUE(rig.started);
        ASSERT_TRUE(rig.runUntil([&] { return rig.ready(); }, 5s));
        ProgramSettings settings = rig.core.settings.get();
        settings.directrefresh = 1;
        rig.core.settings.set(settings);
        rig.core.hooks.onAutomaticRead = [&rig] { StartAutomaticConfigRead(rig.core.ctx, rig.configView); };
        rig.core.hooks.unwrittenChanges = [&rig] { return HoldsUnwrittenChanges(rig.configView); };

        if (c.readFirst) {
            rig.configView.window = {Ipv4Value("192.168.1.60"),
                                     Ipv4Value("255.255.255.0"),
                                     Ipv4Value("192.168.1.61"),
                                     "1234",
                                     true,
                                     1,
                                     false};
            ReadConfigFromDevice(rig.core.ctx, rig.configView, true);
            ASSERT_TRUE(rig.finish());
        }
        if (c.type)
            rig.configView.window = typed;
        if (c.writeTyped) {
            WriteConfigToDevice(rig.core.ctx, rig.configView);
            ASSERT_TRUE(rig.finish());
            ASSERT_EQ(rig.steps.statusTexts().back(), "Save Config to Device...finsh!");
        }
        const int shownBefore = rig.configView.shown().calls;

        rig.server->stop();
        ASSERT_TRUE(rig.runUntil([&] { return !rig.core.state.connected.load(); }, 5s));
        rig.plugIn(options);
        ASSERT_TRUE(rig.runUntil([&] { return rig.ready(); }, 5s));
        ASSERT_TRUE(rig.finish());

        const auto received = rig.server->received();
        EXPECT_EQ(std::count(received.begin(), received.end(), "IP"), c.readsAgain ? 1 : 0);
        if (c.readsAgain) {
            EXPECT_EQ(rig.steps.statusTexts().back(), "Refresh...finsh!");
        } else {
            EXPECT_EQ(rig.steps.statusTexts().back(), kDeviceBackUnwritten);
            EXPECT_EQ(rig.configView.shown().calls, shownBefore) << "the fields keep what was typed";
            EXPECT_TRUE(HoldsUnwrittenChanges(rig.configView));
        }
    }
}
