// The built program, started as a user starts it, against the simulator. Runs under an
// X server when DISPLAY is set (tools/test.sh wraps the tests in xvfb-run), else offscreen.

#include "Process.h"
#include "Ser2net.h"
#include "TempDir.h"

#include "app/ProgramSettings.h"
#include "app/SettingsFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <termios.h>
#include <thread>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> DisplayEnv() {
    std::vector<std::string> env{"VANTOR_SCAN_PREFIXES="};
    if (!std::getenv("DISPLAY"))
        env.push_back("QT_QPA_PLATFORM=offscreen");
    return env;
}

std::string LogOf(const TempDir& dir) {
    auto logs = dir.files("CFGVN_LOG_");
    return logs.empty() ? "" : ReadFile(dir.file(logs.back()));
}

TEST(Program, FirstStartInAnEmptyFolderWritesTheDefaultSettings) {
    TempDir dir;
    Process program({VANTOR_CONFIG_PATH, "-saveinfos"}, dir.path(), DisplayEnv());
    ASSERT_TRUE(program.started());
    // No port: the "Can't found a serial port!" box waits for the user; ending the
    // program closes it, and start-up ends at the first-start window.
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(program.running());
    program.signal(SIGTERM);
    ASSERT_TRUE(program.wait(10s));
    EXPECT_EQ(program.exitCode(), 0);
    // The bytes themselves are asserted by the start-up tests; here: the program wrote them.
    SettingsFile defaults;
    ProgramSettings fresh;
    fresh.firststart = 0;
    for (SettingKey key : AllSettingKeys())
        WriteSetting(defaults, key, fresh);
    EXPECT_EQ(ReadFile(dir.file("brk-cfgvnt.cnf")), defaults.serialize());
    std::string log = LogOf(dir);
    EXPECT_NE(log.find("Erster Start, versuche Settings zu schreiben..."), std::string::npos) << log;
    EXPECT_NE(log.find("Setting-Datei angelegt!"), std::string::npos) << log;
    EXPECT_EQ(log.find("Öffne Hauptfenster..."), std::string::npos) << log;
}

TEST(Program, FirstStartWithADeviceRemembersItsPortAndEndsWhenTheWindowCloses) {
    TempDir dir;
    const std::string link = dir.file("ttyVNT0");
    Process sim({VANTOR_SIM_PATH, "--link", link}, dir.path());
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(link); }, 10s));
    auto env = DisplayEnv();
    env[0] = "VANTOR_SCAN_PREFIXES=" + dir.file("ttyVNT");
    Process program({VANTOR_CONFIG_PATH, "x", "-log"}, dir.path(), env);
    ASSERT_TRUE(WaitFor([&] { return LogOf(dir).find("Öffne Erststart Fenster...") != std::string::npos; }, 20s));
    program.signal(SIGTERM);
    ASSERT_TRUE(program.wait(10s));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_NE(ReadFile(dir.file("brk-cfgvnt.cnf")).find("\r\nserialport = " + link + "\r\n"), std::string::npos);
    EXPECT_EQ(LogOf(dir).find("Öffne Hauptfenster..."), std::string::npos);
}

TEST(Program, ConnectsToTheSimulatorAndSurvivesItsLoss) {
    TempDir dir;
    const std::string link = dir.file("ttyVNT0");
    Process sim({VANTOR_SIM_PATH, "--link", link, "--baud", "115200"}, dir.path());
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(link); }, 10s));
    WriteFile(dir.file("brk-cfgvnt.cnf"), "\xEF\xBB\xBF\r\nfirststart = 0\r\nserialport = \r\nserialbaud = 115200\r\n");

    auto env = DisplayEnv();
    env[0] = "VANTOR_SCAN_PREFIXES=" + dir.file("ttyVNT");
    Process program({VANTOR_CONFIG_PATH, "-dfydfrp8032"}, dir.path(), env);
    ASSERT_TRUE(WaitFor([&] { return LogOf(dir).find("INFO_Msg#") != std::string::npos; }, 20s));
    ASSERT_TRUE(WaitFor([&] { return LogOf(dir).find("INPUT#/SS/CHECK/OK") != std::string::npos; }, 20s)) << LogOf(dir);
    EXPECT_NE(LogOf(dir).find("OUTPUT#/ss/check"), std::string::npos);

    sim.signal(SIGTERM); // the device goes away
    ASSERT_TRUE(sim.wait(5s));
    // The report waits in a message box; its log entry follows when the box closes.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(program.running());

    program.signal(SIGTERM);
    ASSERT_TRUE(program.wait(10s));
    EXPECT_EQ(program.exitCode(), 0);
    std::string log = LogOf(dir);
    auto lost = log.find("ERROR_Msg#");
    ASSERT_NE(lost, std::string::npos) << log;
    EXPECT_EQ(log.substr(lost + 20, 30), "Connection to the device lost!") << log;
    EXPECT_EQ(log.find("ERROR_Msg#", lost + 1), std::string::npos) << "reported once";
}

// SIGTERM, SIGINT or SIGHUP while a transfer runs: the program ends as its window's
// close does, but only once the transfer has come to its end, and a second signal
// ends it at once.
TEST(Program, ASignalDuringATransferEndsTheProgramOnceTheTransferIsOver) {
    struct Case {
        std::vector<int> signals;
        bool readEnds; // whether the read runs to its end before the program ends
    };
    for (const Case& c : {Case{{SIGTERM}, true}, Case{{SIGHUP}, true}, Case{{SIGTERM, SIGINT}, false}}) {
        SCOPED_TRACE(c.signals.size() == 1 ? c.signals[0] : -1);
        TempDir dir;
        const std::string link = dir.file("ttyVNT0");
        // Every answer late: the automatic read takes a few seconds.
        Process sim({VANTOR_SIM_PATH, "--link", link, "--baud", "115200", "--slow-ms", "250"}, dir.path());
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(link); }, 10s));
        WriteFile(dir.file("brk-cfgvnt.cnf"),
                  "\xEF\xBB\xBF\r\nfirststart = 0\r\nserialport = \r\nserialbaud = 115200\r\ndirectrefresh = 1\r\n");
        auto env = DisplayEnv();
        env[0] = "VANTOR_SCAN_PREFIXES=" + dir.file("ttyVNT");
        Process program({VANTOR_CONFIG_PATH, "-dfydfrp8032"}, dir.path(), env);
        // The handshake reads the device's chip block first; the read follows with its
        // queries and ends on a chip block of its own.
        const auto chipBlocks = [&] {
            const std::string log = LogOf(dir);
            std::size_t count = 0;
            for (std::size_t at = log.find("INPUT#CHIPEND"); at != std::string::npos;
                 at = log.find("INPUT#CHIPEND", at + 1))
                ++count;
            return count;
        };
        ASSERT_TRUE(WaitFor([&] { return LogOf(dir).find("OUTPUT#AMPIP") != std::string::npos; }, 30s)) << LogOf(dir);
        ASSERT_EQ(chipBlocks(), 1u) << "the read is still under way";
        for (const int signal : c.signals) {
            program.signal(signal);
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(program.wait(c.readEnds ? 40s : 10s));
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_EQ(chipBlocks() == 2, c.readEnds) << LogOf(dir);
    }
}

TEST(Program, ReadsADeviceBehindSer2netOverRfc2217AtTheLineSpeedOfItsSettings) {
    if (Ser2netPath().empty())
        GTEST_SKIP() << "ser2net is not installed (tools/packages-test.txt)";
    TempDir dir;
    const std::string link = dir.file("remote0");
    Process sim({VANTOR_SIM_PATH, "--link", link, "--baud", "19200"}, dir.path());
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(link); }, 10s));
    Ser2net ser2net;
    std::vector<Ser2net::Share> shares{{link, true}};
    ASSERT_TRUE(ser2net.start(dir, shares));
    const std::string port = "rfc2217://127.0.0.1:" + std::to_string(shares[0].port);
    WriteFile(dir.file("brk-cfgvnt.cnf"), "\xEF\xBB\xBF\r\nfirststart = 0\r\nserialport = " + port +
                                              "\r\nserialbaud = 19200\r\ndirectconnect = 1\r\ndirectrefresh = 1\r\n");

    // Nothing local to scan: the configured network port is the only way to the device.
    Process program({VANTOR_CONFIG_PATH, "-saveinfos"}, dir.path(), DisplayEnv());
    ASSERT_TRUE(WaitFor([&] { return LogOf(dir).find("INPUT#/SS/CHECK/OK") != std::string::npos; }, 20s)) << LogOf(dir);
    // The automatic read went through too, to the chip block at its end.
    ASSERT_TRUE(WaitFor([&] { return LogOf(dir).find("INPUT#CHIPEND") != std::string::npos; }, 20s)) << LogOf(dir);

    // The server set the pseudo-terminal it holds to the speed the settings ask for.
    const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
    ::close(fd);

    program.signal(SIGTERM);
    ASSERT_TRUE(program.wait(10s));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(LogOf(dir).find("ERROR_Msg#"), std::string::npos) << LogOf(dir);
}

} // namespace
