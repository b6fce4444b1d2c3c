// The simulated device: its replies, its faults, its pacing, and the program.

#include "FakeViews.h"
#include "Process.h"
#include "PtyPair.h"
#include "TempDir.h"

#include "SimDevice.h"
#include "SimMemory.h"
#include "SimServer.h"
#include "TestApp.h"
#include "app/ReplyDispatcher.h"
#include "config/ConfigFields.h"
#include "link/PortSearch.h"
#include "link/Protocol.h"
#include "link/SerialPort.h"
#include "script/StepCodec.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Declared for posix_spawn below, which hands the test's environment on to the simulator.
extern char** environ;

namespace vantor {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using sim::DeviceFaults;
using sim::Model;
using sim::SimDevice;

// ---------------------------------------------------------------------------
// The device on a pseudo-terminal, as a client sees it.

class SimOverPty : public ::testing::Test {
protected:
    // Starts a device with `options` and opens the client side.
    void serve(sim::SimOptions options) {
        // Replaces any server from an earlier call in the same test, then opens a new client port
        // on the new server's pty path.
        server_ = std::make_unique<sim::SimServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
        port_ = SerialPort::open(server_->portPath(), {}, &error);
        ASSERT_NE(port_, nullptr) << error;
    }
    // Commands go out terminated by CR LF.
    void send(const std::string& command) { ASSERT_TRUE(port_->writeAll(command + "\r\n")); }
    // 2000 cycles by default. Tests that expect silence pass fewer so the empty result comes
    // sooner.
    std::string line(int cycles = 2000) { return ReadSerialLine(*port_, cycles); }

    // 115200 baud keeps the wire pacing short.
    static sim::SimOptions fast() {
        sim::SimOptions options;
        options.baud = 115200;
        return options;
    }

    std::unique_ptr<sim::SimServer> server_;
    std::unique_ptr<SerialPort> port_;
};

TEST_F(SimOverPty, AnswersCommandsInOrderAndKeepsWhatWasSet) {
    serve(fast());
    // Setting the IP and the empty command get no reply, so the first line read answers the IP
    // query. The server still records all four lines, the empty one included.
    send("IP 10.1.2.3");
    send("");
    send("IP");
    send("TEMP");
    EXPECT_EQ(line(), "MY IP: 10.1.2.3");
    EXPECT_EQ(line(), "TEMP: 41.5C");
    EXPECT_EQ(server_->device().settings().deviceIp, "10.1.2.3");
    EXPECT_EQ(server_->received(), (Lines{"IP 10.1.2.3", "", "IP", "TEMP"}));
    EXPECT_EQ(server_->lineCount(), 4);

    // editDevice changes the running device's settings. The temperature goes out with one decimal,
    // so 19.25 shows as 19.2.
    server_->editDevice([](SimDevice& d) { d.settings().temperature = 19.25; });
    send("TEMP");
    EXPECT_EQ(line(), "TEMP: 19.2C");
}

TEST_F(SimOverPty, PacesItsOutputAtTheBaudRate) {
    sim::SimOptions options;
    options.baud = 9600;
    serve(options);
    const auto start = std::chrono::steady_clock::now();
    send("LOADTOPRESET");
    // Each preset line is LOADTOPRESET followed by its number twice, here for 1 to 9.
    for (int p = 1; p <= 9; ++p) {
        ASSERT_EQ(line(), "LOADTOPRESET " + std::to_string(p) + " " + std::to_string(p));
    }
    // 9 lines of 18 bytes at 960 bytes a second take about 169 ms on the wire.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The lower bound leaves room under the expected wire time. The upper bound only catches a
    // stall.
    EXPECT_GE(elapsed, 150ms);
    EXPECT_LT(elapsed, 2s);
}

// A short answer reaches the client the way a USB adapter hands it over: whole, in one
// packet, once the line falls quiet; byte by byte it trickles in.
TEST_F(SimOverPty, DeliversAnAnswerInOnePacketOrByteByByte) {
    // Each pass serves a new device at 9600 baud and resets port and server at the end, so the
    // second pass starts from nothing.
    for (const bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "byte by byte" : "packets");
        sim::SimOptions options;
        options.baud = 9600;
        options.byteByByte = byteByByte;
        serve(options);
        send("TEMP");
        // 13 bytes: the 11 characters of the answer plus CR LF.
        const std::size_t answer = std::string("TEMP: 41.5C\r\n").size();
        long first = 0;
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        // Polls every 100 µs for the first nonzero count. In packet mode that count is all 13
        // bytes at once; byte by byte it is fewer.
        while (first == 0 && std::chrono::steady_clock::now() < deadline) {
            first = port_->bytesWaiting();
            std::this_thread::sleep_for(100us);
        }
        if (byteByByte)
            EXPECT_LT(first, static_cast<long>(answer));
        else
            EXPECT_EQ(first, static_cast<long>(answer));
        EXPECT_EQ(line(), "TEMP: 41.5C");
        port_.reset();
        server_.reset();
    }
}

TEST_F(SimOverPty, SlowAndSilentFaultsDelayOrSwallowAnswers) {
    sim::SimOptions slow = fast();
    // slowMs delays the answer by at least 300 ms.
    slow.slowMs = 300;
    serve(slow);
    const auto start = std::chrono::steady_clock::now();
    send("/ss/check");
    EXPECT_EQ(line(), "/SS/CHECK/OK");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

    sim::SimOptions silent = fast();
    silent.silent = true;
    // The second serve replaces the slow device with a silent one. That device records the command
    // but never answers, and 300 cycles are enough to show that.
    serve(silent);
    send("/ss/check");
    EXPECT_EQ(line(300), "");
    EXPECT_EQ(server_->received(), Lines{"/ss/check"});
}

TEST_F(SimOverPty, LateReplyIsOvertakenByLaterAnswers) {
    sim::SimOptions options = fast();
    // The late-reply key is upper case while the command sent is lower case, yet the delay
    // applies, so the match ignores case. The TEMP answer is dropped altogether.
    options.lateReplies = {{"/SS/chip", 300}};
    options.device.dropReplies = {"TEMP"};
    serve(options);
    const auto start = std::chrono::steady_clock::now();
    send("/ss/chip");
    send("TEMP");
    send("AMPPORT");
    // AMPPORT, sent last, arrives first and well before the 300 ms delay on the chip answer ends.
    EXPECT_EQ(line(), "AMPPORT: 1 1234");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_EQ(line(), "CHIP");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    // The line between CHIP and CHIPEND is read but not checked.
    line();
    EXPECT_EQ(line(), "CHIPEND");
    EXPECT_EQ(line(300), "") << "the dropped TEMP answer never comes";
}

TEST_F(SimOverPty, LongLineBuriesTheFirstHandshakeAnswerOnly) {
    sim::SimOptions options = fast();
    // 5000 x bytes with no line end precede the first handshake answer, so ReadSerialLine returns
    // them joined to it as one line. The second answer comes clean.
    options.longLine = 5000;
    serve(options);
    send("/ss/check");
    EXPECT_EQ(line(), std::string(5000, 'x') + "/SS/CHECK/OK");
    send("/ss/check");
    EXPECT_EQ(line(), "/SS/CHECK/OK");
}

TEST_F(SimOverPty, StreamFollowsTheFirstHandshakeAnswer) {
    sim::SimOptions options = fast();
    // After the first handshake answer the device sends 200 lines, TEMP: 1C through TEMP: 200C.
    options.stream = 200;
    serve(options);
    send("/ss/check");
    EXPECT_EQ(line(), "/SS/CHECK/OK");
    for (int k = 1; k <= 200; ++k) {
        ASSERT_EQ(line(), "TEMP: " + std::to_string(k) + "C");
    }
    send("/ss/check");
    EXPECT_EQ(line(), "/SS/CHECK/OK"); // no second stream
}

TEST_F(SimOverPty, StreamStartsByTheClockWhenAskedToAndOnlyOnce) {
    sim::SimOptions options = fast();
    options.stream = 20;
    // With streamAfterMs set, the stream starts on its own, without any command sent.
    options.streamAfterMs = 50;
    serve(options);
    for (int k = 1; k <= 20; ++k) {
        ASSERT_EQ(line(), "TEMP: " + std::to_string(k) + "C");
    }
    send("/ss/check");
    EXPECT_EQ(line(), "/SS/CHECK/OK"); // the handshake starts no second stream
}

TEST_F(SimOverPty, HangsUpAfterTheGivenNumberOfLines) {
    test::TempDir dir;
    sim::SimOptions options = fast();
    // hangupAfter counts received lines: the device answers the second command, then hangs up.
    options.hangupAfter = 2;
    options.linkPath = dir / "vantor";
    serve(options);
    send("/ss/check");
    EXPECT_EQ(line(), "/SS/CHECK/OK");
    EXPECT_FALSE(port_->hungUp());
    send("TEMP");
    EXPECT_EQ(line(), "TEMP: 41.5C"); // the last command is still answered

    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!port_->hungUp() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(port_->hungUp());
    EXPECT_EQ(port_->bytesWaiting(), -1);
    EXPECT_TRUE(server_->hungUp());
    // symlink_status looks at the link itself, so even a dangling link would count as present. The
    // server must have removed it.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "vantor")));
}

// The memory file holds what the device stores, from the start and after each change,
// and a device started on it holds the same.
TEST_F(SimOverPty, KeepsItsMemoryInTheStateFileAcrossARestart) {
    test::TempDir dir;
    sim::SimOptions options = fast();
    options.statePath = dir / "flash";
    serve(options);
    sim::SimSettings onFile;
    std::string error;
    // The memory file exists and loads before any command, holding the factory IP.
    ASSERT_TRUE(sim::LoadMemory(options.statePath, onFile, &error)) << error;
    EXPECT_EQ(onFile.deviceIp, "192.168.1.50") << "the factory settings are there before any change";

    send("IP 10.0.0.7");
    send("VNSCR/W 2 3 7 1.2.3.4 12 34 5");
    EXPECT_EQ(line(), "VNSCR/DEV/W OK");
    send("AMPPORT 502");
    // Answers come in order, so once the TEMP answer arrives the settings commands sent before it
    // have been handled and the file can be read.
    send("TEMP");
    EXPECT_EQ(line(), "TEMP: 41.5C");
    ASSERT_TRUE(sim::LoadMemory(options.statePath, onFile, &error)) << error;
    EXPECT_EQ(onFile.deviceIp, "10.0.0.7");
    EXPECT_EQ(onFile.ampPort, 502);
    // Script 2 step 3 lands at [1][2]: both numbers count from 1 in the command and from 0 in
    // memory.
    EXPECT_EQ(onFile.scripts[1][2], "7 1.2.3.4 12 34 5");
    // The directory must hold at least one entry, so the loop below checks something. No name
    // containing .tmp- may be left behind.
    EXPECT_TRUE(std::filesystem::directory_iterator(dir.path()) != std::filesystem::directory_iterator());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << "left behind: " << entry.path();

    // Closing and serving again on the same state file starts a device from what the old one
    // stored.
    port_.reset();
    server_.reset();
    serve(options);
    send("IP");
    EXPECT_EQ(line(), "MY IP: 10.0.0.7");
    send("VNSCR/V 2 3");
    // The stored step reads back in the device's own form, not in the form it was written.
    EXPECT_EQ(line(), "VNSCR/DEV/V 2 3 7 1 2 3 4 12 34 5 0");
    // Deleting script 2 empties its step in the file as well.
    send("VNSCR/D 2");
    EXPECT_EQ(line(), "VNSCR/DEV/D 2");
    ASSERT_TRUE(sim::LoadMemory(options.statePath, onFile, &error)) << error;
    EXPECT_EQ(onFile.scripts[1][2], "");
}

// A pulled cable put back: the client sees the hang-up, the link comes back on a new
// pty after the pause, and the device there holds what was written before the pull.
TEST_F(SimOverPty, ReplugComesBackOnTheSameLinkHoldingItsMemory) {
    test::TempDir dir;
    sim::SimOptions options = fast();
    options.linkPath = dir / "vantor";
    // After 2 lines the device unplugs, stays away for 300 ms, then comes back behind the same
    // link.
    options.replugAfter = 2;
    options.replugMs = 300;
    serve(options);
    send("IP 10.0.0.7");
    send("TEMP");
    EXPECT_EQ(line(), "TEMP: 41.5C");
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!port_->hungUp() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(port_->hungUp());
    EXPECT_TRUE(server_->away());
    EXPECT_FALSE(server_->hungUp()) << "away for a while, not for good";

    // Waits, up to a further 3 s, until the device is back and the link path exists again.
    while ((server_->away() || !std::filesystem::exists(options.linkPath)) &&
           std::chrono::steady_clock::now() < deadline + 3s)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(server_->away());
    EXPECT_EQ(server_->unplugs(), 1);
    // The old port stays hung up, so the client opens the link anew.
    port_ = SerialPort::open(options.linkPath, {});
    ASSERT_NE(port_, nullptr);
    send("IP");
    EXPECT_EQ(line(), "MY IP: 10.0.0.7");
    send("TEMP"); // only once: the device that came back stays
    EXPECT_EQ(line(), "TEMP: 41.5C");
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(port_->hungUp());
}

TEST_F(SimOverPty, ReplacesAStaleLinkButNeverARealFile) {
    test::TempDir dir;
    // A symlink whose target does not exist is taken over as the device link, and stop removes it
    // afterwards.
    std::filesystem::create_symlink("/nonexistent/pts/99", dir / "stale");
    sim::SimOptions options = fast();
    options.linkPath = dir / "stale";
    serve(options);
    send("/ss/check");
    EXPECT_EQ(line(), "/SS/CHECK/OK");
    server_->stop();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "stale")));

    std::ofstream(dir / "real") << "keep";
    options.linkPath = dir / "real";
    // A regular file at the link path makes start fail with a reason, and the file stays as it
    // was.
    sim::SimServer refused(options);
    std::string error;
    EXPECT_FALSE(refused.start(&error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "real"));
}

// ---------------------------------------------------------------------------
// The program.

TEST(SimProgram, ServesOnItsLinkAndCleansUpOnSigterm) {
    test::TempDir dir;
    const std::string link = dir / "vantor";
    int out[2];
    // A pipe carries the child's standard output back to the test.
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the write end becomes standard output and the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The strings stay alive in args while argv points into them. posix_spawn takes a
    // null-terminated array of char*.
    std::vector<std::string> args = {VANTOR_SIM_PATH, "--link", link, "--baud", "115200", "--model", "TB6"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, VANTOR_SIM_PATH, &actions, nullptr, argv.data(), environ), 0);
    // The parent then closes its copy of the write end, so the last read below sees end of file
    // once the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // The ready line comes before anything may open the link.
    std::string ready;
    char c = 0;
    // Reads one byte at a time so that nothing past the ready line is consumed.
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        ready.push_back(c);
    }
    // The ready line names the pty and the link that points to it.
    EXPECT_TRUE(ready.starts_with("vantor-sim: /dev/pts/")) << ready;
    EXPECT_TRUE(ready.ends_with(" -> " + link)) << ready;

    {
        // The port lives only in this block, so it is closed before the program is signalled.
        auto port = SerialPort::open(link, {});
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->writeAll("/ss/check\r\nLOADTOPRESET\r\n"));
        EXPECT_EQ(ReadSerialLine(*port, 2000), "/SS/CHECK/OK");
        int presets = 0;
        // Counts preset lines until a read brings something else or times out empty. The TB6 model
        // gives 6.
        while (ReadSerialLine(*port, 200).starts_with("LOADTOPRESET")) {
            ++presets;
        }
        EXPECT_EQ(presets, 6);
    }

    // SIGTERM must end the program with status 0 and remove the link.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    // Nothing but the ready line on standard output.
    EXPECT_EQ(::read(out[0], &c, 1), 0);
    ::close(out[0]);
}

TEST(SimProgram, ReplyFaultSwitchesReachTheDevice) {
    test::TempDir dir;
    const std::string link = dir / "vantor";
    test::Process sim({VANTOR_SIM_PATH, "--link", link, "--baud", "0", "--late-reply", "temp:200", "--drop-reply", "IP",
                       "--silent-step", "1"},
                      dir.path());
    ASSERT_TRUE(sim.started());
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // No ready line is read here, so the test polls every 5 ms, for up to 5 s, until the link
    // appears.
    while (!std::filesystem::exists(link) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    auto port = SerialPort::open(link, {});
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->writeAll("IP\r\nTEMP\r\nVNSCR/V 1 1\r\nVNSCR/V 1 1\r\nAMPPORT\r\n"));
    // Of the five commands, IP gets no answer and only one of the two identical VNSCR/V requests
    // is answered. AMPPORT comes before TEMP, which the lower-case temp:200 key holds back, and
    // nothing follows within 200 cycles.
    EXPECT_EQ(ReadSerialLine(*port, 2000), "VNSCR/DEV/V 1 1 255 0 0 0 0 12 34 0 0");
    EXPECT_EQ(ReadSerialLine(*port, 2000), "AMPPORT: 1 1234");
    EXPECT_EQ(ReadSerialLine(*port, 2000), "TEMP: 41.5C");
    EXPECT_EQ(ReadSerialLine(*port, 200), "");
}

TEST(SimProgram, ReportsTheIdentityItIsGiven) {
    test::TempDir dir;
    const std::string link = dir / "vantor";
    // The command line's UTF-8 goes out as the device's 8-bit characters.
    test::Process sim({VANTOR_SIM_PATH, "--link", link, "--baud", "0", "--serial",
                       "\xC3\x84\xC3\x96\xC3\x9C"
                       "12345",
                       "--firmware", "V2.0 beta", "--intern", "Rack 4"},
                      dir.path());
    ASSERT_TRUE(sim.started());
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!std::filesystem::exists(link) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    auto port = SerialPort::open(link, {});
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->writeAll("/ss/chip\r\n"));
    EXPECT_EQ(ReadSerialLine(*port, 2000), "CHIP");
    // The literals are split where an escape is followed by a hex digit, such as C after \x02 or 1
    // after \xDC, which a \x escape would otherwise absorb. The fields sit between 0x02 and 0x03,
    // separated by 0x1c, and each two-byte UTF-8 character of the serial arrives as one byte.
    EXPECT_EQ(ReadSerialLine(*port, 2000), "CHIPDATA \x02"
                                           "Chipset: STM32F407\x1c"
                                           "CPU Clock: 168 MHz\x1c"
                                           "Firmware: V2.0 beta\x1c"
                                           "Hardware: R3\x1c"
                                           "Intern: Rack 4\x1c"
                                           "Serial: \xC4\xD6\xDC"
                                           "12345\x03");
    EXPECT_EQ(ReadSerialLine(*port, 2000), "CHIPEND");
}

TEST(SimProgram, RefusesMalformedFaultSwitches) {
    test::TempDir dir;
    // Every case must end the program with exit code 2. --late-reply is refused without a name,
    // colon or numeric delay, or with -1. --replug-after is refused without a colon, with a zero
    // count or with a non-numeric delay. Empty values, a 0x1c byte, text with no 8-bit form,
    // invalid UTF-8, an 8-bit control character and a 65-character intern are refused too.
    const std::vector<std::vector<std::string>> cases = {
        {"--late-reply", "TEMP"},
        {"--late-reply", ":100"},
        {"--late-reply", "TEMP:"},
        {"--late-reply", "TEMP:x"},
        {"--late-reply", "TEMP:-1"},
        {"--drop-reply"},
        {"--drop-reply", ""},
        {"--silent-step", "0"},
        {"--silent-step"},
        {"--serial"},
        {"--serial", ""},
        {"--firmware", "V1\x1c"
                       "2"},
        {"--serial", "\xE2\x82\xAC"
                     "12345"}, // no 8-bit form
        {"--serial", "\xC4"
                     "12345"},        // not UTF-8
        {"--firmware", "V1\xC2\x85"}, // an 8-bit control character
        {"--intern", std::string(65, 'a')},
        {"--replug-after", "5"},
        {"--replug-after", "0:100"},
        {"--replug-after", "5:x"},
        {"--state"},
        {"--state", ""},
    };
    for (const auto& bad : cases) {
        // Each run gets the same link path with one bad switch appended.
        std::vector<std::string> argv = {VANTOR_SIM_PATH, "--link", dir / "vantor"};
        argv.insert(argv.end(), bad.begin(), bad.end());
        // The trace shows the switch and, if it has one, its last value.
        SCOPED_TRACE(bad.front() + (bad.size() > 1 ? " " + bad.back() : ""));
        test::Process sim(argv, dir.path());
        // The program must exit on its own within 5 s instead of going on to serve.
        ASSERT_TRUE(sim.wait(5s));
        EXPECT_EQ(sim.exitCode(), 2);
    }
    // A memory file that is not one is refused rather than overwritten.
    std::ofstream(dir / "flash") << "IP=10.0.0.1\n";
    // --state pointing at a file not in memory form exits with code 1, not 2.
    test::Process sim({VANTOR_SIM_PATH, "--link", dir / "vantor", "--state", dir / "flash"}, dir.path());
    ASSERT_TRUE(sim.wait(5s));
    EXPECT_EQ(sim.exitCode(), 1);
    EXPECT_EQ(test::ReadFile(dir / "flash"), "IP=10.0.0.1\n");
}

} // namespace
} // namespace vantor
