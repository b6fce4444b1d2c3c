// Devices behind ser2net on the loopback address, raw TCP and RFC 2217, reached by the
// link and by vantor-cli as if they were local.

#include "CliProcess.h"
#include "FakeViews.h"
#include "Ser2net.h"
#include "SimServer.h"
#include "TestApp.h"
#include "app/Json.h"

#include "app/MainLoop.h"
#include "app/Session.h"
#include "config/ConfigFile.h"
#include "link/Protocol.h"
#include "link/SerialPort.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>

namespace vantor {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// The fixture is skipped where ser2net is not installed. Members are destroyed in reverse order:
// ser2net_ first, then the simulators it serves, then the folder holding their links.
class NetworkPorts : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::Ser2netPath().empty())
            GTEST_SKIP() << "ser2net is not installed (tools/packages-test.txt)";
    }
    // Each simulator gets a link name numbered by how many already exist (vantor0, vantor1, and so
    // on) and a 115200 baud line. The returned reference stays valid as the vector grows, because
    // each server lives behind its own unique_ptr.
    sim::SimServer& startSim(sim::SimOptions options = {}) {
        options.linkPath = dir_ / ("vantor" + std::to_string(sims_.size()));
        options.baud = 115200;
        sims_.push_back(std::make_unique<sim::SimServer>(options));
        std::string error;
        EXPECT_TRUE(sims_.back()->start(&error)) << error;
        return *sims_.back();
    }
    test::CliResult run(const Args& args) {
        // The CLI runs in the temp folder. Its scan prefix points at a name that does not exist,
        // so no local port is found, and its data folder sits inside the temp folder.
        return test::CliProcess(VANTOR_CLI_PATH, dir_.path(), args,
                                {"VANTOR_SCAN_PREFIXES=" + (dir_ / "none"), "XDG_DATA_HOME=" + (dir_ / "data")})
            .finish();
    }
    static std::string Name(const test::Ser2net::Share& share) {
        return std::string(share.rfc2217 ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(share.port);
    }

    test::TempDir dir_;
    std::vector<std::unique_ptr<sim::SimServer>> sims_;
    test::Ser2net ser2net_;
};

TEST_F(NetworkPorts, Rfc2217SetsTheLineSpeedOnTheServersPortAndBothModesRead) {
    // One device per share: ser2net opens a device for one connection at a time.
    sim::SimServer& sim = startSim();
    // shares[0] is RFC 2217 and serves `sim`; shares[1] is raw TCP and serves a second simulator.
    std::vector<test::Ser2net::Share> shares{{sim.slavePath(), true}, {startSim().slavePath(), false}};
    ASSERT_TRUE(ser2net_.start(dir_, shares));
    {
        // The port lives only in this block, so it is closed before the CLI connects to the same
        // share.
        SerialParams params;
        params.port = Name(shares[0]);
        params.baud = 19200;
        std::string error;
        auto port = SerialPort::open(params.port, params, &error);
        ASSERT_NE(port, nullptr) << error;
        // The pseudo-terminal ser2net holds now runs at the speed the settings asked for.
        const int fd = ::open(sim.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
        ::close(fd);
    }
    // Both modes are read through the CLI, and the serial number checked is the one the simulator
    // reports.
    for (const auto& share : shares) {
        const test::CliResult read = run({"read", Name(share)});
        EXPECT_EQ(read.exit, 0) << Name(share) << read.out << read.err;
        EXPECT_NE(read.out.find("Serial: 00012345\n"), std::string::npos) << read.out;
    }
}

TEST_F(NetworkPorts, AllWithAPortsFileProvisionsAndAuditsDevicesOfSeveralMachines) {
    std::vector<test::Ser2net::Share> shares;
    // i != 1 makes shares 0 and 2 RFC 2217 and share 1 raw TCP. The local simulator added after
    // them is sims_[3], so sims_[1] serves shares[1].
    for (int i = 0; i < 3; ++i)
        shares.push_back({startSim().slavePath(), i != 1});
    sim::SimServer& local = startSim();
    ASSERT_TRUE(ser2net_.start(dir_, shares));
    // Saved by an editor that puts the UTF-8 mark first and ends a line with CR alone.
    std::string list = "\xEF\xBB\xBF# rack A\n" + Name(shares[0]) + "\n\n" + Name(shares[1]) + "   # rack B\r" +
                       Name(shares[2]) + "\n" + local.portPath() + "\n";
    test::WriteFile(dir_ / "ports.txt", list);

    DeviceConfig wanted;
    wanted.deviceIp = Ipv4Value("10.4.0.2");
    wanted.netmask = Ipv4Value("255.255.255.0");
    wanted.ampIp = Ipv4Value("10.4.0.9");
    wanted.ampPort = 5000;
    wanted.loadingMode = 14;
    test::WriteFile(dir_ / "hall.vntdev", SerializeConfigFile("", wanted));

    const test::CliResult written = run({"--all", "--ports", "ports.txt", "--json", "write", "hall.vntdev"});
    EXPECT_EQ(written.exit, 0) << written.out << written.err;
    // Every simulator, the local one included, now holds the written amp port.
    for (const auto& sim : sims_)
        EXPECT_EQ(sim->device().settings().ampPort, 5000);

    const test::CliResult audit = run({"--all", "--ports", "ports.txt", "check", "hall.vntdev"});
    EXPECT_EQ(audit.exit, 0) << audit.out << audit.err;
    EXPECT_NE(audit.out.find("4 of 4 devices match the file"), std::string::npos) << audit.out;

    // One device changed behind our back: the audit names it and the field, and sent
    // nothing but queries.
    sims_[1]->editDevice([](sim::SimDevice& d) { d.settings().netmask = "255.255.0.0"; });
    // Commands received before the audit are skipped when checking that the audit only queried.
    const long before = static_cast<long>(sims_[1]->received().size());
    const test::CliResult differs = run({"--all", "--ports", "ports.txt", "--json", "check", "hall.vntdev"});
    // Exit code 1 marks a mismatch, and the JSON lists the four devices in the order of the ports
    // file.
    EXPECT_EQ(differs.exit, 1);
    const auto json = ParseJson(differs.out);
    ASSERT_TRUE(json) << differs.out;
    const Json& devices = (*json).at("devices");
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices.at(1).at("port").get<std::string>(), Name(shares.at(1)));
    EXPECT_EQ(devices.at(1).at("result").get<std::string>(), "differs");
    EXPECT_EQ(devices.at(1).at("message").get<std::string>(), "DeviceNET: device 255.255.0.0, file 255.255.255.0");
    EXPECT_EQ(devices.at(0).at("result").get<std::string>(), "ok");
    const std::vector<std::string> received = sims_[1]->received();
    for (std::size_t i = static_cast<std::size_t>(before); i < received.size(); ++i)
        EXPECT_EQ(received[i].find(' '), std::string::npos) << "not a query: " << received[i];

    // Checked alone and without --json, the same difference is printed as one plain line.
    const test::CliResult one = run({"check", Name(shares[1]), "hall.vntdev"});
    EXPECT_EQ(one.exit, 1);
    EXPECT_EQ(one.out, "DeviceNET: device 255.255.0.0, file 255.255.255.0\n");
}

TEST_F(NetworkPorts, AServerThatStopsMidTransferIsALostPort) {
    sim::SimOptions slow;
    // Each answer is delayed 40 ms, so the write is still under way when the server stops.
    slow.slowMs = 40;
    sim::SimServer& sim = startSim(slow);
    std::vector<test::Ser2net::Share> shares{{sim.slavePath(), false}};
    ASSERT_TRUE(ser2net_.start(dir_, shares));
    test::WriteFile(dir_ / "new.vntscr", "1.2.3.4#presetload#1\r\n1.2.3.4#presetload#2\r\n1.2.3.4#presetload#3\r\n");

    test::CliProcess cli(VANTOR_CLI_PATH, dir_.path(),
                         {"--json", "--timeout", "500", "script", "write", Name(shares[0]), "2", "new.vntscr"},
                         {"XDG_DATA_HOME=" + (dir_ / "data")});
    // rfind at position 0 tests for a prefix. The wait ends once the first line of script 2 has
    // been sent, or after 10 seconds.
    ASSERT_TRUE(test::WaitFor(
        [&] {
            for (const std::string& line : sim.received())
                if (line.rfind("VNSCR/W 2 1 ", 0) == 0)
                    return true;
            return false;
        },
        10s));
    ser2net_.stop();
    const test::CliResult lost = cli.finish();
    EXPECT_EQ(lost.exit, 1);
    const auto json = ParseJson(lost.out);
    ASSERT_TRUE(json) << lost.out;
    const Json& device = (*json).at("devices").at(0);
    // The message carries both the refused connection and what was already in the device.
    EXPECT_EQ(device.at("result").get<std::string>(), "half-programmed") << lost.out;
    EXPECT_EQ(device.at("cause").get<std::string>(), "link-lost") << lost.out;
    EXPECT_NE(device.at("message").get<std::string>().find("connection refused"), std::string::npos)
        << device.at("message").get<std::string>();
    EXPECT_NE(device.at("message").get<std::string>().find("the previous script 2 is in "), std::string::npos);
}

TEST_F(NetworkPorts, TheWindowsLoopConnectsAgainWhenTheServerComesBack) {
    sim::SimServer& sim = startSim();
    std::vector<test::Ser2net::Share> shares{{sim.slavePath(), true}};
    ASSERT_TRUE(ser2net_.start(dir_, shares));

    test::RecordingDialogs dialogs;
    test::RecordingMainView view;
    test::TestApp core{dialogs};
    core.views.setMain(&view);
    ProgramSettings settings;
    // directconnect is on, so the loop keeps trying the same network name after it is lost.
    settings.directconnect = 1;
    settings.serial.port = Name(shares[0]);
    settings.serial.baud = 115200;
    core.settings.set(settings);
    core.settings.currentPort = settings.serial.port;
    MainLoop loop{core.ctx};
    const auto passUntil = [&](auto done) {
        for (int i = 0; i < 10000 && !done(); ++i) {
            loop.runPass();
            std::this_thread::sleep_for(1ms);
        }
        return done();
    };
    const auto ready = [&] { return core.state.connectionState.load() == ConnectionState::DeviceReady; };

    ConnectDevice(core.ctx, settings.serial);
    ASSERT_TRUE(passUntil(ready)) << dialogs.messageTexts().size();
    ser2net_.stop(); // the box's server goes away: a lost port, as a pulled cable
    ASSERT_TRUE(passUntil([&] { return !core.state.connected.load(); }));
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"Connection to the device lost!"});
    for (int i = 0; i < 300; ++i) { // a while away: probes come and go, nothing is reported again
        loop.runPass();
        std::this_thread::sleep_for(1ms);
    }

    // ser2net restarts with the same shares, so the name the settings hold points at the server
    // again.
    ASSERT_TRUE(ser2net_.start(dir_, shares)); // back, on the same port
    EXPECT_TRUE(passUntil(ready));
    EXPECT_EQ(view.statusTexts().back(), "Device in servicemode!");
    EXPECT_EQ(dialogs.messageTexts().size(), 1u);
    Disconnect(core.ctx);
}

TEST_F(NetworkPorts, OpenFailuresSayWhatHappened) {
    // A loopback port with nothing listening, so a connection to it is refused.
    const int closed = test::FreeLoopbackPort();
    for (const auto& [name, says] : std::vector<std::pair<std::string, std::string>>{
             {"tcp://127.0.0.1:" + std::to_string(closed), "connection refused"},
             {"rfc2217://no-such-host.invalid:7000", "host not found"},
             {"tcp://127.0.0.1", "not a network port name"}}) {
        std::string error;
        EXPECT_EQ(SerialPort::open(name, {}, &error), nullptr);
        // rfind at 0 requires the error to start with "cannot open <name>: <reason>".
        EXPECT_EQ(error.rfind("cannot open " + name + ": " + says, 0), 0u) << error;
    }
    // A raw server in front of the port: RFC 2217 is not taken up, and the error says so.
    sim::SimServer& sim = startSim();
    std::vector<test::Ser2net::Share> shares{{sim.slavePath(), false}};
    ASSERT_TRUE(ser2net_.start(dir_, shares));
    std::string error;
    // The share is raw, so opening it with the rfc2217 scheme fails.
    EXPECT_EQ(SerialPort::open("rfc2217://127.0.0.1:" + std::to_string(shares[0].port), {}, &error), nullptr);
    EXPECT_NE(error.find("did not take up RFC 2217"), std::string::npos) << error;
}

} // namespace
} // namespace vantor
