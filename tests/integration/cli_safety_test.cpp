// vantor-cli programs devices nobody looks at: what it refuses, what it keeps before a
// change, and how it leaves a device when a change fails or is interrupted. Each test
// runs the program against simulators served from this process, so the test sees
// every line a device received.

#include "CliProcess.h"
#include "Process.h"
#include "SimServer.h"
#include "TempDir.h"
#include "app/Json.h"

#include "config/ConfigFile.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace vantor {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// Fixture that serves any number of simulators from this process, each on its own port vantor0,
// vantor1, ... in the temporary folder, and runs the program with an environment that keeps its
// scans and files inside that folder.
class CliSafety : public ::testing::Test {
protected:
    // The port comes from how many simulators already run, so calls give vantor0, vantor1, ... in
    // turn; a baud of 9600 is replaced by 115200, any other value is kept.
    sim::SimServer& startSim(sim::SimOptions options = {}) {
        options.linkPath = port(sims_.size());
        if (options.baud == 9600)
            options.baud = 115200;
        sims_.push_back(std::make_unique<sim::SimServer>(options));
        std::string error;
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void; a failed start is reported and the test goes on.
        EXPECT_TRUE(sims_.back()->start(&error)) << error;
        // The reference stays valid as more simulators are added, because the vector holds
        // pointers and the servers themselves never move.
        return *sims_.back();
    }
    std::string port(std::size_t i) const { return dir_ / ("vantor" + std::to_string(i)); }

    test::CliResult run(const Args& args) {
        return test::CliProcess(VANTOR_CLI_PATH, dir_.path(), args, env()).finish();
    }
    std::vector<std::string> env() const {
        // VANTOR_SCAN_PREFIXES makes --all and the ports command look for ports whose path starts
        // with the folder's vantor, which finds every simulator here; XDG_DATA_HOME puts backups
        // and histories under data/vantor/devices/<serial>/, the path the tests check.
        return {"VANTOR_SCAN_PREFIXES=" + (dir_ / "vantor"), "XDG_DATA_HOME=" + (dir_ / "data"), "HOME=" + dir_.path()};
    }
    void writeFile(const std::string& name, const std::string& bytes) { test::WriteFile(dir_ / name, bytes); }

    // The lines a device received that change it.
    static std::vector<std::string> Changes(const sim::SimServer& sim) {
        std::vector<std::string> changes;
        // A line counts when it starts with one of the prefixes, tested with rfind at position 0;
        // no line can start with two of them, so none is added twice, and reads such as VNSCR/V
        // never count.
        for (const std::string& line : sim.received())
            for (const char* prefix : {"IP ", "NET ", "AMPIP ", "AMPPORT ", "AMPLOADING ", "VNSCR/W", "VNSCR/D"})
                if (line.rfind(prefix, 0) == 0)
                    changes.push_back(line);
        return changes;
    }

    test::TempDir dir_;
    std::vector<std::unique_ptr<sim::SimServer>> sims_;
};

const std::string kHead = "\xEF\xBB\xBF\r\n";
// The serial number a simulator reports unless chip[5] is set, as the backup paths under
// devices/00012345/ show.
constexpr const char* kSimSerial = "00012345";

// The configuration every simulator starts with.
DeviceConfig SimDefaults() {
    DeviceConfig config;
    config.deviceIp = Ipv4Value("192.168.1.50");
    config.netmask = Ipv4Value("255.255.255.0");
    config.ampIp = Ipv4Value("192.168.1.60");
    config.ampPort = 1234;
    config.loadingMode = 15;
    return config;
}

DeviceConfig NewConfig() {
    // Differs from the defaults in device address, netmask, AMP port and loading mode, and keeps
    // the AMP address, so writing it changes four fields.
    DeviceConfig config = SimDefaults();
    config.deviceIp = Ipv4Value("10.1.2.3");
    config.netmask = Ipv4Value("255.255.0.0");
    config.ampPort = 4321;
    config.loadingMode = 16;
    return config;
}

std::string SimConfigText(const sim::SimServer& sim) {
    const sim::SimDevice device = sim.device(); // a copy, taken under the server's lock
    const auto& s = device.settings();
    return s.deviceIp + " " + s.netmask + " " + s.ampIp + " " + std::to_string(s.ampPort) + " " +
           std::to_string(s.loadingMode);
}

// The device keys every --json result carries, null or not.
const std::vector<std::string> kDeviceKeys{"port",           "device",     "answers", "ok",       "result", "cause",
                                           "message",        "elapsed_ms", "serial",  "firmware", "chip",   "config",
                                           "load_to_preset", "steps",      "file",    "backup"};

// Parses the whole of `out` as one JSON document with the run's keys, every device
// with the same keys, and "ok" agreeing with the exit status. The document.
Json CheckedJson(const test::CliResult& run) {
    const auto json = ParseJson(run.out);
    EXPECT_TRUE(json) << "not JSON: " << run.out;
    // On text that is not JSON the failure is already recorded; an empty document goes back so
    // nothing below reads the empty optional.
    if (!json)
        return {};
    for (const char* key : {"command", "script", "ok", "result", "message"})
        EXPECT_TRUE(json->contains(key)) << key << " in " << run.out;
    // "ok" must be true exactly when the program exited with 0.
    EXPECT_EQ((*json).at("ok").get<bool>(), run.exit == 0) << run.out;
    // The ports command lists its results under "ports", every other command under "devices".
    const char* list = json->contains("ports") ? "ports" : "devices";
    EXPECT_TRUE(json->contains(list)) << run.out;
    if (json->contains(list)) {
        for (const Json& device : (*json).at(list)) {
            // The keys are gathered as a list and compared with kDeviceKeys, so their order as
            // items() yields them must match too, not just the set.
            std::vector<std::string> keys;
            for (const auto& member : device.items())
                keys.push_back(member.key());
            EXPECT_EQ(keys, kDeviceKeys) << run.out;
        }
    }
    return *json;
}

TEST_F(CliSafety, BadConfigurationFilesReachNoDevice) {
    sim::SimServer& sim = startSim();
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    };
    // Four valid key lines shared by the cases that fail further on, so their expected line
    // numbers count past these.
    const std::string good = "DeviceSerial=1\r\nDeviceIP=167880896\r\nDeviceNET=16777215\r\nAMPIP=335653056\r\n";
    const std::vector<Case> cases{
        {"empty.vntdev", "", "empty.vntdev: DeviceIP: missing; expected the device address"},
        {"hello.vntdev", "hello world\r\n", "hello.vntdev:1: hello world: not a key=value line"},
        {"dotted.vntdev", kHead + "DeviceIP=192.168.1.77\r\n",
         "dotted.vntdev:2: DeviceIP: \"192.168.1.77\" is not a whole decimal number (192.168.1.77 is written "
         "1291954368)"},
        {"port.vntdev", kHead + good + "AMPPORT=70000\r\nAMPLOADING=15\r\n",
         "port.vntdev:6: AMPPORT: 70000: out of range; expected a port from 1 to 65535"},
        {"mask.vntdev", kHead + "DeviceIP=167880896\r\nDeviceNET=16711935\r\n",
         "mask.vntdev:3: DeviceNET: 16711935: 255.0.255.0 is not contiguous"},
        {"loading.vntdev", kHead + good + "AMPPORT=1234\r\nAMPLOADING=7\r\n",
         "loading.vntdev:7: AMPLOADING: 7: no such loading code"},
        {"missing.vntdev", kHead + good + "AMPPORT=1234\r\n", "missing.vntdev: AMPLOADING: missing"},
    };
    for (const Case& c : cases) {
        writeFile(c.name, c.bytes);
        // Each file is refused both for one named port and with --all, and both must give exit 1
        // and the same message.
        for (const Args& args : {Args{"write", port(0), c.name}, Args{"--all", "write", c.name}}) {
            const test::CliResult refused = run(args);
            EXPECT_EQ(refused.exit, 1) << c.name;
            EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        }
    }
    // Across every case the device received no line at all: each file is checked before anything
    // is sent to a device.
    EXPECT_TRUE(sim.received().empty()) << sim.received().front();
}

TEST_F(CliSafety, BadScriptsReachNoDeviceAndTheSlotKeepsItsSteps) {
    sim::SimServer& sim = startSim();
    // Slot 3 is index 2; its first step is seeded in the device's own form, to prove the refused
    // writes leave it as it was.
    sim.editDevice([](sim::SimDevice& d) { d.settings().scripts[2][0] = "7 192.168.1.20 12 34 12"; });
    struct Case {
        const char* bytes;
        const char* says;
    };
    const std::vector<Case> cases{
        {"192.168.1.20#frobnicate#3\r\n",
         "bad.vntscr:1: step \"192.168.1.20#frobnicate#3\": \"frobnicate\" is not an action the device stores"},
        {"192.168.1.20#presetload#5\r\n192.168.1.20#gainset#3\r\n", "bad.vntscr:2: step \"192.168.1.20#gainset#3\""},
        {"192.168.1.20#presetload#999\r\n", "bad.vntscr:1: step \"192.168.1.20#presetload#999\": the preset must be 1 "
                                            "to 200"},
        {"192.168.1.20#mute#ch#9\r\n", "the channel must be 1 to 8"},
        {"192.168.1.20#mute\r\n", "bad.vntscr:1: step \"192.168.1.20#mute\": not a step"},
        {"300.1.1.1#remote#on\r\n", "is not an IPv4 address"},
        {"device#delay#500\r\n", "\"delay\" is not an action the device stores"},
        {"1.2.3.4#remote#on\r\n1.2.3.4#remote#on\r\n1.2.3.4#remote#on\r\n1.2.3.4#remote#on\r\n"
         "1.2.3.4#remote#on\r\n1.2.3.4#remote#on\r\n1.2.3.4#remote#on\r\n1.2.3.4#remote#on\r\n"
         "1.2.3.4#remote#on\r\n1.2.3.4#remote#on\r\n1.2.3.4#remote#on\r\n",
         "bad.vntscr:11: step \"1.2.3.4#remote#on\": the device holds 10 steps"},
    };
    for (const Case& c : cases) {
        writeFile("bad.vntscr", c.bytes);
        const test::CliResult refused = run({"script", "write", port(0), "3", "bad.vntscr"});
        EXPECT_EQ(refused.exit, 1) << c.bytes;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
    }
    EXPECT_TRUE(sim.received().empty());
    // The seeded step is still there.
    EXPECT_EQ(sim.device().settings().scripts[2][0], "7 192.168.1.20 12 34 12");
}

TEST_F(CliSafety, AChangeKeepsWhatTheDeviceHeldAndPutsItBackWhenInterrupted) {
    sim::SimOptions slow;
    // 60 ms per reply leaves time to send the signal while the write is still under way.
    slow.slowMs = 60;
    sim::SimServer& sim = startSim(slow);
    writeFile("new.vntdev", SerializeConfigFile("", NewConfig()));
    const std::string before = SimConfigText(sim);

    // SIGTERM once the first field is programmed: the rest is not sent, the backup goes
    // back and is verified.
    test::CliProcess cli(VANTOR_CLI_PATH, dir_.path(), {"--json", "write", port(0), "new.vntdev"}, env());
    // Waits up to 10 s for the line that sets the new device address, the first field the write
    // sends.
    ASSERT_TRUE(test::WaitFor(
        [&] {
            for (const std::string& line : sim.received())
                if (line.rfind("IP 10.1.2.3", 0) == 0)
                    return true;
            return false;
        },
        10s));
    cli.signal(SIGTERM);
    const test::CliResult stopped = cli.finish();
    // 143 is 128 plus SIGTERM's number 15, the shell convention for a process ended by that
    // signal.
    EXPECT_EQ(stopped.exit, 143) << stopped.err;
    // Every field is back to what the device held before.
    EXPECT_EQ(SimConfigText(sim), before);
    const Json json = CheckedJson(stopped);
    ASSERT_EQ(json.at("devices").size(), 1u);
    const Json& device = json.at("devices").at(0);
    EXPECT_EQ(device.at("result").get<std::string>(), "restored");
    EXPECT_EQ(device.at("cause").get<std::string>(), "interrupted");
    const std::string backup = device.at("backup").get<std::string>();
    // The backup sits in the device's folder under XDG_DATA_HOME.
    EXPECT_EQ(backup.rfind(dir_ / "data/vantor/devices/00012345/", 0), 0u) << backup;
    // It holds the simulator's defaults with its serial number, in configuration-file form.
    EXPECT_EQ(test::ReadFile(backup), SerializeConfigFile(kSimSerial, SimDefaults()));
    EXPECT_NE(stopped.err.find(port(0) + ": interrupted; restored the previous configuration from " + backup),
              std::string::npos)
        << stopped.err;

    // Without a fault the same file is programmed; the backup lands in --backup-dir.
    const test::CliResult written = run({"--backup-dir=" + (dir_ / "kept"), "write", port(0), "new.vntdev"});
    EXPECT_EQ(written.exit, 0) << written.err;
    // The four changed fields and the unchanged AMP address are on the device now.
    EXPECT_EQ(SimConfigText(sim), "10.1.2.3 255.255.0.0 192.168.1.60 4321 16");
    // The first file in --backup-dir's folder for the serial is the backup, with the configuration
    // extension.
    EXPECT_EQ(std::filesystem::directory_iterator(dir_ / "kept/00012345")->path().extension(), ".vntdev");
    // Nothing on standard output: the notes of a plain write go to standard error.
    EXPECT_TRUE(written.out.empty()) << written.out;
    EXPECT_NE(written.err.find("configuration written and verified"), std::string::npos) << written.err;
}

TEST_F(CliSafety, AScriptSlotHoldsTheOldScriptOrTheNewOneNeverAMix) {
    // A slot holds ten positions; the old script fills the first two and leaves the rest empty.
    const std::array<std::string, 10> old{"7 192.168.1.20 12 34 12", "3 192.168.1.20 12 34 255 1"};
    const char* newScript = "192.168.1.30#presetload#5\r\n192.168.1.30#remote#on\r\n192.168.1.30#mute#all\r\n";
    writeFile("new.vntscr", newScript);
    struct Case {
        const char* name;
        // Each case sets its fault on fresh options; captureless lambdas convert to this plain
        // function pointer.
        void (*fault)(sim::SimOptions&);
        const char* result;
        const char* says;
    };
    const std::vector<Case> cases{
        // The second step of the new script is refused.
        {"refused step", [](sim::SimOptions& o) { o.device.refuseStepNumber = 2; }, "restored",
         "Device said ERROR! (script 3 step 2 \"192.168.1.30#remote#on\"); restored the previous script 3 from "},
        // The backup reads ten positions; the first read-back of the new script is lost.
        {"dropped verify reply", [](sim::SimOptions& o) { o.device.silentStep = 14; }, "restored",
         "no answer to VNSCR/V 3 1 within 600 ms; restored the previous script 3 from "},
        // The device goes away while the new steps go in, and does not come back.
        {"hang-up", [](sim::SimOptions& o) { o.hangupAfter = 15; }, "half-programmed", "; left half-programmed ("},
        // Every step is stored but none answered, the put-back's too: the slot is read
        // and what it holds is named.
        {"step answers lost", [](sim::SimOptions& o) { o.device.dropReplies = {"VNSCR/W"}; }, "half-programmed",
         "; script 3 now holds step 1 \"192.168.1.20#presetload#12\"; the previous script 3 is in "},
    };
    // Every case starts a new simulator on the next port, so a fault or a half-written slot from
    // one case never reaches the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimOptions options;
        c.fault(options);
        sim::SimServer& sim = startSim(options);
        sim.editDevice([&](sim::SimDevice& d) { d.settings().scripts[2] = old; });
        const std::string portName = sim.portPath();
        const test::CliResult run_ =
            run({"--json", "--timeout", "600", "script", "write", portName, "3", "new.vntscr"});
        EXPECT_EQ(run_.exit, 1);
        const Json json = CheckedJson(run_);
        ASSERT_EQ(json.at("devices").size(), 1u);
        const Json& device = json.at("devices").at(0);
        EXPECT_EQ(device.at("result").get<std::string>(), c.result);
        EXPECT_NE(device.at("message").get<std::string>().find(c.says), std::string::npos)
            << device.at("message").get<std::string>();
        const std::string backup = device.at("backup").get<std::string>();
        // In every case the backup holds the old two steps in script-file form, so the old script
        // was read before anything changed.
        EXPECT_EQ(test::ReadFile(backup), "192.168.1.20#presetload#12\r\n192.168.1.20#mute#all\r\n");
        // A restored slot is exactly the old one; a half-programmed one is left as it is, and the
        // message must point at the backup.
        if (std::string(c.result) == "restored") {
            EXPECT_EQ(sim.device().settings().scripts[2], old);
        } else {
            EXPECT_NE(device.at("message").get<std::string>().find("the previous script 3 is in " + backup),
                      std::string::npos);
        }
    }
}

TEST_F(CliSafety, SigintDuringAScriptWriteOnASlowDevicePutsTheOldSlotBack) {
    sim::SimOptions slow;
    slow.slowMs = 40;
    sim::SimServer& sim = startSim(slow);
    // The empty middle position checks that the put-back keeps a gap inside the script too.
    const std::array<std::string, 10> old{"7 192.168.1.20 12 34 12", "", "14 192.168.1.20 12 34 1"};
    // Slot 4 is index 3.
    sim.editDevice([&](sim::SimDevice& d) { d.settings().scripts[3] = old; });
    writeFile("new.vntscr", "1.2.3.4#presetload#1\r\n1.2.3.4#presetload#2\r\n1.2.3.4#presetload#3\r\n"
                            "1.2.3.4#presetload#4\r\n");
    test::CliProcess cli(VANTOR_CLI_PATH, dir_.path(), {"script", "write", port(0), "4", "new.vntscr"}, env());
    // Waits until the device has received the second of the four new steps.
    ASSERT_TRUE(test::WaitFor(
        [&] {
            for (const std::string& line : sim.received())
                if (line.rfind("VNSCR/W 4 2 ", 0) == 0)
                    return true;
            return false;
        },
        10s));
    cli.signal(SIGINT);
    const test::CliResult stopped = cli.finish();
    // 130 is 128 plus SIGINT's number 2.
    EXPECT_EQ(stopped.exit, 130) << stopped.err;
    // The whole old slot, gap included, is back.
    EXPECT_EQ(sim.device().settings().scripts[3], old);
    EXPECT_NE(stopped.err.find(port(0) + ": interrupted; restored the previous script 4 from "), std::string::npos)
        << stopped.err;
    // The step under way was finished, and no step after it was sent.
    for (const std::string& line : sim.received())
        EXPECT_NE(line.rfind("VNSCR/W 4 4 1.2.3.4", 0), 0u) << line;
}

TEST_F(CliSafety, OutputFilesFollowTheSaveRules) {
    startSim();
    const std::string saved = SerializeConfigFile(kSimSerial, SimDefaults());
    // A file the program may overwrite, with mode 0600, reached through the symlink link.vntdev.
    writeFile("target.vntdev", "old");
    ::chmod((dir_ / "target.vntdev").c_str(), 0600);
    std::filesystem::create_symlink("target.vntdev", dir_ / "link.vntdev");
    // Made read-only next, so writing it must fail with Permission denied and leave its contents.
    writeFile("locked.vntdev", "old");
    ::chmod((dir_ / "locked.vntdev").c_str(), 0444);
    // A FIFO and a folder, both to be refused as not regular files.
    ASSERT_EQ(::mkfifo((dir_ / "fifo.vntdev").c_str(), 0644), 0);
    std::filesystem::create_directory(dir_ / "folder.vntdev");

    struct Case {
        std::string output;
        int exit;
        const char* says; // on standard error
    };
    // Output "-" sends the file to standard output and writes nothing on disk, so it expects exit
    // 0 and no particular note.
    for (const Case& c : std::vector<Case>{{"link.vntdev", 0, "saved link.vntdev"},
                                           {"locked.vntdev", 1, "cannot write locked.vntdev: Permission denied"},
                                           {"/dev/full", 1, "cannot write /dev/full: not a regular file"},
                                           {"fifo.vntdev", 1, "not a regular file"},
                                           {"folder.vntdev", 1, "not a regular file"},
                                           {"-", 0, ""}}) {
        const test::CliResult r = run({"read", port(0), "-o", c.output});
        EXPECT_EQ(r.exit, c.exit) << c.output << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.output << ": " << r.err;
        // Only the "-" case may print the saved configuration; every other case leaves standard
        // output empty.
        EXPECT_EQ(r.out, c.output == "-" ? saved : "") << c.output;
    }
    // Writing through the link keeps the link and writes its target, and the target keeps its 0600
    // mode.
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.vntdev"));
    EXPECT_EQ(test::ReadFile(dir_ / "target.vntdev"), saved);
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "target.vntdev").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(test::ReadFile(dir_ / "locked.vntdev"), "old");
    // The refused special files are still what they were.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "fifo.vntdev"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "-"));
}

TEST_F(CliSafety, AllWithOutputFilesRefusesNamesTwoDevicesWouldShare) {
    startSim();
    // startSim without options again, so both simulators report the same serial number.
    startSim(); // the same serial number
    // {serial} alone names one file for both devices, so the run is refused and nothing is saved.
    const test::CliResult shared = run({"--all", "read", "-o", "backup-{serial}.vntdev"});
    EXPECT_EQ(shared.exit, 1);
    EXPECT_NE(shared.err.find("would all be saved as backup-00012345.vntdev"), std::string::npos) << shared.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "backup-00012345.vntdev"));

    // Adding {port}, which becomes the port's file name such as vantor0, gives each device its own
    // file.
    const test::CliResult apart = run({"--all", "read", "-o", "{serial}-{port}.vntdev"});
    EXPECT_EQ(apart.exit, 0) << apart.err;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "00012345-vantor0.vntdev"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "00012345-vantor1.vntdev"));
    // The saved notes go to standard error, never to standard output.
    EXPECT_EQ(apart.out.find("saved"), std::string::npos) << "notes belong on standard error: " << apart.out;
}

TEST_F(CliSafety, AllWithOutputFilesKeepsASerialOfDotsInTheFolder) {
    // A device's serial number of "." or ".." would name the folder itself or the one above.
    for (const char* serial : {"..", "."}) {
        sim::SimOptions options;
        // chip[5] is the serial number the simulator reports.
        options.chip[5] = serial;
        startSim(options);
    }
    std::filesystem::create_directory(dir_ / "saved");
    const test::CliResult r = run({"--all", "read", "-o", "saved/{serial}"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // Each dot is saved as an underscore: ".." as __ and "." as _, inside saved/.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "saved/__")) << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "saved/_")) << r.err;
}

TEST_F(CliSafety, JsonIsOneDocumentForEveryKindOfResult) {
    sim::SimServer& good = startSim();
    sim::SimOptions quiet;
    // A simulator that never answers, on port 1, for the timeout cases.
    quiet.silent = true;
    startSim(quiet);
    writeFile("bad.vntdev", "hello world\r\n");
    const std::string missing = dir_ / "absent";
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* result;       // the run's
        const char* deviceResult; // the first device's, "" for none
    };
    // Usage errors exit 2 with no device list, a bad input file exits 1 before any device is
    // touched, and the rest name the first device's result; a backup folder under /proc cannot be
    // made, so that delete ends as file-error.
    const std::vector<Case> cases{
        {{"--json", "frobnicate"}, 2, "usage", ""},
        {{"--json", "--timeout", "x", "read", port(0)}, 2, "usage", ""},
        {{"--json", "write", port(0), "bad.vntdev"}, 1, "bad-input", ""},
        {{"--json", "read", port(0)}, 0, "ok", "ok"},
        {{"--json", "--timeout", "300", "read", port(1)}, 1, "failed", "timeout"},
        {{"--json", "read", missing}, 1, "failed", "no-device"},
        {{"--json", "read", port(0), "-o", dir_.path()}, 1, "failed", "file-error"},
        {{"--json", "--backup-dir", "/proc/vantor", "script", "delete", port(0), "1"}, 1, "failed", "file-error"},
        {{"--json", "--timeout", "300", "ports"}, 0, "ok", "ok"},
    };
    for (const Case& c : cases) {
        const test::CliResult r = run(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args.back() << r.err;
        const Json json = CheckedJson(r);
        EXPECT_EQ(json.contains("result") ? json.at("result").get<std::string>() : "", c.result) << r.out;
        const char* list = json.contains("ports") ? "ports" : "devices";
        // "" expects no list or an empty one.
        if (std::string(c.deviceResult).empty()) {
            EXPECT_TRUE(!json.contains(list) || json.at(list).empty()) << r.out;
        } else if (json.contains(list) && !json.at(list).empty()) {
            EXPECT_EQ(json.at(list).at(0).at("result").get<std::string>(), c.deviceResult) << r.out;
        }
    }
    // No case changed the device on port 0, the script delete whose backup failed included.
    EXPECT_TRUE(Changes(good).empty());

    // A port that answers too late is named for what happened.
    const test::CliResult late = run({"--timeout", "300", "read", port(1)});
    // The late reply is named by the command that got no answer and the timeout, not reported as a
    // port with no device.
    EXPECT_NE(late.err.find("no answer to /ss/check within 300 ms"), std::string::npos) << late.err;
    EXPECT_EQ(late.err.find("no device answers"), std::string::npos) << late.err;
}

TEST_F(CliSafety, ScriptCheckComparesTheSlotAndChangesNothing) {
    sim::SimServer& sim = startSim();
    // Slot 5 is index 4.
    sim.editDevice([](sim::SimDevice& d) { d.settings().scripts[4][0] = "7 192.168.1.20 12 34 12"; });
    writeFile("same.vntscr", "192.168.1.20#presetload#12\r\n");
    writeFile("other.vntscr", "192.168.1.20#presetload#12\r\n192.168.1.20#remote#on\r\n");
    // The same single step in file form matches the stored one: exit 0 and "matches".
    const test::CliResult same = run({"script", "check", port(0), "5", "same.vntscr"});
    EXPECT_EQ(same.exit, 0) << same.err;
    EXPECT_EQ(same.out, "matches\n");
    const test::CliResult other = run({"--json", "script", "check", port(0), "5", "other.vntscr"});
    // A step the device lacks gives exit 1 and a message naming the step and both sides.
    EXPECT_EQ(other.exit, 1);
    const Json json = CheckedJson(other);
    EXPECT_EQ(json.at("devices").at(0).at("result").get<std::string>(), "differs");
    EXPECT_EQ(json.at("devices").at(0).at("message").get<std::string>(),
              "step 2: device empty, file \"192.168.1.20#remote#on\"");
    // A check sends no line that changes the device.
    EXPECT_TRUE(Changes(sim).empty());
}

TEST_F(CliSafety, CommandLineConventions) {
    startSim();
    const test::CliResult version = run({"--version"});
    EXPECT_EQ(version.exit, 0);
    // The version line goes to standard output.
    EXPECT_EQ(version.out, "vantor-cli B0.9\n");
    // "=" values, "--" before a word that starts with "-", and "-oFILE".
    writeFile("-odd.vntdev", SerializeConfigFile("", NewConfig()));
    // "=" joins options to values, and "--" ends the options so a file name starting with "-" is
    // taken as a file.
    EXPECT_EQ(run({"--timeout=800", "--baud=115200", "write", port(0), "--", "-odd.vntdev"}).exit, 0);
    // -o with its file name joined, no space between.
    EXPECT_EQ(run({"read", port(0), "-oshort.vntdev"}).exit, 0);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "short.vntdev"));
    // Each is a usage error, exit 2: --all given a value, an empty --timeout, --no-backup together
    // with --backup-dir, and --json with output to standard output.
    for (const Args& wrong : {Args{"--all=yes", "read"}, Args{"--timeout=", "read", port(0)},
                              Args{"--no-backup", "--backup-dir", "x", "write", port(0), "-odd.vntdev"},
                              Args{"--json", "read", port(0), "-o", "-"}})
        EXPECT_EQ(run(wrong).exit, 2) << wrong.front();
    // --no-backup keeps nothing (the write's backup is the one file besides the history).
    EXPECT_EQ(run({"--no-backup", "script", "delete", port(0), "2"}).exit, 0);
    int backups = 0;
    // Counts every file in the serial's backup folder except the history.
    for (const auto& file : std::filesystem::directory_iterator(dir_ / "data/vantor/devices/00012345"))
        backups += file.path().filename() != "history.jsonl";
    EXPECT_EQ(backups, 1);
}

} // namespace
} // namespace vantor
