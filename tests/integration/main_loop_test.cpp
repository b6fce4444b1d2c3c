// The main loop pass over a real pseudo-terminal: the test holds the device end.

#include "FakeViews.h"
#include "PtyPair.h"
#include "TempDir.h"

#include "SimServer.h"
#include "TestApp.h"
#include "app/DeviceCommands.h"
#include "app/DisplayRules.h"
#include "app/MainLoop.h"
#include "app/Session.h"
#include "link/SerialPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

// Members are built in declaration order, so the pseudo-terminal pair, the folder and the
// recording views exist before TestApp takes them, and MainLoop is built last from core.ctx. SetUp
// then attaches the views and connects to the slave end, so every test starts with an open link
// and with the device end held in `device`.
struct MainLoopTest : ::testing::Test {
    PtyPair device;
    TempDir dir;
    RecordingDialogs dialogs;
    RecordingMainView view;
    RecordingProgress progress;
    TestApp core{dialogs, dir.path()};
    MainLoop loop{core.ctx};

    void SetUp() override {
        core.views.setMain(&view);
        core.views.setProgress(&progress);
        SerialParams params;
        params.port = device.slave();
        params.baud = 115200;
        ConnectDevice(core.ctx, params);
        // An assertion in SetUp ends the test before its body runs when the connect did not take.
        ASSERT_TRUE(core.state.connected.load());
    }
    // Runs passes until `done` holds or a second has passed.
    template <class F> bool passUntil(F done) {
        // With the 1 ms sleep, the cap of 1000 passes gives roughly a second. done() is asked
        // again on return, so the result reflects the state after the last pass, whether the loop
        // ended by success or by count.
        for (int i = 0; i < 1000 && !done(); ++i) {
            loop.runPass();
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }
    // There is no sleep between these passes, so they only see bytes that have already reached the
    // terminal; callers run settle() first after sending.
    void passes(int n) {
        for (int i = 0; i < n; ++i)
            loop.runPass();
    }
    void settle() { std::this_thread::sleep_for(20ms); }
};

TEST_F(MainLoopTest, HandshakeRepeatsUntilTheDeviceAnswersThenStops) {
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::WaitingForDevice);
    EXPECT_EQ(view.statusTexts().back(), "Port [" + device.slave() + "] open. Wait of device...");
    // The first pass sends the check straight away.
    loop.runPass();
    EXPECT_EQ(device.receive(SIZE_MAX, 50ms), "/ss/check\r\n");
    loop.runPass();
    // The second pass comes at once, inside the 500 ms interval, so it must stay quiet; sleeping
    // 520 ms puts the next pass just past the interval.
    EXPECT_EQ(device.receive(SIZE_MAX, 50ms), "") << "not again before 500 ms";
    std::this_thread::sleep_for(520ms);
    loop.runPass();
    EXPECT_EQ(device.receive(SIZE_MAX, 50ms), "/ss/check\r\n");

    device.send("/SS/CHECK/OK\r\n");
    ASSERT_TRUE(passUntil([&] { return core.state.connectionState.load() == ConnectionState::DeviceReady; }));
    EXPECT_EQ(view.statusTexts().back(), "Device in servicemode!");
    EXPECT_EQ(device.receive(SIZE_MAX, 50ms), "/ss/chip\r\n") << "who the device is, before anything else";
    std::this_thread::sleep_for(520ms);
    // 520 ms is past the interval that repeated the check while waiting, so three quiet passes
    // show the repeat has stopped.
    passes(3);
    EXPECT_EQ(device.receive(SIZE_MAX, 50ms), "") << "no keep-alive once the device is ready";
    auto monitor = view.monitorLines();
    // There are four lines: the check sent twice, the device's answer and the chip query. Index 1
    // is the repeated check.
    ASSERT_EQ(monitor.size(), 4u);
    EXPECT_TRUE(monitor[0].ends_with(": [SEND]: /ss/check"));
    EXPECT_TRUE(monitor[2].ends_with(": /SS/CHECK/OK")) << monitor[2];
    EXPECT_TRUE(monitor[3].ends_with(": [SEND]: /ss/chip")) << monitor[3];

    // A device that never sends its chip block is taken, after a while, as one without
    // a serial number: nothing is filed under a guess, and the link goes on.
    device.send("CHIP\r\n");
    // The deadline is 4 seconds of time rather than a count of passes, and the loop stops as soon
    // as identity() holds a value.
    for (const auto until = std::chrono::steady_clock::now() + 4s;
         !core.state.identity() && std::chrono::steady_clock::now() < until;)
        passes(1);
    ASSERT_TRUE(core.state.identity().has_value());
    // An empty string, not a missing value: the device is known to have no serial number.
    EXPECT_EQ(*core.state.identity(), "");
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::DeviceReady);
}

TEST_F(MainLoopTest, LinesAreAssembledOnePerPassInOrder) {
    // The state is set straight to DeviceReady, so no handshake runs and replies are applied as
    // data.
    core.state.connectionState = ConnectionState::DeviceReady;
    // This is the head of a line with no end, and three passes must not turn it into a line of its
    // own.
    device.send("AMPPO");
    settle();
    passes(3);
    // The rest of the first line comes first, so "AMPPO" and "RT: 1 502" join into one line; two
    // whole lines follow in the same write.
    device.send("RT: 1 502\r\nNETMASK: 255.0.0.0\r\nAMPLOADING: 15\r\n");
    settle();
    loop.runPass();
    EXPECT_EQ(core.state.config().ampPort, 502) << "the split reply is applied once, as one line";
    // Three complete lines are buffered, yet the first pass took only one of them.
    EXPECT_EQ(core.state.config().netmask, 0u) << "one line per pass";
    MainLoop::PassResult r = loop.runPass();
    EXPECT_EQ(core.state.config().netmask, 255u);
    // lineWaiting says a complete line is still buffered after the pass. Here that line is
    // AMPLOADING, so the flag is false after the next pass.
    EXPECT_TRUE(r.lineWaiting);
    r = loop.runPass();
    EXPECT_EQ(core.state.config().loadingMode, 15);
    EXPECT_FALSE(r.lineWaiting);
    // The fragment that was sent on its own added no monitor line.
    EXPECT_EQ(view.monitorLines().size(), 3u);
}

TEST_F(MainLoopTest, EmptyLinesAndNulBytesAddNothing) {
    core.state.connectionState = ConnectionState::DeviceReady;
    // The literal is split so that "\0" is not read together with the digit after it as a longer
    // octal escape. sizeof - 1 drops only the terminating NUL, and the length constructor of
    // std::string keeps the embedded ones.
    const char bytes[] = "\r\n\n\r\nTE\0MP: 4\0"
                         "1C\r\n";
    device.send(std::string(bytes, sizeof bytes - 1));
    settle();
    passes(5);
    auto monitor = view.monitorLines();
    ASSERT_EQ(monitor.size(), 1u);
    // Empty lines add no monitor line, and the NUL bytes are dropped from inside the line, which
    // gives "TEMP: 41C".
    EXPECT_TRUE(monitor[0].ends_with(": TEMP: 41C")) << monitor[0];
    EXPECT_FLOAT_EQ(core.state.config().temperature, 41.0f);
}

TEST_F(MainLoopTest, HighBytesAreShownAsTheirCharacters) {
    core.state.connectionState = ConnectionState::DeviceReady;
    // 0xE9 and 0xFF come out as their UTF-8 encodings C3 A9 and C3 BF, so each byte above 0x7F is
    // shown as the character with that code point.
    device.send("caf\xe9 \xff\r\n");
    settle();
    loop.runPass();
    ASSERT_EQ(view.monitorLines().size(), 1u);
    EXPECT_TRUE(view.monitorLines()[0].ends_with(": caf\xc3\xa9 \xc3\xbf"));
}

TEST_F(MainLoopTest, AnEndlessLineKeepsItsFirst64KiB) {
    core.state.connectionState = ConnectionState::DeviceReady;
    // The write runs on its own thread because a write larger than the terminal buffer waits for a
    // reader, and the reader is the loop on this thread.
    std::thread writer([&] {
        device.send(std::string(320 * 1024, 'x')); // no line end
        device.send("\r\nMY IP: 1.2.3.4\r\n");
    });
    bool applied = false;
    for (int i = 0; i < 5000 && !applied; ++i) {
        loop.runPass();
        applied = core.state.config().deviceIp != 0;
        if (!applied)
            std::this_thread::sleep_for(1ms);
    }
    writer.join();
    ASSERT_TRUE(applied);
    auto monitor = view.monitorLines();
    // There are two lines, so the 320 KiB run became a single line, not several lines of 64 KiB
    // each.
    ASSERT_EQ(monitor.size(), 2u);
    // The literal only supplies the length of the time prefix, ten characters. The kept line is
    // that prefix plus kMaxLineBytes, and the rest of the run is dropped.
    EXPECT_EQ(monitor[0].size(), std::string("00:00:00: ").size() + MainLoop::kMaxLineBytes);
}

TEST_F(MainLoopTest, HangUpIsReportedOnceAndDisconnects) {
    loop.runPass();
    // Closing the master end is what the link sees as a hang-up.
    device.closeMaster();
    ASSERT_TRUE(passUntil([&] { return !core.state.connected.load(); }));
    // Further passes after the disconnect show that the message box is not raised again on each
    // pass.
    passes(5);
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::NotConnected);
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"Connection to the device lost!"});
    EXPECT_EQ(view.configButtons, 0);
    EXPECT_FALSE(view.linkOpen);
}

TEST_F(MainLoopTest, ProgressCloseRequestClosesTheWindowAtTheEndOfAPass) {
    progress.open({.message = "Read from device..."});
    // The flag is set as another thread would set it. The pass must close the window and put the
    // flag back to None, or the next pass would close it again.
    core.state.progressClose = ProgressClose::Requested;
    loop.runPass();
    EXPECT_FALSE(progress.isOpen());
    EXPECT_EQ(core.state.progressClose.load(), ProgressClose::None);
}

TEST_F(MainLoopTest, CommandsFromManyThreadsArriveWhole) {
    // Two writers run at once with 300 commands each; a line cut into by the other thread would
    // fail the prefix check below or change the count.
    std::thread other([&] {
        for (int i = 0; i < 300; ++i)
            SendCommand(core.ctx, "VNSCR/V 1 " + std::to_string(i));
    });
    for (int i = 0; i < 300; ++i)
        SendCommand(core.ctx, "AMPLOADING " + std::to_string(i));
    other.join();
    // No pass runs here, so the bytes reach the device from SendCommand itself; 300 ms collects
    // them all.
    std::string got = device.receive(SIZE_MAX, 300ms);
    std::istringstream in(got);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_TRUE(line.starts_with("VNSCR/V 1 ") || line.starts_with("AMPLOADING ")) << line;
        // getline drops the "\n", so a trailing "\r" shows that each command kept its CRLF end.
        EXPECT_TRUE(line.ends_with("\r")) << line;
    }
    EXPECT_EQ(lines, 600);
}

TEST(MainLoopSend, SendingWithoutAConnectionIsRefused) {
    RecordingDialogs dialogs;
    TestApp core(dialogs, "/nonexistent");
    SendCommand(core.ctx, "RESET");
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"Sorry, you have no connection"});
}

TEST(MainLoopConnect, FailedOpenLeavesTheStateAndReports) {
    RecordingDialogs dialogs;
    RecordingMainView view;
    TestApp core(dialogs, "/nonexistent");
    core.views.setMain(&view);
    SerialParams params;
    params.port = "/nonexistent/tty";
    ConnectDevice(core.ctx, params);
    EXPECT_FALSE(core.state.connected.load());
    EXPECT_EQ(core.state.connectionState.load(), ConnectionState::NotConnected);
    // The open error is given on a second line under the fixed heading.
    EXPECT_EQ(dialogs.messageTexts(),
              std::vector<std::string>{"Can't open usb serial port\ncannot open /nonexistent/tty: no such device"});
    EXPECT_FALSE(view.linkOpen);
}

} // namespace

// The tool's core connected to an unpaced simulator with `options`.
struct SimulatorLink {
    // The server is declared first, so it is built from `options` before the body runs, and core
    // and loop already exist too. The result of start() is only recorded in `started` for the
    // caller to assert; ConnectDevice runs whatever it returned.
    explicit SimulatorLink(const sim::SimOptions& options) : server(options) {
        started = server.start();
        core.views.setMain(&view);
        SerialParams params;
        params.port = server.portPath();
        ConnectDevice(core.ctx, params);
    }
    // Runs passes, with `each` after every one, until `done` holds or `limit` passes.
    template <class Done, class Each> void passUntil(Done done, std::chrono::milliseconds limit, Each each) {
        // The limit is time rather than a count of passes, so the slow simulator cases get the
        // same wall-clock chance.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until && !done()) {
            loop.runPass();
            each();
            std::this_thread::sleep_for(1ms);
        }
    }

    sim::SimServer server;
    bool started = false;
    RecordingDialogs dialogs;
    RecordingMainView view;
    TestApp core{dialogs, "/nonexistent"};
    MainLoop loop{core.ctx};
};

// These options have baud 0, which the struct comment above calls an unpaced simulator.
sim::SimOptions Unpaced() {
    sim::SimOptions options;
    options.baud = 0;
    return options;
}

// The main loop against the simulator with its faults switched on: the handshake
// completes, or the link stays waiting, and nothing else happens.
TEST(MainLoopAgainstSimulator, HandshakeSurvivesAMisbehavingDevice) {
    // Each fault is a lambda without captures, so it converts to the plain function pointer stored
    // here; it edits the options before the simulator is built.
    struct Case {
        const char* name;
        void (*fault)(sim::SimOptions&);
        ConnectionState expectedState;
    };
    const Case cases[] = {
        {"plain", [](sim::SimOptions&) {}, ConnectionState::DeviceReady},
        {"garbage before every answer", [](sim::SimOptions& o) { o.device.garbage = true; },
         ConnectionState::DeviceReady},
        {"first answer buried in a long line", [](sim::SimOptions& o) { o.longLine = 100000; },
         ConnectionState::DeviceReady},
        {"slow answers", [](sim::SimOptions& o) { o.slowMs = 300; }, ConnectionState::DeviceReady},
        {"never answers the check", [](sim::SimOptions& o) { o.device.noCheck = true; },
         ConnectionState::WaitingForDevice},
        {"silent", [](sim::SimOptions& o) { o.silent = true; }, ConnectionState::WaitingForDevice},
    };
    for (const auto& c : cases) {
        sim::SimOptions options = Unpaced();
        c.fault(options);
        // Each case gets a fresh simulator and link, and both are torn down at the end of the
        // iteration.
        SimulatorLink link(options);
        ASSERT_TRUE(link.started) << c.name;
        // The cases expected to stay waiting run the full 1500 ms, which also covers the 300 ms
        // slow answers.
        link.passUntil([&] { return link.core.state.connectionState.load() == ConnectionState::DeviceReady; }, 1500ms,
                       [] {});
        EXPECT_EQ(link.core.state.connectionState.load(), c.expectedState) << c.name;
        // Even the cases that never become ready keep the port open and raise no dialog.
        EXPECT_TRUE(link.core.state.connected.load()) << c.name;
        EXPECT_TRUE(link.dialogs.messages.empty()) << c.name;
    }
}

TEST(MainLoopAgainstSimulator, DeviceThatHangsUpIsReportedOnce) {
    sim::SimOptions options = Unpaced();
    options.hangupAfter = 2;
    SimulatorLink link(options);
    ASSERT_TRUE(link.started);
    TestApp& core = link.core;
    link.passUntil([&] { return !core.state.connected.load(); }, 2s,
                   [&] {
                       if (core.state.connectionState.load() == ConnectionState::DeviceReady)
                           SendCommand(core.ctx, "TEMP"); // the second command makes it hang up
                   });
    // Ten more passes after the drop show that the loss is reported only once.
    for (int i = 0; i < 10; ++i)
        link.loop.runPass();
    EXPECT_FALSE(core.state.connected.load());
    EXPECT_EQ(link.dialogs.messageTexts(), std::vector<std::string>{"Connection to the device lost!"});
}

namespace {

// The cable pulled and plugged in again: the device comes back under the same name.
TEST(MainLoopReconnect, APortThatComesBackIsConnectedAgainOnlyWhenSettingsConnectByThemselves) {
    // This runs once with directconnect on and once with it off; SCOPED_TRACE tags each failure
    // with the value.
    for (const uint8_t directconnect : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE(static_cast<int>(directconnect));
        TempDir dir;
        sim::SimOptions options = Unpaced();
        // The link lives in the temp folder, so a second server built from the same options
        // appears under the same name.
        options.linkPath = dir / "vantor";
        auto device = std::make_unique<sim::SimServer>(options);
        ASSERT_TRUE(device->start());

        RecordingDialogs dialogs;
        RecordingMainView view;
        TestApp core{dialogs};
        core.views.setMain(&view);
        ProgramSettings settings;
        settings.directconnect = directconnect;
        settings.serial.port = options.linkPath;
        core.settings.set(settings);
        core.settings.currentPort = options.linkPath;
        MainLoop loop{core.ctx};
        const auto passUntil = [&](auto done) {
            for (int i = 0; i < 3000 && !done(); ++i) {
                loop.runPass();
                std::this_thread::sleep_for(1ms);
            }
            return done();
        };
        const auto ready = [&] { return core.state.connectionState.load() == ConnectionState::DeviceReady; };

        ConnectDevice(core.ctx, settings.serial);
        ASSERT_TRUE(passUntil(ready));
        device.reset(); // unplugged: the link ends and goes away
        ASSERT_TRUE(passUntil([&] { return !core.state.connected.load(); }));
        EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"Connection to the device lost!"});
        const MainLoop::PassResult away = loop.runPass();
        // reconnectDueMs is non-negative when a new attempt is scheduled, and this asserts that
        // this happens only with directconnect set.
        EXPECT_EQ(away.reconnectDueMs >= 0, directconnect == 1) << "looked for again only when it connects by itself";

        device = std::make_unique<sim::SimServer>(options); // plugged in again
        ASSERT_TRUE(device->start());
        // With directconnect off, this runs all 3000 passes and returns false.
        const bool back = passUntil(ready);
        EXPECT_EQ(back, directconnect == 1);
        if (back) {
            EXPECT_EQ(view.statusTexts().back(), "Device in servicemode!");
            EXPECT_EQ(dialogs.messageTexts().size(), 1u) << "no box while it was away or when it came back";
            // The link is closed here so the next iteration starts from an unconnected core.
            Disconnect(core.ctx);
        }
    }
}

} // namespace

namespace {

// Sets an environment variable for the scope.
class ScanPrefixesIn {
public:
    // This overwrites any existing value. The destructor removes the variable, and copying is
    // deleted so that no copy can remove it early.
    explicit ScanPrefixesIn(const std::string& prefix) { ::setenv("VANTOR_SCAN_PREFIXES", prefix.c_str(), 1); }
    ~ScanPrefixesIn() { ::unsetenv("VANTOR_SCAN_PREFIXES"); }
    ScanPrefixesIn(const ScanPrefixesIn&) = delete;
    ScanPrefixesIn& operator=(const ScanPrefixesIn&) = delete;
};

} // namespace

// "Connect" after start-up found no port, or after the port went away: the ports are
// searched again, the list filled, and what answers is connected, without a restart.
TEST(MainLoopConnect, ConnectSearchesThePortsAgainWhenThePortToUseIsGone) {
    TempDir dir;
    // Only names under dir/tty are scanned, so the simulators plugged in below are the only
    // candidates.
    ScanPrefixesIn scan(dir / "tty");
    RecordingDialogs dialogs;
    RecordingMainView view;
    TestApp core(dialogs, dir.path());
    core.views.setMain(&view);
    ProgramSettings settings;
    settings.serial.baud = 115200;
    core.settings.set(settings);
    const auto plugIn = [](const std::string& link) {
        sim::SimOptions options = Unpaced();
        options.linkPath = link;
        auto server = std::make_unique<sim::SimServer>(options);
        EXPECT_TRUE(server->start());
        return server;
    };

    // Nothing to find: the reason is given on a second line.
    ConnectChosenPort(core.ctx);
    EXPECT_FALSE(core.state.connected.load());
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"Can't open usb serial port\nNo serial port was "
                                                               "found. Is the USB cable in?"});

    // Plugged in after the start: found by the scan.
    auto first = plugIn(dir / "tty3");
    // No port name was configured, so the scan finds tty3, adopts it as currentPort and lists it
    // in the view.
    ConnectChosenPort(core.ctx);
    ASSERT_TRUE(core.state.connected.load());
    EXPECT_EQ(core.settings.currentPort, dir / "tty3");
    EXPECT_EQ(view.ports, std::vector<std::string>{dir / "tty3"});
    EXPECT_TRUE(view.linkOpen);
    Disconnect(core.ctx);

    // Back on another port: the one that is gone stays listed, the new one is used.
    first.reset();
    // currentPort still names tty3, which is gone, so the scan runs again and switches to tty5.
    auto second = plugIn(dir / "tty5");
    ConnectChosenPort(core.ctx);
    ASSERT_TRUE(core.state.connected.load());
    EXPECT_EQ(core.settings.currentPort, dir / "tty5");
    EXPECT_EQ(view.ports, (std::vector<std::string>{dir / "tty3", dir / "tty5"}));
    Disconnect(core.ctx);

    // A port that is there is opened as it is, without a search.
    ConnectChosenPort(core.ctx);
    EXPECT_TRUE(core.state.connected.load());
    // No pass runs in this test, so the device only ever saw the scan's probe from the previous
    // connect.
    EXPECT_EQ(second->received(), std::vector<std::string>{"/ss/check"}) << "one probe of the scan, no second";
    // There is still only the first "no port found" message.
    EXPECT_EQ(dialogs.messageTexts().size(), 1u);
    Disconnect(core.ctx);
}
