// vantor-cli against several simulated devices at once, run as the program it is.

#include "Process.h"
#include "TempDir.h"
#include "app/Json.h"

#include "config/ConfigFile.h"
#include "link/Protocol.h"
#include "link/SerialPort.h"
#include "script/ScriptFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sys/wait.h>

namespace vantor {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// The outcome of one vantor-cli run: exit is its exit status, or -1 when it did not exit normally
// (for example when a signal ended it); out and err hold all it wrote to standard output and
// standard error.
struct CliRun {
    int exit = -1;
    std::string out;
    std::string err;
};

// Wraps text in single quotes for /bin/sh, inside which no character is special, so every path and
// argument that run() puts on the command line passes through here.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    // An embedded quote closes the quoted part, adds an escaped quote and reopens it: a'b becomes
    // 'a'\''b'.
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The devices every simulator starts with (RK9 and TB6 alike).
DeviceConfig SimDefaults() {
    // Tests build expected files from these values and compare them byte for byte with what
    // vantor-cli reads, so any value that drifts from the simulator's start makes those
    // comparisons fail.
    DeviceConfig config;
    config.deviceIp = Ipv4Value("192.168.1.50");
    config.netmask = Ipv4Value("255.255.255.0");
    config.ampIp = Ipv4Value("192.168.1.60");
    config.ampPort = 1234;
    config.loadingMode = 15;
    return config;
}
// The serial each simulator here reports unless started with --serial; passed to
// SerializeConfigFile so expected files carry the device's own DeviceSerial.
constexpr const char* kSimSerial = "00012345";

// Each test gets its own temporary folder; the simulators are child processes kept in sims_ for
// the whole test, each making its link as a path in that folder.
class Cli : public ::testing::Test {
protected:
    // Starts one simulator per entry, with its options, as <dir>/vantor0, vantor1, ...
    void startSims(const std::vector<Args>& sims) {
        // A simulator's index is sims_.size() before it is added, so the first becomes vantor0 and
        // a later call keeps counting from there.
        for (const Args& extra : sims) {
            const std::string link = port(sims_.size());
            // The entry's own options are appended after the link and the baud.
            Args argv{VANTOR_SIM_PATH, "--link", link, "--baud", "115200"};
            argv.insert(argv.end(), extra.begin(), extra.end());
            sims_.push_back(std::make_unique<test::Process>(argv, dir_.path()));
            // A fatal assertion inside this void helper returns only from startSims, not from the
            // test that called it.
            ASSERT_TRUE(sims_.back()->started());
            // The link path exists only once the simulator has made it; waiting up to 5 s keeps
            // vantor-cli from running before the port is there.
            ASSERT_TRUE(test::WaitFor([&] { return std::filesystem::exists(link); }, 5s)) << link;
        }
    }
    // Path of the i-th simulator's link, e.g. port(2) is <folder>/vantor2; tests pass it as the
    // port argument and match it against the port names the program prints.
    std::string port(std::size_t i) const { return dir_ / ("vantor" + std::to_string(i)); }

    // Runs vantor-cli in the folder with the simulators as the only ports it sees.
    CliRun run(const Args& args) {
        // The cd makes relative file names in args resolve in the folder, and the assignments
        // apply to this one command only; XDG_DATA_HOME inside the folder keeps whatever
        // vantor-cli stores under the data home out of the real one.
        std::string command = "cd " + Quoted(dir_.path()) + " && VANTOR_SCAN_PREFIXES=" + Quoted(dir_ / "vantor") +
                              " XDG_DATA_HOME=" + Quoted(dir_ / "data") + " " + Quoted(VANTOR_CLI_PATH);
        for (const std::string& arg : args)
            command += " " + Quoted(arg);
        // std::system returns only a status, so both streams go to files in the folder,
        // overwritten by each run and read back below.
        command += " >" + Quoted(dir_ / "cli.out") + " 2>" + Quoted(dir_ / "cli.err");
        const int status = std::system(command.c_str());
        CliRun result;
        // WEXITSTATUS means something only when WIFEXITED holds; -1 matches no exit code a test
        // expects.
        result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = test::ReadFile(dir_ / "cli.out");
        result.err = test::ReadFile(dir_ / "cli.err");
        return result;
    }

    void writeFile(const std::string& name, const std::string& bytes) { test::WriteFile(dir_ / name, bytes); }

    // Declared before sims_, so the simulators are destroyed before the folder is.
    test::TempDir dir_;
    std::vector<std::unique_ptr<test::Process>> sims_;
};

// The results of --json in device order ("ok", "timeout", ...).
std::vector<std::string> JsonResults(const std::string& json) {
    // EXPECT rather than ASSERT because this returns a value; an unparsable document fails the
    // test and gives an empty list, which then also differs from the expected results.
    const auto parsed = ParseJson(json);
    EXPECT_TRUE(parsed) << json;
    std::vector<std::string> results;
    // The ports command lists its entries under "ports", the other commands under "devices"; the
    // key is chosen by which one is present.
    if (parsed)
        for (const Json& device : parsed->at(parsed->contains("ports") ? "ports" : "devices"))
            results.push_back(device.at("result").get<std::string>());
    return results;
}

TEST_F(Cli, ReadPrintsTheDeviceAndSavesTheFileTheWindowSaves) {
    startSims({{"--model", "TB6"}});
    // Without -o, read prints a readable summary; each expected line is searched with its newline,
    // so extra text after it on the same line would not match.
    const CliRun shown = run({"read", port(0)});
    EXPECT_EQ(shown.exit, 0) << shown.err;
    for (const char* line : {"Serial: 00012345\n", "Device IP: 192.168.1.50\n", "AMP port: 1234 (default)\n",
                             "Board Temp: 41.5C\n", "Internal name: VNT-TB6\n"})
        EXPECT_NE(shown.out.find(line), std::string::npos) << line << " in\n" << shown.out;

    // With -o the same read writes the file, checked byte for byte against the serializer's output
    // for the simulator's serial and starting values.
    const CliRun saved = run({"read", port(0), "-o", "device.vntdev"});
    EXPECT_EQ(saved.exit, 0) << saved.err;
    EXPECT_EQ(test::ReadFile(dir_ / "device.vntdev"), SerializeConfigFile(kSimSerial, SimDefaults()));
}

TEST_F(Cli, WriteProgramsEveryFieldAndVerifiesByReadingBack) {
    startSims({{}});
    DeviceConfig wanted;
    wanted.deviceIp = Ipv4Value("10.0.0.200"); // a last octet above 127 is a negative number in the file
    wanted.netmask = Ipv4Value("255.255.0.0");
    wanted.ampIp = Ipv4Value("10.0.0.7");
    wanted.ampPort = 4321;
    wanted.loadingMode = 16;
    // The file comes from the project's own serializer, so only the command's handling is under
    // test here.
    writeFile("cfg.vntdev", SerializeConfigFile(kSimSerial, wanted));

    const CliRun written = run({"write", port(0), "cfg.vntdev"});
    EXPECT_EQ(written.exit, 0) << written.err;
    // Reading back into a second file and comparing bytes confirms all five fields took, the high
    // last octet included.
    ASSERT_EQ(run({"read", port(0), "-o", "back.vntdev"}).exit, 0);
    EXPECT_EQ(test::ReadFile(dir_ / "back.vntdev"), test::ReadFile(dir_ / "cfg.vntdev"));

    // A port the device cannot take is refused before anything is sent.
    wanted.ampPort = 70000;
    // The serial is left empty; the refusal comes from the value check alone.
    writeFile("bad.vntdev", SerializeConfigFile("", wanted));
    const CliRun refused = run({"write", port(0), "bad.vntdev"});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find("bad.vntdev:6: AMPPORT: 70000: out of range"), std::string::npos) << refused.err;
}

TEST_F(Cli, ScriptRoundTripAndMalformedStepsRefusedBeforeSending) {
    startSims({{}});
    // An empty row keeps its position, as in the window's steps list.
    writeFile("in.vntscr", "192.168.1.20#mute#all\r\n\r\n192.168.1.20#presetload#12\r\n\r\n"
                           "255.255.255.255#unmute#ch#3\r\n192.168.1.20#remote#off\r\n");
    // Written to slot 4; the file has CRLF line ends and empty rows at positions 2 and 4.
    const CliRun written = run({"script", "write", port(0), "4", "in.vntscr"});
    EXPECT_EQ(written.exit, 0) << written.err;

    // Read back, each step is where it was written: the gaps are empty lines.
    ASSERT_EQ(run({"script", "read", port(0), "4", "-o", "out.vntscr"}).exit, 0);
    // Byte equality with the input shows both the CRLF ends and both gaps survive the round trip.
    EXPECT_EQ(test::ReadFile(dir_ / "out.vntscr"), test::ReadFile(dir_ / "in.vntscr"));

    // One separator only: refused, and the slot keeps what it had.
    writeFile("bad.vntscr", "192.168.1.20#presetload#5\r\n192.168.1.20#mute\r\n");
    const CliRun refused = run({"script", "write", port(0), "4", "bad.vntscr"});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find("bad.vntscr:2: step \"192.168.1.20#mute\": not a step"), std::string::npos)
        << refused.err;
    // More steps than the device has positions: refused as well.
    std::string eleven;
    // Eleven identical valid steps: each alone would pass, only their count is too high.
    for (int i = 0; i < 11; ++i)
        eleven += "192.168.1.20#remote#on\r\n";
    writeFile("long.vntscr", eleven);
    EXPECT_EQ(run({"script", "write", port(0), "4", "long.vntscr"}).exit, 1);
    // After both refusals the slot still holds the first script; printed to standard output the
    // rows end in a bare newline, not in the file's CRLF.
    EXPECT_EQ(run({"script", "read", port(0), "4"}).out, "192.168.1.20#mute#all\n\n192.168.1.20#presetload#12\n\n"
                                                         "255.255.255.255#unmute#ch#3\n192.168.1.20#remote#off\n");

    // An emptied slot reads back as no output at all, with exit 0.
    EXPECT_EQ(run({"script", "delete", port(0), "4"}).exit, 0);
    const CliRun empty = run({"script", "read", port(0), "4"});
    EXPECT_EQ(empty.exit, 0);
    EXPECT_EQ(empty.out, "");
}

TEST_F(Cli, AllRunsInParallelAndFailsWhenAnyDeviceFails) {
    // Four simulators: the first two answer normally as different models, the third (--silent)
    // gives no answer, and the fourth (--refuse-step) rejects the step.
    startSims({{"--model", "RK9"}, {"--model", "TB6"}, {"--silent"}, {"--refuse-step"}});
    writeFile("in.vntscr", "192.168.1.20#presetload#3\r\n");

    // --all takes no port argument; a 700 ms timeout keeps the wait on the silent device short.
    const CliRun mixed = run({"--all", "--json", "--timeout", "700", "script", "write", "2", "in.vntscr"});
    EXPECT_EQ(mixed.exit, 1);
    // The refused step is undone: the slot is as it was (empty), verified.
    EXPECT_EQ(JsonResults(mixed.out), (std::vector<std::string>{"ok", "ok", "timeout", "restored"})) << mixed.out;
    EXPECT_NE(mixed.out.find("\"command\":\"script write\""), std::string::npos);
    // The top-level object reports the whole command as failed.
    EXPECT_NE(mixed.out.find("\"ok\":false,\"result\":\"failed\""), std::string::npos);
    EXPECT_NE(mixed.err.find(port(2) + ": no answer to /ss/check"), std::string::npos) << mixed.err;
    EXPECT_NE(mixed.err.find(port(3) + ": Device said ERROR!"), std::string::npos) << mixed.err;

    // The summary table names every device and the count.
    const CliRun table = run({"--all", "--timeout", "700", "script", "delete", "2"});
    EXPECT_EQ(table.exit, 1);
    EXPECT_NE(table.out.find("3 of 4 devices succeeded"), std::string::npos) << table.out;

    // ports exits 0 even though one device does not answer; that one is listed with answers false.
    const CliRun ports = run({"ports", "--json", "--timeout", "700"});
    EXPECT_EQ(ports.exit, 0);
    EXPECT_NE(ports.out.find("\"port\":\"" + port(1) + "\""), std::string::npos) << ports.out;
    EXPECT_NE(ports.out.find("\"answers\":false"), std::string::npos);
    EXPECT_NE(ports.out.find("\"serial\":\"00012345\",\"firmware\":\"V1.2\""), std::string::npos);
}

TEST_F(Cli, AllWritesEveryDeviceAndEachReadsBackTheFile) {
    // Two models mixed; only the device IP and loading mode differ from the defaults.
    startSims({{"--model", "RK9"}, {"--model", "TB6"}, {"--model", "RK9"}});
    DeviceConfig wanted = SimDefaults();
    wanted.deviceIp = Ipv4Value("192.168.7.1");
    wanted.loadingMode = 254;
    writeFile("cfg.vntdev", SerializeConfigFile(kSimSerial, wanted));

    const CliRun written = run({"--all", "write", "cfg.vntdev"});
    EXPECT_EQ(written.exit, 0) << written.out << written.err;
    EXPECT_NE(written.out.find("3 of 3 devices succeeded"), std::string::npos) << written.out;
    // {port} in the output name is filled in per device with the link's file name, so the link
    // vantor1 saves vantor1.vntdev.
    ASSERT_EQ(run({"--all", "read", "-o", "{port}.vntdev"}).exit, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(test::ReadFile(dir_ / ("vantor" + std::to_string(i) + ".vntdev")),
                  test::ReadFile(dir_ / "cfg.vntdev"))
            << i;
}

TEST_F(Cli, FailuresAreNamedAndTheCommandLineIsChecked) {
    startSims({{}});
    {
        // The window (or anyone) holding the port.
        auto holder = SerialPort::open(port(0), {});
        // Opened with default options, the port stays held until holder leaves this block and
        // closes it.
        ASSERT_NE(holder, nullptr);
        const CliRun busy = run({"read", port(0), "--json"});
        EXPECT_EQ(busy.exit, 1);
        EXPECT_EQ(JsonResults(busy.out), std::vector<std::string>{"busy"}) << busy.out;
        EXPECT_NE(busy.err.find("in use by another program"), std::string::npos) << busy.err;
    }
    // A path that names nothing in the folder.
    const CliRun missing = run({"read", dir_ / "nothing", "--json"});
    EXPECT_EQ(missing.exit, 1);
    EXPECT_EQ(JsonResults(missing.out), std::vector<std::string>{"no-device"}) << missing.out;

    const CliRun noFile = run({"write", port(0), "absent.vntdev"});
    EXPECT_EQ(noFile.exit, 1);
    EXPECT_NE(noFile.err.find("absent.vntdev: no such file"), std::string::npos) << noFile.err;

    // Each is a command-line mistake, which exits 2 rather than 1: no command, an unknown one,
    // read without a port, script slot 7, write without a file, an unsupported baud, one output
    // name for several devices, and -o on write.
    for (const Args& wrong : std::vector<Args>{{},
                                               {"frobnicate"},
                                               {"read"},
                                               {"script", "read", port(0), "7"},
                                               {"write", port(0)},
                                               {"--baud", "12345", "read", port(0)},
                                               {"--all", "read", "-o", "same.vntdev"},
                                               {"write", port(0), "a", "-o", "b"}}) {
        // The arguments joined by spaces, shown only when the check fails.
        std::string line;
        for (const auto& w : wrong)
            line += w + " ";
        EXPECT_EQ(run(wrong).exit, 2) << line;
    }
    // --help prints the usage on standard output and exits 0.
    const CliRun help = run({"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.out.find("usage: vantor-cli"), std::string::npos);
}

// Where `needle` starts in `line`, counted in characters as a terminal shows them.
std::size_t CharacterColumn(const std::string& line, const std::string& needle) {
    // Counts the bytes before the match whose top two bits are not 10, skipping UTF-8 continuation
    // bytes: for ASCII text this is the byte offset, and a two-byte character before the needle
    // counts once; npos when the needle is absent.
    const std::size_t at = line.find(needle);
    if (at == std::string::npos)
        return std::string::npos;
    return static_cast<std::size_t>(
        std::count_if(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

TEST_F(Cli, APortsTableKeepsItsColumnsWithAnAccentedSerial) {
    // The first simulator reports a serial with multi-byte characters; the second keeps
    // kSimSerial.
    startSims({{"--serial", "S\xC3\xA9rie-\xC3\xA9"}, {}});
    // The serial as vantor-cli has it from the device, whichever 8-bit form the device sends.
    const CliRun json = run({"ports", "--json", "--timeout", "700"});
    const auto parsed = ParseJson(json.out);
    ASSERT_TRUE(parsed) << json.out;
    std::string accented;
    for (const Json& device : parsed->at("ports"))
        if (device.at("port") == port(0))
            accented = device.at("serial").get<std::string>();
    // The serial must differ from the default and hold at least one byte with the top bit set, or
    // the column checks below would prove nothing.
    ASSERT_NE(accented, kSimSerial);
    ASSERT_TRUE(std::any_of(accented.begin(), accented.end(), [](char c) { return c & 0x80; })) << accented;

    const CliRun table = run({"ports", "--timeout", "700"});
    ASSERT_EQ(table.exit, 0) << table.err;
    std::vector<std::string> lines;
    // Splits the table at each newline into rows without it.
    for (std::size_t start = 0; start < table.out.size();) {
        const std::size_t end = table.out.find('\n', start);
        lines.push_back(table.out.substr(start, end - start));
        start = end + 1;
    }
    // A header row and one row per device.
    ASSERT_EQ(lines.size(), 3u) << table.out;
    const std::size_t firmware = CharacterColumn(lines[0], "FIRMWARE");
    ASSERT_NE(firmware, std::string::npos) << table.out;
    const std::size_t serial = CharacterColumn(lines[0], "SERIAL");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // The first simulator's row begins with its path and a space; it is checked for the
        // accented serial, the other row for kSimSerial.
        const bool first = lines[i].starts_with(port(0) + " ");
        // Columns are compared in characters, so padding counted in bytes would shift the accented
        // row away from the header.
        EXPECT_EQ(CharacterColumn(lines[i], first ? accented : kSimSerial), serial) << table.out;
    }
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(CharacterColumn(lines[i], "V1.2"), firmware) << table.out;
}

} // namespace
} // namespace vantor
