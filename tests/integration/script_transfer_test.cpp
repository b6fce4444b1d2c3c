// Script write, read and delete through the real serial layer and main loop against
// the simulator: the worker runs on its own thread while the test drives the passes.

#include "FakeConfigView.h"
#include "RecordingSteps.h"
#include "TempDir.h"

#include "SimServer.h"
#include "TestApp.h"
#include "app/MainLoop.h"
#include "app/Session.h"
#include "config/ConfigTransfer.h"
#include "link/Protocol.h"
#include "script/ScriptFile.h"
#include "script/ScriptTransfer.h"
#include "script/StepCommands.h"
#include "script/StepRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr uint32_t k10_0_0_7 = 10u | 7u << 24;

// A write first asks for the ten positions of its slot, to keep what the slot holds;
// the simulator counts those questions among the step commands.
constexpr long kSlotReadBeforeWrite = 10;

struct ScriptLink {
    explicit ScriptLink(sim::SimOptions options = {}, std::string folder = "/nonexistent")
        : server(Unpaced(std::move(options))), core{dialogs, std::move(folder)} {
        started = server.start();
        core.views.setMain(&steps);
        core.views.setProgress(&progress);
        SerialParams params;
        params.port = server.portPath();
        ConnectDevice(core.ctx, params);
        // The handshake ends once it has read who the device is.
        runUntil(
            [&] {
                return core.state.connectionState.load() == ConnectionState::DeviceReady &&
                       core.state.identity().has_value();
            },
            4s);
    }
    ~ScriptLink() {
        // A worker still running would reach the parts below after they are gone.
        runUntil([&] { return core.workers.running() == 0; }, 3s);
    }
    static sim::SimOptions Unpaced(sim::SimOptions options) {
        options.baud = 0;
        return options;
    }

    // Main-loop passes until `done` holds or `limit` has passed; `each` after every pass.
    bool runUntil(
        const std::function<bool()>& done, std::chrono::milliseconds limit, const std::function<void()>& each = [] {}) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < until) {
            loop.runPass();
            each();
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }
    // Runs the loop until every worker has ended.
    bool finish(const std::function<void()>& each = [] {}) {
        const bool ended = runUntil([&] { return core.workers.running() == 0; }, 5s, each);
        for (int i = 0; i < 5; ++i)
            loop.runPass();
        return ended;
    }
    void write(
        const std::vector<std::string>& rows, int slot, const std::function<void()>& each = [] {}) {
        steps.steps = rows;
        steps.scriptNumber = slot;
        ConfirmScriptWrite(core.ctx, steps);
        ASSERT_TRUE(finish(each));
    }
    void read(
        int slot, const std::function<void()>& each = [] {}) {
        steps.scriptNumber = slot;
        ConfirmScriptRead(core.ctx, steps);
        ASSERT_TRUE(finish(each));
    }
    std::vector<std::string> sent(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const std::string& line : server.received())
            if (line.starts_with(prefix))
                lines.push_back(line);
        return lines;
    }
    bool sentAny(const std::string& prefix) const { return !sent(prefix).empty(); }
    // The lines a write of `slot` sent itself with `prefix`: those before a second clear
    // of the slot, which begins putting it back after an abort.
    std::vector<std::string> sentByTheWrite(const std::string& prefix, int slot) const {
        std::vector<std::string> lines;
        int clears = 0;
        for (const std::string& line : server.received()) {
            if (line == "VNSCR/D " + std::to_string(slot) && ++clears == 2)
                break;
            if (line.starts_with(prefix))
                lines.push_back(line);
        }
        return lines;
    }
    std::string lastStatus() {
        auto texts = steps.statusTexts();
        return texts.empty() ? "" : texts.back();
    }
    bool saidFinished() {
        auto texts = steps.statusTexts();
        return std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.ends_with("finsh!"); });
    }

    sim::SimServer server;
    bool started = false;
    RecordingDialogs dialogs;
    RecordingSteps steps;
    RecordingProgress progress;
    TestApp core{dialogs, "/nonexistent"};
    MainLoop loop{core.ctx};
};

std::string EditorStep(int64_t kind, uint32_t address, int64_t parameter) {
    return StepFromEditor(kind, address, parameter).text;
}

TEST(ScriptTransfer, WrittenSlotReadsBackAsTheSameRows) {
    ScriptLink link;
    ASSERT_TRUE(link.started);
    const std::vector<std::string> script = {
        EditorStep(2, kAll, -1),     EditorStep(3, kAll, 12), EditorStep(4, k10_0_0_7, 2),
        EditorStep(1, k10_0_0_7, 8), EditorStep(7, kAll, -1), EditorStep(5, k10_0_0_7, -1),
    };
    link.write(script, 3);
    EXPECT_EQ(link.lastStatus(), "Write Script...finsh!");
    EXPECT_TRUE(link.dialogs.messages.empty()) << link.dialogs.messageTexts().front();
    EXPECT_EQ(link.core.state.connectionState.load(), ConnectionState::DeviceReady);
    EXPECT_FALSE(link.progress.isOpen());
    EXPECT_EQ(link.sent("VNSCR/D"), std::vector<std::string>{"VNSCR/D 3"});
    EXPECT_EQ(link.sent("VNSCR/W").front(), "VNSCR/W 3 1 3 255.255.255.255 12 34 255 1");
    EXPECT_EQ(link.server.device().settings().scripts[2][5], "3 10.0.0.7 12 34 255 0");

    ClearScript(link.steps);
    EXPECT_EQ(link.steps.rows(), std::vector<std::string>{""});
    link.read(3);
    EXPECT_EQ(link.steps.rows(), script);
    EXPECT_EQ(link.lastStatus(), "Read Script...finsh!");
    EXPECT_EQ(link.sent("VNSCR/V").size(), 2 * 10u) << "all ten positions are asked for, by the write and the read";
    EXPECT_EQ(link.core.state.connectionState.load(), ConnectionState::DeviceReady);
}

TEST(ScriptTransfer, EmptyRowsKeepTheirStepNumbersAndAreNotSent) {
    ScriptLink link;
    ASSERT_TRUE(link.started);
    link.write({"192.168.1.20#mute#all", "", "192.168.1.20#remote#on"}, 2);
    EXPECT_EQ(link.sent("VNSCR/W"), (std::vector<std::string>{"VNSCR/W 2 1 3 192.168.1.20 12 34 255 1",
                                                              "VNSCR/W 2 3 14 192.168.1.20 12 34 0"}));
    EXPECT_EQ(link.lastStatus(), "Write Script...finsh!");

    link.read(2);
    EXPECT_EQ(link.steps.rows(), (std::vector<std::string>{"192.168.1.20#mute#all", "192.168.1.20#remote#on"}));
}

TEST(ScriptTransfer, MalformedRowIsReportedAndSkippedTheRestIsWritten) {
    ScriptLink link;
    ASSERT_TRUE(link.started);
    link.write({"192.168.1.20#mute", "192.168.1.20#presetload#4"}, 1);
    EXPECT_EQ(link.dialogs.messageTexts(), std::vector<std::string>{"Error in script!"});
    EXPECT_EQ(link.sent("VNSCR/W"), std::vector<std::string>{"VNSCR/W 1 2 7 192.168.1.20 12 34 4"});
    EXPECT_EQ(link.lastStatus(), "Write Script...finsh!");

    // A step without an action word goes out as "0", as the codec gives it.
    link.write({"192.168.1.20##x"}, 4);
    EXPECT_EQ(link.sent("VNSCR/W 4"), std::vector<std::string>{"VNSCR/W 4 1 0"});
}

// A step the device refuses or never answers ends the write as failed; the steps
// before it stay on the device. The last step's answer counts like every other.
TEST(ScriptTransfer, RefusedOrUnansweredStepEndsTheWriteAsFailed) {
    struct Case {
        const char* name;
        bool refuse;
        long silentStep; // among the steps written
        std::vector<std::string> reports;
        std::size_t stepsStored;
    };
    const Case cases[] = {
        {"refused", true, 0, {"Device said ERROR!", "Write Script did not finish: slot 5 is now empty."}, 0},
        {"first step unanswered",
         false,
         1,
         {"Timeout!\nWrite Script did not finish: slot 5 is now empty (step 1 may be stored too: its answer did "
          "not come)."},
         1},
        {"last step unanswered",
         false,
         3,
         {"Timeout!\nWrite Script did not finish: slot 5 now holds steps 1 to 2 of 3 (step 3 may be stored too: its "
          "answer did not come)."},
         3},
    };
    for (const Case& c : cases) {
        sim::SimOptions options;
        options.device.refuseStep = c.refuse;
        options.device.silentStep = c.silentStep == 0 ? 0 : kSlotReadBeforeWrite + c.silentStep;
        ScriptLink link(options);
        ASSERT_TRUE(link.started) << c.name;
        link.write({"1.2.3.4#mute#all", "1.2.3.4#remote#on", "1.2.3.4#presetload#9"}, 5);
        EXPECT_EQ(link.dialogs.messageTexts(), c.reports) << c.name;
        EXPECT_EQ(link.lastStatus(), "Write Script...failed!") << c.name;
        EXPECT_FALSE(link.saidFinished()) << c.name;
        EXPECT_FALSE(link.progress.isOpen()) << c.name;
        EXPECT_EQ(link.core.state.connectionState.load(), ConnectionState::DeviceReady) << c.name;
        const auto slot = link.server.device().settings().scripts[4]; // a copy of the device's slot
        EXPECT_EQ(static_cast<std::size_t>(
                      std::count_if(slot.begin(), slot.end(), [](const std::string& s) { return !s.empty(); })),
                  c.stepsStored)
            << c.name;
        if (!c.refuse) {
            EXPECT_EQ(link.sent("VNSCR/W").size(), static_cast<std::size_t>(c.silentStep))
                << c.name << ": nothing after the silent step";
        }
    }
}

// A write that does not finish says what the slot holds now, and names the file that
// keeps what the slot held before: the steps read from it before it was cleared.
TEST(ScriptTransfer, UnfinishedWriteSaysWhatTheSlotHoldsAndKeepsTheOldSteps) {
    enum class Stop { Timeout, Refusal, HangUp, Abort };
    struct Case {
        const char* name;
        Stop stop;
        std::string before; // messages before the one about the slot
        std::string slotHolds;
    };
    const std::string unsure =
        "slot 2 now holds steps 1 to 2 of 3 (step 3 may be stored too: its answer did not come).";
    const Case cases[] = {
        {"timeout", Stop::Timeout, "", "Timeout!\nWrite Script did not finish: " + unsure},
        {"refusal", Stop::Refusal, "Device said ERROR!",
         "Write Script did not finish: slot 2 now holds steps 1 to 2 of 3."},
        {"hang-up", Stop::HangUp, "Connection to the device lost!", "Write Script did not finish: " + unsure},
        // Stopped by the person, the slot is put back and read back.
        {"abort", Stop::Abort, "",
         "Write Script...aborted!\nScript slot 2 holds again what it held before the write (put back and read "
         "back)."},
    };
    const std::array<std::string, sim::kScriptSteps> held = {"3 1.2.3.4 12 34 255 1", "", "7 1.2.3.4 12 34 5"};
    for (const Case& c : cases) {
        TempDir work;
        sim::SimOptions options;
        if (c.stop == Stop::Refusal)
            options.device.refuseStepNumber = 3;
        else
            options.device.silentStep = kSlotReadBeforeWrite + 3;
        ScriptLink link(options, work.path());
        ASSERT_TRUE(link.started) << c.name;
        link.server.editDevice([&](sim::SimDevice& d) { d.settings().scripts[1] = held; });
        bool stopped = false;
        link.write({"5.6.7.8#mute#all", "5.6.7.8#remote#on", "5.6.7.8#presetload#9"}, 2, [&] {
            if (stopped || !link.sentAny("VNSCR/W 2 3"))
                return;
            stopped = true;
            if (c.stop == Stop::HangUp)
                link.server.stop();
            if (c.stop == Stop::Abort) {
                link.progress.close();
                ++link.core.state.transferAborts;
            }
        });
        ASSERT_TRUE(stopped) << c.name;
        EXPECT_EQ(
            link.sentByTheWrite("VNSCR/V", 2),
            (std::vector<std::string>{"VNSCR/V 2 1", "VNSCR/V 2 2", "VNSCR/V 2 3", "VNSCR/V 2 4", "VNSCR/V 2 5",
                                      "VNSCR/V 2 6", "VNSCR/V 2 7", "VNSCR/V 2 8", "VNSCR/V 2 9", "VNSCR/V 2 10"}))
            << c.name << ": the slot is read before it is cleared";

        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(work / "backups"))
            kept.push_back(entry.path().string());
        ASSERT_EQ(kept.size(), 1u) << c.name;
        const std::string name = std::filesystem::path(kept[0]).filename().string();
        // Named after the device the handshake read.
        EXPECT_TRUE(name.starts_with("00012345_slot2_") && name.ends_with(".vntscr")) << name;
        const ScriptLoad backup = LoadScriptFile(kept[0]);
        ASSERT_EQ(backup.status, ScriptLoad::Status::Ok) << c.name;
        // The empty position stays, so the file written back puts the step after it in place.
        EXPECT_EQ(backup.rows, (std::vector<std::string>{"1.2.3.4#mute#all", "", "1.2.3.4#presetload#5"})) << c.name;

        std::vector<std::string> expected;
        if (!c.before.empty())
            expected.push_back(c.before);
        expected.push_back(c.slotHolds + "\nWhat the slot held before the write is kept in " + kept[0]);
        EXPECT_EQ(link.dialogs.messageTexts(), expected) << c.name;
        EXPECT_EQ(link.lastStatus(), c.stop == Stop::Abort ? "Write Script...aborted!" : "Write Script...failed!")
            << c.name;
        if (c.stop == Stop::Abort) {
            EXPECT_EQ(link.server.device().settings().scripts[1], held) << c.name;
            EXPECT_EQ(link.sent("VNSCR/V").size(), 20u) << c.name << ": read before and read back";
        } else if (c.stop != Stop::HangUp) {
            EXPECT_EQ(link.server.device().settings().scripts[1][1], "14 5.6.7.8 12 34 0") << c.name;
        }
    }
}

// A write that finishes names the backup in the log only: the status line keeps its
// text, and no box is shown.
TEST(ScriptTransfer, FinishedWriteKeepsTheOldStepsAndSaysSoInTheLogOnly) {
    TempDir work;
    ScriptLink link({}, work.path());
    ASSERT_TRUE(link.started);
    link.core.state.logging = true;
    link.server.editDevice([](sim::SimDevice& d) { d.settings().scripts[3][0] = "7 1.2.3.4 12 34 5"; });
    link.write({"5.6.7.8#remote#on"}, 4);
    EXPECT_EQ(link.lastStatus(), "Write Script...finsh!");
    EXPECT_TRUE(link.dialogs.messages.empty()) << link.dialogs.messageTexts().front();
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(work / "backups"))
        kept.push_back(entry.path().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(LoadScriptFile(kept[0]).rows, std::vector<std::string>{"1.2.3.4#presetload#5"});
    link.core.log.flush();
    EXPECT_NE(ReadFile(link.core.log.path()).find("Backup of script slot 4: " + kept[0]), std::string::npos);
    EXPECT_EQ(link.server.device().settings().scripts[3][0], "14 5.6.7.8 12 34 0");
}

TEST(ScriptTransfer, UnansweredReadEndsAsFailedKeepingTheRowsRead) {
    sim::SimOptions options;
    options.device.silentStep = 3;
    ScriptLink link(options);
    ASSERT_TRUE(link.started);
    link.server.editDevice([](sim::SimDevice& d) {
        d.settings().scripts[0] = {"3 1.2.3.4 12 34 255 1", "7 1.2.3.4 12 34 5", "14 1.2.3.4 12 34 0"};
    });
    link.read(1);
    EXPECT_EQ(link.steps.rows(), (std::vector<std::string>{"1.2.3.4#mute#all", "1.2.3.4#presetload#5"}));
    EXPECT_EQ(link.dialogs.messageTexts(), std::vector<std::string>{"Timeout!"});
    EXPECT_EQ(link.lastStatus(), "Read Script...failed!");
    EXPECT_EQ(link.core.state.connectionState.load(), ConnectionState::DeviceReady);
}

TEST(ScriptTransfer, ChangingTheSlotDuringAReadEndsItWithATimeout) {
    ScriptLink link;
    ASSERT_TRUE(link.started);
    link.server.editDevice([](sim::SimDevice& d) {
        d.settings().scripts[0] = {"3 1.2.3.4 12 34 255 1", "7 1.2.3.4 12 34 5", "14 1.2.3.4 12 34 0"};
    });
    link.read(1, [&] {
        if (link.steps.rows().size() == 1)
            link.steps.scriptNumber = 4; // the user picks another slot after the first row
    });
    EXPECT_EQ(link.steps.rows(), std::vector<std::string>{"1.2.3.4#mute#all"});
    EXPECT_EQ(link.dialogs.messageTexts(), std::vector<std::string>{"Timeout!"});
    EXPECT_EQ(link.lastStatus(), "Read Script...failed!");
    EXPECT_EQ(link.sent("VNSCR/V").size(), 2u);
}

// The cable pulled while a step is outstanding: the link is lost once, the transfer
// ends as failed, and the state stays "not connected" instead of the state saved at
// the start. The loss is on the status line before the worker can see the link gone,
// so the transfer's own end is the last word whatever the threads' timing.
TEST(ScriptTransfer, CablePulledDuringATransferLeavesTheLinkClosed) {
    for (const bool writing : {true, false}) {
        std::atomic<int> lossSaidWhileOpen{-1}; // outlives the link and its workers
        ScriptLink link;
        ASSERT_TRUE(link.started);
        link.steps.onStatus = [&](const std::string& text) {
            if (text == "Connection to the device lost!")
                lossSaidWhileOpen = link.core.state.connected.load();
        };
        const auto pull = [&] {
            if (link.sentAny(writing ? "VNSCR/W 1 2" : "VNSCR/V 1 2"))
                link.server.stop();
        };
        if (writing)
            link.write({"1.2.3.4#mute#all", "1.2.3.4#remote#on", "1.2.3.4#presetload#9", "1.2.3.4#remote#off"}, 1,
                       pull);
        else
            link.read(1, pull);
        const char* what = writing ? "write" : "read";
        EXPECT_FALSE(link.core.state.connected.load()) << what;
        EXPECT_EQ(link.core.state.connectionState.load(), ConnectionState::NotConnected) << what;
        const std::vector<std::string> messages = link.dialogs.messageTexts();
        ASSERT_FALSE(messages.empty()) << what;
        EXPECT_EQ(messages[0], "Connection to the device lost!") << what;
        if (writing) {
            // The cable goes while step 2 is out or just answered.
            ASSERT_EQ(messages.size(), 2u);
            EXPECT_TRUE(messages[1].starts_with("Write Script did not finish: slot 1 now holds steps 1 to "))
                << messages[1];
            EXPECT_NE(messages[1].find(" of 4"), std::string::npos) << messages[1];
        } else {
            EXPECT_EQ(messages.size(), 1u) << what;
        }
        EXPECT_EQ(lossSaidWhileOpen.load(), 1) << what;
        EXPECT_EQ(link.lastStatus(), writing ? "Write Script...failed!" : "Read Script...failed!");
        EXPECT_FALSE(link.saidFinished()) << what;
    }
}

// "Abort" stops the worker before its next step: what went over stays, the state
// is put back and the status says so.
TEST(ScriptTransfer, AbortStopsBeforeTheNextStep) {
    for (const bool writing : {true, false}) {
        ScriptLink link;
        ASSERT_TRUE(link.started);
        link.server.editDevice([](sim::SimDevice& d) {
            d.settings().scripts[1] = {"3 1.2.3.4 12 34 255 1", "7 1.2.3.4 12 34 5", "14 1.2.3.4 12 34 0"};
        });
        bool aborted = false;
        const auto abort = [&] {
            if (!aborted && link.sentAny(writing ? "VNSCR/W 2 1" : "VNSCR/V 2 1")) {
                aborted = true;
                link.progress.close(); // what the window does when its button is pressed
                ++link.core.state.transferAborts;
            }
        };
        if (writing)
            link.write({"1.2.3.4#mute#all", "1.2.3.4#remote#on", "1.2.3.4#presetload#9"}, 2, abort);
        else
            link.read(2, abort);
        const char* what = writing ? "write" : "read";
        EXPECT_EQ((writing ? link.sentByTheWrite("VNSCR/W", 2) : link.sent("VNSCR/V")).size(), 1u) << what;
        EXPECT_EQ(link.lastStatus(), writing ? "Write Script...aborted!" : "Read Script...aborted!");
        EXPECT_EQ(link.core.state.connectionState.load(), ConnectionState::DeviceReady) << what;
        if (writing) {
            // Step 1 went out; the slot is put back as it was.
            ASSERT_EQ(link.dialogs.messages.size(), 1u);
            EXPECT_TRUE(link.dialogs.messageTexts()[0].starts_with(
                "Write Script...aborted!\nScript slot 2 holds again what it held before the write"))
                << link.dialogs.messageTexts()[0];
            EXPECT_EQ(link.server.device().settings().scripts[1][0], "3 1.2.3.4 12 34 255 1");
            EXPECT_EQ(link.server.device().settings().scripts[1][2], "14 1.2.3.4 12 34 0");
        } else {
            EXPECT_TRUE(link.dialogs.messages.empty()) << what;
            EXPECT_EQ(link.steps.rows(), std::vector<std::string>{"1.2.3.4#mute#all"});
        }
    }
}

// "Abort" pressed while the device is silent, which is when a person presses it: the
// wait ends at once, nothing reports a timeout, and no close request is left behind
// for a window opened after it.
TEST(ScriptTransfer, AbortDuringAnUnansweredStepEndsTheWaitAtOnce) {
    for (const bool writing : {true, false}) {
        const char* what = writing ? "write" : "read";
        sim::SimOptions options;
        options.device.silentStep = writing ? kSlotReadBeforeWrite + 3 : 3;
        ScriptLink link(options);
        ASSERT_TRUE(link.started);
        link.server.editDevice([](sim::SimDevice& d) {
            d.settings().scripts[1] = {"3 1.2.3.4 12 34 255 1", "7 1.2.3.4 12 34 5", "14 1.2.3.4 12 34 0"};
        });
        std::chrono::steady_clock::time_point abortedAt{}, waitEndedAt{};
        const auto abort = [&] {
            // A write's wait ends with the clear that begins putting the slot back.
            if (abortedAt != std::chrono::steady_clock::time_point{} &&
                waitEndedAt == std::chrono::steady_clock::time_point{} && link.sent("VNSCR/D 2").size() == 2)
                waitEndedAt = std::chrono::steady_clock::now();
            if (abortedAt == std::chrono::steady_clock::time_point{} &&
                link.sentAny(writing ? "VNSCR/W 2 3" : "VNSCR/V 2 3")) {
                std::this_thread::sleep_for(30ms); // well into the wait
                abortedAt = std::chrono::steady_clock::now();
                link.progress.close();
                ++link.core.state.transferAborts;
            }
        };
        if (writing)
            link.write({"1.2.3.4#mute#all", "1.2.3.4#remote#on", "1.2.3.4#presetload#9", "1.2.3.4#remote#off"}, 2,
                       abort);
        else
            link.read(2, abort);
        // The worker has ended, its status said, by the time the helper returns; a
        // write's wait ended when it began putting the slot back.
        const auto ended = (writing ? waitEndedAt : std::chrono::steady_clock::now()) - abortedAt;
        if (writing) {
            EXPECT_NE(waitEndedAt, std::chrono::steady_clock::time_point{}) << "the slot was not put back";
        }
        EXPECT_EQ(link.lastStatus(), writing ? "Write Script...aborted!" : "Read Script...aborted!");
        EXPECT_LT(ended, 100ms) << what;
        std::cout << "[          ] " << what << " ended "
                  << std::chrono::duration_cast<std::chrono::microseconds>(ended).count() << " us after Abort\n";
        if (writing)
            EXPECT_EQ(link.dialogs.messageTexts().size(), 1u);
        else
            EXPECT_TRUE(link.dialogs.messages.empty()) << what << ": " << link.dialogs.messageTexts().front();
        EXPECT_EQ(link.core.state.progressClose.load(), ProgressClose::None) << what;
        EXPECT_EQ(link.progress.closes, 1) << what << ": only the user's close";
        EXPECT_EQ(link.core.state.connectionState.load(), ConnectionState::DeviceReady) << what;
    }
}

// One transfer holds the link at a time: while a write waits for a silent step, a
// script read, a configuration read or a delete is refused. After "Abort" a read
// started at once works, and the device-ready state is back for the ordinary replies.
TEST(ScriptTransfer, OneTransferAtATimeAndAReadRightAfterAbortWorks) {
    sim::SimOptions options;
    options.device.silentStep = kSlotReadBeforeWrite + 3;
    ScriptLink link(options);
    ASSERT_TRUE(link.started);
    RecordingConfigView config;
    bool tried = false;
    link.write({"1.2.3.4#mute#all", "1.2.3.4#remote#on", "1.2.3.4#presetload#9", "1.2.3.4#remote#off"}, 2, [&] {
        if (!tried && link.sentAny("VNSCR/W 2 3")) {
            tried = true;
            ConfirmScriptRead(link.core.ctx, link.steps);
            ReadConfigFromDevice(link.core.ctx, config, false);
            RequestScriptDelete(link.core.ctx);
            link.progress.close();
            ++link.core.state.transferAborts;
        }
    });
    ASSERT_TRUE(tried);
    EXPECT_EQ(link.lastStatus(), "Write Script...aborted!");
    link.read(2);
    const std::string busy = "Please wait: another transfer with the device is still running!";
    EXPECT_EQ(
        link.dialogs.messageTexts(),
        (std::vector<std::string>{busy, busy, busy,
                                  "Write Script...aborted!\nScript slot 2 holds again what it held before the write "
                                  "(put back and read back)."}));
    EXPECT_EQ(link.dialogs.questions.size(), 2u) << "the write's and the read's question only";
    EXPECT_EQ(link.steps.rows(), std::vector<std::string>{}) << "the slot, empty before the write, is empty again";
    EXPECT_EQ(link.lastStatus(), "Read Script...finsh!");
    EXPECT_EQ(link.core.state.connectionState.load(), ConnectionState::DeviceReady);
    EXPECT_FALSE(link.core.state.linkHeld.load());
}

TEST(ScriptTransfer, RefusalsBeforeAnythingIsSent) {
    ScriptLink link;
    ASSERT_TRUE(link.started);
    link.dialogs.answer = Answer::No;
    ConfirmScriptWrite(link.core.ctx, link.steps);
    ConfirmScriptRead(link.core.ctx, link.steps);
    EXPECT_EQ(link.steps.rows(), std::vector<std::string>{""}) << "declined read keeps the list";
    EXPECT_EQ(link.core.workers.running(), 0);
    ASSERT_EQ(link.dialogs.questions.size(), 2u);
    EXPECT_EQ(link.dialogs.questions[0].icon, Icon::Warning);
    EXPECT_EQ(link.dialogs.questions[1].icon, Icon::Information);

    link.dialogs.answer = Answer::Yes;
    link.write({}, 1);
    EXPECT_EQ(link.dialogs.messageTexts(), std::vector<std::string>{"Sorry! The script is emty"});
    EXPECT_FALSE(link.sentAny("VNSCR/"));

    Disconnect(link.core.ctx);
    link.dialogs.messages.clear();
    ConfirmScriptWrite(link.core.ctx, link.steps);
    ConfirmScriptRead(link.core.ctx, link.steps);
    EXPECT_EQ(link.dialogs.messageTexts(), (std::vector<std::string>{"Sorry, device not ready for transfair!",
                                                                     "Sorry, you are not connected to device!"}));
}

TEST(ScriptTransfer, DeleteFromDeviceClearsTheSlotAndEndsWhenTheDeviceAnswers) {
    ScriptLink link;
    ASSERT_TRUE(link.started);
    link.server.editDevice([](sim::SimDevice& d) { d.settings().scripts[3][0] = "7 1.2.3.4 12 34 5"; });
    link.steps.scriptNumber = 4;
    RequestScriptDelete(link.core.ctx);
    ASSERT_EQ(link.dialogs.questions.size(), 1u);
    EXPECT_EQ(link.dialogs.questions[0].text, "Delete Script 4 on your device. You are sure?");
    EXPECT_EQ(link.dialogs.questions[0].icon, Icon::None);
    EXPECT_EQ(link.core.state.connectionState.load(), ConnectionState::ScriptDeletePending);
    ASSERT_TRUE(
        link.runUntil([&] { return link.core.state.connectionState.load() == ConnectionState::DeviceReady; }, 2s));
    EXPECT_EQ(link.lastStatus(), "Device Script 4 is delete!");
    EXPECT_EQ(link.server.device().settings().scripts[3][0], "");
}

// A device that never answers the delete: after the bound of a step's wait the tool
// says so and is ready again, so F5 reads the device instead of showing zeros.
TEST(ScriptTransfer, UnansweredDeleteTimesOutAndTheNextReadWorks) {
    sim::SimOptions options;
    options.device.dropReplies = {"VNSCR/D"};
    ScriptLink link(options);
    ASSERT_TRUE(link.started);
    link.steps.scriptNumber = 2;
    const auto start = std::chrono::steady_clock::now();
    RequestScriptDelete(link.core.ctx);
    ASSERT_TRUE(link.finish());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, kStepPoll * kStepPolls);
    EXPECT_LT(waited, 2s);
    EXPECT_EQ(link.dialogs.messageTexts(), std::vector<std::string>{"Timeout!"});
    EXPECT_EQ(link.core.state.connectionState.load(), ConnectionState::DeviceReady);
    EXPECT_FALSE(link.core.state.linkHeld.load());

    RecordingConfigView config;
    ReadConfigFromDevice(link.core.ctx, config, false);
    ASSERT_TRUE(link.finish());
    EXPECT_EQ(config.shown().deviceIp, Ipv4Value("192.168.1.50"));
    EXPECT_EQ(config.shown().portText, "1234");
}

} // namespace

// The write question names the steps that change in a slot read, written or deleted in
// this connection, and says when that slot was not seen.
TEST(ScriptTransfer, WriteQuestionNamesTheStepsThatChange) {
    ScriptLink link;
    ASSERT_TRUE(link.started);
    const std::string documented = "Really programmed script to device? This can not be reversed. The script on the "
                                   "device will be overwritten!\n\n";
    const std::string mute = "192.168.1.20#mute#all", remote = "192.168.1.20#remote#on";
    link.server.editDevice([](sim::SimDevice& d) { d.settings().scripts[1][0] = "3 192.168.1.20 12 34 255 1"; });

    link.write({mute}, 2);
    EXPECT_EQ(link.dialogs.questions.front().text,
              documented + "The slot's present steps were not read (\"Read Script\" reads them).");

    link.read(2);
    link.dialogs.answer = Answer::No;
    link.steps.steps = {mute, "", remote};
    ConfirmScriptWrite(link.core.ctx, link.steps);
    EXPECT_EQ(link.dialogs.questions.back().text, documented + "Step 2: (empty) -> " + remote);

    link.steps.steps = {remote};
    ConfirmScriptWrite(link.core.ctx, link.steps);
    EXPECT_EQ(link.dialogs.questions.back().text, documented + "Step 1: " + mute + " -> " + remote);
    link.steps.steps = {mute};
    ConfirmScriptWrite(link.core.ctx, link.steps);
    EXPECT_EQ(link.dialogs.questions.back().text, documented + "The slot already holds these steps.");

    link.dialogs.answer = Answer::Yes;
    link.steps.scriptNumber = 2;
    RequestScriptDelete(link.core.ctx);
    ASSERT_TRUE(
        link.runUntil([&] { return link.core.state.connectionState.load() == ConnectionState::DeviceReady; }, 2s));
    ASSERT_TRUE(link.finish());
    link.dialogs.answer = Answer::No;
    ConfirmScriptWrite(link.core.ctx, link.steps);
    EXPECT_EQ(link.dialogs.questions.back().text, documented + "Step 1: (empty) -> " + mute);
    ASSERT_TRUE(link.finish());
    EXPECT_EQ(link.sent("VNSCR/W").size(), 1u) << "only the first write was answered Yes";
}
