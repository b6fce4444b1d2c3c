// The configuration transfers against the simulator, through the real serial layer
// and main loop: the test thread runs the passes while the workers send.

#include "FakeConfigView.h"
#include "FakeViews.h"
#include "TempDir.h"
#include "TestApp.h"

#include "SimServer.h"
#include "app/MainLoop.h"
#include "app/Session.h"
#include "config/ConfigFile.h"
#include "config/ConfigTransfer.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

// Runs ReadConfigFromDevice, WriteConfigToDevice and StartAutomaticConfigRead against a simulated
// device on a pty, with the main loop pumped on the test thread while worker threads talk to the
// port. ConfigLink builds the whole chain: the simulator, recording dialogs and views, the TestApp
// core and a MainLoop. It connects and waits for the handshake, and on destruction it waits for
// the workers. Each test starts a transfer, calls finish() so the workers end and the main loop
// handles their close request, then checks the recordings and what the server received. sent()
// strips the handshake lines from what the server received, and also every line up to sentMark,
// which readFirst() moves forward.
const std::vector<int> kReadProgress{2, 5, 10, 15, 20, 25, 30, 35, 40, 50, 65, 85, 100};
// The percentages a write reports, in order. It is compared as a whole list, so adding or removing
// a step in the write means changing this list too.
const std::vector<int> kWriteProgress{20, 30, 40, 50, 60, 75, 85, 100};
// What a write sends after its commands: the five fields read back.
const std::vector<std::string> kReadBack{"IP", "NET", "AMPIP", "AMPPORT", "AMPLOADING"};

// The tool's core on the simulator's port, handshake done.
struct ConfigLink {
    // Connects at 9600 baud whatever the simulator's own baud option is. After the handshake loop,
    // the caller must check ready(), because the loop also gives up silently after 4 s.
    explicit ConfigLink(sim::SimOptions options, bool automaticRead = false) : server(std::move(options)) {
        started = server.start();
        core.views.setMain(&mainView);
        core.views.setProgress(&progress);
        // The setting and the hook are put in place before ConnectDevice, so the handshake can
        // already start the automatic read. The hook holds this pointer, so it only works while
        // this ConfigLink lives.
        if (automaticRead) {
            ProgramSettings settings = core.settings.get();
            settings.directrefresh = 1;
            core.settings.set(settings);
            core.hooks.onAutomaticRead = [this] { StartAutomaticConfigRead(core.ctx, view); };
        }
        SerialParams params;
        params.port = server.portPath();
        params.baud = 9600;
        ConnectDevice(core.ctx, params);
        // The handshake ends once it has read who the device is.
        const auto until = std::chrono::steady_clock::now() + 4s;
        // Both conditions are needed: DeviceReady alone can come before the identity has been read
        // from the chip block.
        while ((core.state.connectionState.load() != ConnectionState::DeviceReady || !core.state.identity()) &&
               std::chrono::steady_clock::now() < until)
            pass();
    }
    // Gives the workers up to 5 s, pumping passes meanwhile, before any member is destroyed;
    // members then go in reverse order, so loop and core are gone before the recorders and the
    // server.
    ~ConfigLink() {
        // No worker may outlive the parts it reaches.
        finish(5s);
    }
    // One main-loop pass, then 1 ms of sleep so the polling loops that call this do not spin the
    // CPU.
    void pass() {
        loop.runPass();
        std::this_thread::sleep_for(1ms);
    }
    // Runs passes until every worker has ended, and one more for the close request.
    bool finish(std::chrono::milliseconds limit = 4s) {
        // The callback runs a pass while waiting, so the main loop keeps serving the workers; if
        // it didn't, a worker waiting on the loop would never end. Returns false if the limit
        // passes first.
        const bool ended = WaitForWorkers(core.workers, limit, [this] { loop.runPass(); });
        // The last worker's close request is only handled in a pass after it ends; without this
        // pass the progress window would still be open when the tests check isOpen().
        loop.runPass();
        return ended;
    }
    // started guards against a simulator that never came up, where the state checks alone could
    // read a stale value.
    bool ready() const {
        return started && core.state.connectionState.load() == ConnectionState::DeviceReady &&
               core.state.identity().has_value();
    }
    // What the transfers sent: the handshake's lines (the keep-alives and the question
    // for the chip block that names the device) left out.
    std::vector<std::string> sent() const {
        std::vector<std::string> lines = server.received();
        // Removes every keep-alive, wherever it falls among the transfer's lines.
        lines.erase(std::remove(lines.begin(), lines.end(), "/ss/check"), lines.end());
        // Removes only the first /ss/chip, the handshake's; each read ends with its own /ss/chip,
        // which stays. For example, handshake lines "/ss/check", "/ss/chip", then a read's 9 lines
        // give back exactly kReadCommands.
        if (const auto identity = std::find(lines.begin(), lines.end(), "/ss/chip"); identity != lines.end())
            lines.erase(identity);
        // std::min keeps the cut inside the vector: a mark past the end gives an empty list
        // instead of an out-of-range erase.
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(sentMark, lines.size())));
        return lines;
    }
    // Reads the device silently, as the handshake's read does, so that a write that
    // follows knows what it holds; what this read sent is left out of sent().
    bool readFirst() {
        // The third argument true is the silent form: it asks no question, so later question
        // counts do not include this read.
        ReadConfigFromDevice(core.ctx, view, true);
        const bool ended = finish();
        // sent() already skips the old mark, so adding its size makes the mark cumulative: 0 after
        // the handshake, 9 after one readFirst, 18 after a second one.
        sentMark += sent().size();
        return ended;
    }
    // The number of post-handshake lines that sent() hides; only readFirst() raises it.
    std::size_t sentMark = 0;

    sim::SimServer server;
    bool started = false;
    RecordingDialogs dialogs;
    RecordingMainView mainView;
    RecordingProgressSteps progress;
    RecordingConfigView view;
    // core is built from dialogs, and loop from core.ctx; declaration order is construction order,
    // so these two must stay after what they use.
    TestApp core{dialogs, "/nonexistent"};
    MainLoop loop{core.ctx};
};

// Only the baud is set; every other simulator option keeps its default. ConfigLink still opens the
// port at 9600.
sim::SimOptions AtBaud(int baud) {
    sim::SimOptions options;
    options.baud = baud;
    return options;
}

// One read's lines in order: an empty line, seven queries, then the chip block. That is nine
// lines, the 9 counted in later tests.
const std::vector<std::string> kReadCommands{"",           "IP",   "NET",          "AMPIP",   "AMPPORT",
                                             "AMPLOADING", "TEMP", "LOADTOPRESET", "/ss/chip"};

TEST(ConfigTransfer, ReadAtTheDefaultBaudShowsTheWholeDevice) {
    // 9600 baud: the chip block alone is about a quarter of a second on the wire.
    ConfigLink link(AtBaud(9600));
    ASSERT_TRUE(link.ready());
    // The interactive read with false: it asks first, which is the one question checked below.
    ReadConfigFromDevice(link.core.ctx, link.view, false);
    ASSERT_TRUE(link.finish());

    EXPECT_EQ(link.dialogs.questions.size(), 1u);
    EXPECT_EQ(link.dialogs.questions[0].text, "Really read config from device? This overwrite the current configure!");
    EXPECT_EQ(link.dialogs.questions[0].icon, Icon::Information);
    ASSERT_EQ(link.progress.opened().size(), 1u);
    EXPECT_EQ(link.progress.opened()[0].message, "Read from device...");
    EXPECT_FALSE(link.progress.opened()[0].buttonEnabled);
    EXPECT_EQ(link.progress.opened()[0].buttonText, "Abort");
    // The whole list of percentages is compared exactly, not only its last value.
    EXPECT_EQ(link.progress.percents(), kReadProgress);
    EXPECT_TRUE(link.progress.everyUpdateDisabledTheButton());
    EXPECT_FALSE(link.progress.isOpen()) << "the main loop closed the window at the end";
    // Handshake traffic is already removed by sent(), so only the read's own nine lines remain.
    EXPECT_EQ(link.sent(), kReadCommands);

    const auto shown = link.view.shown();
    EXPECT_EQ(shown.deviceIp, Ipv4Value("192.168.1.50"));
    EXPECT_EQ(shown.netmask, Ipv4Value("255.255.255.0"));
    EXPECT_EQ(shown.ampIp, Ipv4Value("192.168.1.60"));
    EXPECT_EQ(shown.portText, "1234");
    EXPECT_TRUE(shown.defaultPort);
    ASSERT_TRUE(shown.loading);
    EXPECT_EQ(shown.loading->action, LoadingModeAction::Select);
    EXPECT_EQ(shown.loading->position, 1);
    EXPECT_EQ(shown.temperature, "Board Temp: 41.5C");
    ASSERT_TRUE(shown.info);
    EXPECT_EQ(shown.info->serial, "Serial: 00012345");
    EXPECT_EQ(shown.info->firmware, "Firmware: V1.2");
    EXPECT_EQ(link.mainView.statusTexts().back(), "Refresh...finsh!");
    // After a read whose loading mode is Select, the scripting state is Off.
    EXPECT_EQ(link.core.state.scripting.load(), Scripting::Off);
    EXPECT_EQ(link.core.state.loadToPreset()[8], 9);
    EXPECT_TRUE(link.dialogs.messages.empty());
}

TEST(ConfigTransfer, WriteProgramsTheDeviceAndAReadBringsItBack) {
    // A fast link; the backup that the write keeps goes into the TempDir below.
    ConfigLink link(AtBaud(115200));
    ASSERT_TRUE(link.ready());
    TempDir work; // where the backup goes
    link.core.settings.folder = work.path();
    // Gives the write the device's current values, and hides this read's lines from the sent()
    // check below.
    ASSERT_TRUE(link.readFirst());
    // The window's seven fields: device IP, netmask, amp IP, port text, default-port box, list
    // code and scripting box, in the order the later cases name them.
    link.view.window = {
        Ipv4Value("10.0.0.7"), Ipv4Value("255.255.0.0"), Ipv4Value("10.0.0.99"), "502", false, 17, false};
    WriteConfigToDevice(link.core.ctx, link.view);
    ASSERT_TRUE(link.finish());

    ASSERT_EQ(link.dialogs.questions.size(), 1u);
    EXPECT_EQ(link.dialogs.questions[0].icon, Icon::Warning);
    ASSERT_EQ(link.progress.opened().size(), 1u);
    EXPECT_EQ(link.progress.opened()[0].message, "Save to device...");
    EXPECT_FALSE(link.progress.opened()[0].buttonEnabled);
    EXPECT_EQ(link.progress.percents(), kWriteProgress);
    EXPECT_FALSE(link.progress.isOpen());
    // The empty line, then the five set commands, then the five queries of the read-back. List
    // code 17 goes out as AMPLOADING 17.
    std::vector<std::string> sent{
        "", "IP 10.0.0.7", "NET 255.255.0.0", "AMPIP 10.0.0.99", "AMPPORT 502", "AMPLOADING 17"};
    sent.insert(sent.end(), kReadBack.begin(), kReadBack.end());
    EXPECT_EQ(link.sent(), sent);
    EXPECT_EQ(link.mainView.statusTexts().back(), "Save Config to Device...finsh!");
    EXPECT_TRUE(link.dialogs.messages.empty());

    // This read is not marked, so only the values it shows are checked, not what it sent.
    ReadConfigFromDevice(link.core.ctx, link.view, false);
    ASSERT_TRUE(link.finish());
    const auto shown = link.view.shown();
    EXPECT_EQ(shown.deviceIp, Ipv4Value("10.0.0.7"));
    EXPECT_EQ(shown.netmask, Ipv4Value("255.255.0.0"));
    EXPECT_EQ(shown.ampIp, Ipv4Value("10.0.0.99"));
    EXPECT_EQ(shown.portText, "502");
    EXPECT_FALSE(shown.defaultPort);
    // The position the read shows for the 17 that was written.
    EXPECT_EQ(shown.loading->position, 4);
    EXPECT_TRUE(link.dialogs.messages.empty());
}

// Each case gets a fresh link, so no scripting state or device value carries over from one case to
// the next.
TEST(ConfigTransfer, LoadingCommandFollowsListAndScripting) {
    struct Case {
        const char* name;
        int listCode;
        bool scriptingBox;
        // Set just before the write, so it affects only the command the write builds.
        Scripting flag; // when the write runs
        const char* sent;
        LoadingModeAction readBack;
    };
    const Case cases[] = {
        {"(0x00), scripting off", 0, false, Scripting::Off, "AMPLOADING 255", LoadingModeAction::Leave},
        {"scripting confirmed", 15, true, Scripting::Confirmed, "AMPLOADING 254", LoadingModeAction::Scripting},
        {"scripting not answered yet", 15, true, Scripting::Awaited, "AMPLOADING 254", LoadingModeAction::Scripting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulator's baud set to 0 in the options; the port itself is still opened at 9600 by
        // ConfigLink.
        ConfigLink link(AtBaud(0));
        ASSERT_TRUE(link.ready());
        ASSERT_TRUE(link.readFirst());
        link.core.state.scripting = c.flag;
        link.view.window = {1, 2, 3, "1234", true, c.listCode, c.scriptingBox};
        WriteConfigToDevice(link.core.ctx, link.view);
        ASSERT_TRUE(link.finish());
        // Checked before indexing [5]: index 0 is the empty line, 1 to 4 are IP to AMPPORT, and 5
        // is AMPLOADING.
        ASSERT_GE(link.sent().size(), 6u);
        EXPECT_EQ(link.sent()[5], c.sent);
        EXPECT_EQ(link.mainView.statusTexts().back(), "Save Config to Device...finsh!") << "the device took it";
        ReadConfigFromDevice(link.core.ctx, link.view, false);
        ASSERT_TRUE(link.finish());
        EXPECT_EQ(link.view.shown().loading->action, c.readBack);
        // A read always turns a Confirmed state into Awaited: Scripting read back gives Awaited,
        // anything else gives Off.
        EXPECT_EQ(link.core.state.scripting.load(),
                  c.readBack == LoadingModeAction::Scripting ? Scripting::Awaited : Scripting::Off);
    }
}

TEST(ConfigTransfer, LateAnswersAreWaitedForAndMissingOnesShowZero) {
    struct Case {
        const char* name;
        // Changes the options before the server starts, so the fault is in place from the start.
        void (*fault)(sim::SimOptions&);
        const char* temperature;
        const char* serial;
        // The upper bound on the read plus finish(); the wait for a missing answer must end within
        // it.
        std::chrono::milliseconds atMost;
    };
    const Case cases[] = {
        {"temperature 600 ms late",
         [](sim::SimOptions& o) {
             o.lateReplies.push_back({"TEMP", 600});
         },
         "Board Temp: 41.5C", "Serial: 00012345", 2500ms},
        {"chip block 800 ms late",
         [](sim::SimOptions& o) {
             o.lateReplies.push_back({"/ss/chip", 800});
         },
         "Board Temp: 41.5C", "Serial: 00012345", 2500ms},
        {"temperature never answered", [](sim::SimOptions& o) { o.device.dropReplies.push_back("TEMP"); },
         "Board Temp: 0.0C", "Serial: 00012345", 3000ms},
        {"chip block never ends", [](sim::SimOptions& o) { o.device.chipNoEnd = true; }, "Board Temp: 41.5C",
         "Serial: 00012345", 3000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimOptions options = AtBaud(115200);
        c.fault(options);
        ConfigLink link(options);
        ASSERT_TRUE(link.ready());
        // Taken after the handshake, so the bound covers only this read.
        const auto start = std::chrono::steady_clock::now();
        ReadConfigFromDevice(link.core.ctx, link.view, false);
        ASSERT_TRUE(link.finish());
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.atMost) << "the wait is bounded";
        const auto shown = link.view.shown();
        // A temperature that never comes shows as 0.0C. A chip block without its end still shows
        // the serial it carried.
        EXPECT_EQ(shown.temperature, c.temperature);
        EXPECT_EQ(shown.deviceIp, Ipv4Value("192.168.1.50"));
        ASSERT_TRUE(shown.info);
        EXPECT_EQ(shown.info->serial, c.serial);
        EXPECT_FALSE(link.progress.isOpen());
        EXPECT_TRUE(link.dialogs.messages.empty());
    }
}

// A silent device leaves every field at 0: the status line says which queries got no
// answer, and a write of the zero address asks first.
TEST(ConfigTransfer, UnansweredReadIsNoSuccessAndItsZeroAddressIsNotWrittenUnasked) {
    struct Case {
        const char* name;
        // Applied to the running server after the handshake's read, unlike the option faults
        // above, so that first read sees a healthy device.
        void (*fault)(sim::SimServer&);
        // The status line names every query that got no answer, in the order the read sends them.
        const char* status;
    };
    const Case cases[] = {
        {"every answer", [](sim::SimServer&) {}, "Refresh...finsh!"},
        {"no temperature",
         [](sim::SimServer& s) { s.editDevice([](sim::SimDevice& d) { d.faults().dropReplies = {"TEMP"}; }); },
         "Refresh...no answer for TEMP!"},
        {"chip block without its end",
         [](sim::SimServer& s) { s.editDevice([](sim::SimDevice& d) { d.faults().chipNoEnd = true; }); },
         "Refresh...no answer for /ss/chip!"},
        {"silent device", [](sim::SimServer& s) { s.setSilent(true); },
         "Refresh...no answer for IP, NET, AMPIP, AMPPORT, AMPLOADING, TEMP, /ss/chip!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // true turns on the automatic read, so the handshake starts one silent read.
        ConfigLink link(AtBaud(115200), true);
        ASSERT_TRUE(link.ready());
        // Waits for that automatic read before the fault goes in, so the fault cannot cut it.
        ASSERT_TRUE(link.finish()); // the handshake's read
        c.fault(link.server);
        // The silent and the interactive read must end with the same status line.
        for (const bool silent : {true, false}) {
            if (silent)
                StartAutomaticConfigRead(link.core.ctx, link.view);
            else
                ReadConfigFromDevice(link.core.ctx, link.view, false);
            ASSERT_TRUE(link.finish());
            EXPECT_EQ(link.mainView.statusTexts().back(), c.status);
        }
    }

    // A second, plain link for the zero-address part; the cases above used their own links.
    ConfigLink link(AtBaud(115200));
    ASSERT_TRUE(link.ready());
    link.server.setSilent(true);
    ReadConfigFromDevice(link.core.ctx, link.view, false);
    ASSERT_TRUE(link.finish());
    // Every field the silent device left unanswered shows as 0.
    EXPECT_EQ(link.view.shown().deviceIp, 0u);
    // The count before any write, so the check below can count only what the write sent.
    const std::size_t sent = link.sent().size();
    // The port the silent read left (0) is refused before any question; with a port
    // given, the zero addresses are asked about, No first.
    link.view.window = {0, 0, 0, "0", false, -1, false};
    WriteConfigToDevice(link.core.ctx, link.view);
    // The port is checked before any question, so the question count is still the read's single
    // one.
    EXPECT_EQ(link.dialogs.messageTexts().back(), "The AMP PORT must be a number from 1 to 65535!");
    ASSERT_EQ(link.dialogs.questions.size(), 1u);
    link.view.window = {0, 0, 0, "502", false, -1, false};
    // Nothing read of a silent device: its values, and so its backup, are not known,
    // and nothing is written.
    WriteConfigToDevice(link.core.ctx, link.view);
    ASSERT_TRUE(link.finish());
    EXPECT_TRUE(link.dialogs.messageTexts().back().starts_with("Nothing was written: the device did not answer for IP"))
        << link.dialogs.messageTexts().back();
    ASSERT_EQ(link.dialogs.questions.size(), 1u);
    // Nine more lines, exactly one kReadCommands' worth.
    EXPECT_EQ(link.sent().size(), sent + 9) << "the read before the write, no more";
    link.server.setSilent(false);
    // With answers back, this read fills the device's values and marks its lines; being silent, it
    // asks nothing.
    ASSERT_TRUE(link.readFirst());
    // The answers are used in order: Yes to the write's question, then No to the zero-address
    // warning.
    link.dialogs.answers = {Answer::Yes, Answer::No};
    WriteConfigToDevice(link.core.ctx, link.view);
    ASSERT_TRUE(link.finish());
    // The questions are the first read's, the write's, and the zero-address warning at index 2.
    ASSERT_EQ(link.dialogs.questions.size(), 3u);
    EXPECT_EQ(link.dialogs.questions[2].text, "The device IP and the netmask are 0.0.0.0: the device can then no "
                                              "longer be reached over the network. Program it anyway?");
    EXPECT_EQ(link.dialogs.questions[2].icon, Icon::Warning);
    // The warning's default button is No.
    EXPECT_TRUE(link.dialogs.questions[2].defaultNo);
    EXPECT_TRUE(link.sent().empty()) << "No sends nothing";
    EXPECT_EQ(link.progress.opened().size(), 2u) << "the read's and the one before the write";
}

TEST(ConfigTransfer, CablePulledMidwayLetsTheWorkerEndAndCloseTheWindow) {
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "write" : "read");
        sim::SimOptions options = AtBaud(0);
        // The handshake (keep-alive and chip block), the read a write follows, then the
        // empty line and two commands.
        options.hangupAfter = 2 + (write ? 9 : 0) + 3;
        ConfigLink link(options);
        ASSERT_TRUE(link.ready());
        if (write) {
            ASSERT_TRUE(link.readFirst());
            WriteConfigToDevice(link.core.ctx, link.view);
        } else {
            ReadConfigFromDevice(link.core.ctx, link.view, false);
        }
        ASSERT_TRUE(link.finish());
        EXPECT_TRUE(link.server.hungUp());
        // The lost link must clear the connected flag, not only end the worker.
        EXPECT_FALSE(link.core.state.connected.load());
        EXPECT_FALSE(link.progress.isOpen()) << "no stuck progress window";
        // Even a cut transfer reports 100, so the percentages always end there.
        EXPECT_EQ(link.progress.percents().back(), 100) << "the worker ran to its end";
        const auto messages = link.dialogs.messageTexts();
        ASSERT_FALSE(messages.empty());
        if (write) {
            // One box: the loss and what it did to the write (IP and NET went out).
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(messages.back().starts_with("Connection to the device lost!\nSave Config to Device failed: the "
                                                    "connection was lost during the write.\n"))
                << messages.back();
        } else {
            // Besides the loss message, a read may only show the refusal for a missing connection;
            // any other message fails the test.
            EXPECT_NE(std::find(messages.begin(), messages.end(), "Connection to the device lost!"), messages.end());
            for (const std::string& message : messages)
                EXPECT_TRUE(message == "Connection to the device lost!" || message == "Sorry, you have no connection")
                    << message;
        }
    }
}

TEST(ConfigTransfer, HandshakeStartsASilentRead) {
    ConfigLink link(AtBaud(9600), true);
    ASSERT_TRUE(link.ready());
    ASSERT_TRUE(link.finish());
    // Exactly one automatic read from one handshake.
    EXPECT_EQ(link.core.hooks.automaticReads.load(), 1);
    EXPECT_TRUE(link.dialogs.questions.empty());
    EXPECT_TRUE(link.progress.opened().empty());
    // A silent read leaves no close request for the main loop, since it opened no progress window.
    EXPECT_EQ(link.core.state.progressClose.load(), ProgressClose::None);
    EXPECT_EQ(link.sent(), kReadCommands);
    EXPECT_EQ(link.view.shown().deviceIp, Ipv4Value("192.168.1.50"));
    EXPECT_EQ(link.view.shown().temperature, "Board Temp: 41.5C");
    const auto status = link.mainView.statusTexts();
    EXPECT_NE(std::find(status.begin(), status.end(), "Read Device..."), status.end());
    EXPECT_EQ(status.back(), "Refresh...finsh!");
}

// A write reads the fields back and says what the device holds; the configuration read
// before it is kept as a backup file in the working folder.
TEST(ConfigTransfer, WriteIsReadBackAndWhatTheDeviceHeldIsKept) {
    struct Case {
        const char* name;
        // Applied with editDevice after the read, so the read and the backup see the device's own
        // values.
        void (*fault)(sim::DeviceFaults&); // from after the read on
        const char* status;
        const char* error; // the message's first lines; "" for none
    };
    const Case cases[] = {
        {"device takes every value", [](sim::DeviceFaults&) {}, "Save Config to Device...finsh!", ""},
        {"device ignores the port", [](sim::DeviceFaults& f) { f.ignoreWrites = {"AMPPORT"}; },
         "Save Config to Device...failed!",
         "Save Config to Device failed!\nAMPPORT is 1234 on the device; 5020 was written\n"},
        {"device ignores both addresses",
         [](sim::DeviceFaults& f) {
             f.ignoreWrites = {"IP", "AMPIP"};
         },
         "Save Config to Device...failed!",
         "Save Config to Device failed!\nIP is 192.168.1.50 on the device; 10.0.0.7 was written\n"
         "AMPIP is 192.168.1.60 on the device; 10.0.0.99 was written\n"},
        {"device does not answer for the loading mode", [](sim::DeviceFaults& f) { f.dropReplies = {"AMPLOADING"}; },
         "Save Config to Device...not verified!",
         "Save Config to Device not verified!\nThe device did not answer for AMPLOADING when read back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigLink link(AtBaud(115200));
        ASSERT_TRUE(link.ready());
        TempDir work;
        link.core.settings.folder = work.path();
        ReadConfigFromDevice(link.core.ctx, link.view, false);
        ASSERT_TRUE(link.finish());
        link.server.editDevice([&c](sim::SimDevice& device) { c.fault(device.faults()); });
        link.view.window = {
            Ipv4Value("10.0.0.7"), Ipv4Value("255.255.255.0"), Ipv4Value("10.0.0.99"), "5020", false, 14, false};
        const auto start = std::chrono::steady_clock::now();
        WriteConfigToDevice(link.core.ctx, link.view);
        ASSERT_TRUE(link.finish());
        // An unanswered AMPLOADING in the read-back must not hold the write past this bound.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "the read-back is bounded";

        EXPECT_EQ(link.mainView.statusTexts().back(), c.status);
        const auto messages = link.dialogs.messageTexts();
        const std::string error = c.error;
        if (error.empty()) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            // Only the first lines are compared; the text after them includes the backup's name,
            // checked further down.
            EXPECT_EQ(messages[0].substr(0, error.size()), error);
        }
        EXPECT_FALSE(link.progress.isOpen());

        // Before anything was sent, the read's values went to backups/<serial>_<time>.vntdev.
        std::vector<std::string> names;
        // directory_iterator throws if the backups folder does not exist, which also fails the
        // test.
        for (const auto& entry : std::filesystem::directory_iterator(work / "backups"))
            names.push_back(entry.path().filename().string());
        ASSERT_EQ(names.size(), 1u);
        const std::string& name = names[0];
        // The name starts with the serial taken from the read's chip block.
        EXPECT_TRUE(name.starts_with("00012345_") && name.ends_with(".vntdev")) << name;
        if (!error.empty()) {
            EXPECT_NE(messages[0].find(name), std::string::npos) << "the message names the backup";
        }
        // The backup holds the read's values, not the window's: 1234 and 15 are what the device
        // held.
        const ConfigFileLoad kept = LoadConfigFile(work / "backups" + "/" + name);
        ASSERT_EQ(kept.status, ConfigFileLoad::Status::Ok);
        EXPECT_EQ(kept.contents.serial, "00012345");
        EXPECT_EQ(kept.contents.deviceIp, Ipv4Value("192.168.1.50"));
        EXPECT_EQ(kept.contents.ampIp, Ipv4Value("192.168.1.60"));
        EXPECT_EQ(kept.contents.ampPort, 1234);
        EXPECT_EQ(kept.contents.loadingMode, 15);
    }
}

// The cable pulled in the middle of a write: the device may hold some of the new
// values, and the last words say which fields went out and which it keeps as they were.
TEST(ConfigTransfer, WriteCutByALostLinkNamesWhatTheDeviceMayHold) {
    ConfigLink link(AtBaud(115200));
    ASSERT_TRUE(link.ready());
    TempDir work;
    link.core.settings.folder = work.path();
    ReadConfigFromDevice(link.core.ctx, link.view, false);
    ASSERT_TRUE(link.finish());
    link.view.window = {
        Ipv4Value("10.0.0.7"), Ipv4Value("255.255.0.0"), Ipv4Value("10.0.0.99"), "5020", false, 14, false};
    WriteConfigToDevice(link.core.ctx, link.view);
    // Looks at everything the server received, handshake included, since only the presence of NET
    // matters here.
    const auto sentNet = [&] {
        const auto lines = link.server.received();
        return std::find(lines.begin(), lines.end(), "NET 255.255.0.0") != lines.end();
    };
    const auto until = std::chrono::steady_clock::now() + 4s;
    // Pumps the main loop until NET has gone out, or for at most 4 s.
    while (!sentNet() && std::chrono::steady_clock::now() < until)
        link.pass();
    ASSERT_TRUE(sentNet());
    // Stopping right after NET means IP and NET are known to be sent; how many later commands got
    // through varies from run to run.
    link.server.stop();
    ASSERT_TRUE(link.finish());
    // A snapshot of the device after the loss, compared below with what the words say it keeps.
    const sim::SimSettings held = link.server.device().settings();

    // Another pty may take the lost one's name and be connected again at once, so the
    // write's own words are looked for rather than taken as the very last.
    const auto status = link.mainView.statusTexts();
    EXPECT_NE(std::find(status.begin(), status.end(), "Save Config to Device...failed!"), status.end());
    const auto messages = link.dialogs.messageTexts();
    const auto cut = std::find_if(messages.begin(), messages.end(), [](const std::string& m) {
        return m.starts_with("Connection to the device lost!\nSave Config to Device failed: the connection was lost");
    });
    ASSERT_NE(cut, messages.end());
    const std::string& words = *cut;
    // The fields by their names on the Main tab.
    const std::string head = "Connection to the device lost!\n"
                             "Save Config to Device failed: the connection was lost during the write.\n"
                             "Sent before the loss, the device may hold them or its old values: Vantor IP, "
                             "Vantor Netmask";
    EXPECT_EQ(words.substr(0, head.size()), head) << words;
    EXPECT_NE(words.find("\nWhat the device held before the write is kept in " + work.path() + "/backups/"),
              std::string::npos)
        << words;
    // What it says was not sent, the device holds as before.
    if (words.find("keeps its old values: AMP IP") != std::string::npos) {
        EXPECT_EQ(held.ampIp, "192.168.1.60");
    }
    // The loading mode is the last field, so if any field is named as keeping its old value, it is
    // this one.
    if (words.find("keeps its old values:") != std::string::npos) {
        EXPECT_EQ(held.loadingMode, 15);
    }
}

// A new connection, perhaps to another device: the write reads the device again first,
// and keeps what it holds.
TEST(ConfigTransfer, WriteWithoutAReadInThisConnectionReadsFirstAndKeepsABackup) {
    ConfigLink link(AtBaud(115200));
    ASSERT_TRUE(link.ready());
    TempDir work;
    link.core.settings.folder = work.path();
    ReadConfigFromDevice(link.core.ctx, link.view, false);
    ASSERT_TRUE(link.finish());
    // A new connection: what the last one read says nothing about the device now.
    Disconnect(link.core.ctx);
    SerialParams params;
    params.port = link.server.portPath();
    params.baud = 9600;
    // The write starts right away; the new handshake runs alongside it.
    ConnectDevice(link.core.ctx, params);
    link.view.window = {1, 2, 3, "1234", true, 15, false};
    WriteConfigToDevice(link.core.ctx, link.view);
    ASSERT_TRUE(link.finish());
    EXPECT_TRUE(std::filesystem::exists(work / "backups"));
    // 9 (first read) + 1 (second handshake's /ss/chip, which sent() keeps) + 9 (read before the
    // write) + 6 (write) + 5 (read-back) = 30 lines.
    EXPECT_EQ(link.sent().size(), 9 + 1 + 9 + 6 + kReadBack.size())
        << "read, the new handshake's chip block, the read before the write, write and read-back";
    EXPECT_EQ(link.mainView.statusTexts().back(), "Save Config to Device...finsh!");
}

TEST(ConfigTransfer, BackupThatCannotBeSavedAsksBeforeWriting) {
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
        ConfigLink link(AtBaud(115200));
        ASSERT_TRUE(link.ready());
        TempDir work;
        link.core.settings.folder = work.path();
        // A plain file at the backups path, so the backup folder cannot be created there.
        WriteFile(work / "backups", "a file where the folder should be");
        ReadConfigFromDevice(link.core.ctx, link.view, false);
        ASSERT_TRUE(link.finish());
        const std::size_t sentBefore = link.sent().size();
        link.view.window = {Ipv4Value("10.0.0.7"), Ipv4Value("255.0.0.0"), 3, "1234", true, 15, false};
        // Yes to the write's question; the case's answer goes to the backup question.
        link.dialogs.answers = {Answer::Yes, answer};
        WriteConfigToDevice(link.core.ctx, link.view);
        ASSERT_TRUE(link.finish());
        // The questions are the read's, the write's, and the backup warning at index 2.
        ASSERT_EQ(link.dialogs.questions.size(), 3u);
        EXPECT_EQ(link.dialogs.questions[2].icon, Icon::Warning);
        EXPECT_TRUE(link.dialogs.questions[2].text.starts_with(
            "The configuration on the device can't be kept before the write:\n" + work / "backups"))
            << link.dialogs.questions[2].text;
        EXPECT_TRUE(link.dialogs.questions[2].text.ends_with("\nProgram the device without a backup?"));
        // Yes sends the six write lines plus the five read-back queries, 11 in all; No sends
        // nothing.
        EXPECT_EQ(link.sent().size() - sentBefore, answer == Answer::Yes ? 6 + kReadBack.size() : 0u);
        // The read's window, plus the write's only when Yes lets it run.
        EXPECT_EQ(link.progress.opened().size(), answer == Answer::Yes ? 2u : 1u);
    }
}

// No server and no connection: each request must stop at the connection check.
TEST(ConfigTransfer, RequestsWithoutAConnectionAreRefusedBeforeAnyQuestion) {
    RecordingDialogs dialogs;
    RecordingConfigView view;
    TestApp core(dialogs, "/nonexistent");
    ReadConfigFromDevice(core.ctx, view, false);
    ReadConfigFromDevice(core.ctx, view, true);
    WriteConfigToDevice(core.ctx, view);
    EXPECT_TRUE(dialogs.questions.empty());
    // One refusal for each of the three calls, including the silent read.
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>(3, "Sorry, you are not connected to device!"));
    EXPECT_EQ(core.workers.running(), 0);
    // The window is never read, so no field is taken before the refusal.
    EXPECT_EQ(view.windowReads(), 0);
}

TEST(ConfigTransfer, DeclinedQuestionsDoNothing) {
    ConfigLink link(AtBaud(0));
    ASSERT_TRUE(link.ready());
    ASSERT_TRUE(link.readFirst());
    // Set after readFirst, which asks nothing, so the No goes to the read's and the write's
    // questions.
    link.dialogs.answer = Answer::No;
    ReadConfigFromDevice(link.core.ctx, link.view, false);
    WriteConfigToDevice(link.core.ctx, link.view);
    // A declined question starts no worker and opens no progress window.
    EXPECT_EQ(link.core.workers.running(), 0);
    EXPECT_TRUE(link.progress.opened().empty());
    // The write question reads the fields once to name what would change; nothing more.
    EXPECT_LE(link.view.windowReads(), 1);
    EXPECT_TRUE(link.sent().empty());
}

} // namespace
