// vantor-cli programs devices nobody looks at: what it refuses, what it keeps before a
// change, and how it leaves a device when a change fails or is interrupted. Each test
// runs the program against simulators served from this process, so the test sees
// every line a device received.

#include "CliProcess.h"
#include "MiniJson.h"
#include "SimServer.h"
#include "TempDir.h"

#include "config/ConfigFile.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantor {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

class CliSafety : public ::testing::Test {
protected:
    sim::SimServer& startSim(sim::SimOptions options = {}) {
        options.linkPath = port(sims_.size());
        if (options.baud == 9600)
            options.baud = 115200;
        sims_.push_back(std::make_unique<sim::SimServer>(options));
        std::string error;
        EXPECT_TRUE(sims_.back()->start(&error)) << error;
        return *sims_.back();
    }
    std::string port(std::size_t i) const { return dir_ / ("vantor" + std::to_string(i)); }

    test::CliResult run(const Args& args) { return test::CliProcess(VANTOR_CLI_PATH, dir_.path(), args, env()).finish(); }
    std::vector<std::string> env() const {
        return {"VANTOR_SCAN_PREFIXES=" + (dir_ / "vantor"), "XDG_DATA_HOME=" + (dir_ / "data"), "HOME=" + dir_.path()};
    }
    void writeFile(const std::string& name, const std::string& bytes) { test::WriteFile(dir_ / name, bytes); }

    // The lines a device received that change it.
    static std::vector<std::string> Changes(const sim::SimServer& sim) {
        std::vector<std::string> changes;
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

TEST_F(CliSafety, BadConfigurationFilesReachNoDevice) {
    sim::SimServer& sim = startSim();
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    };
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
        for (const Args& args : {Args{"write", port(0), c.name}, Args{"--all", "write", c.name}}) {
            const test::CliResult refused = run(args);
            EXPECT_EQ(refused.exit, 1) << c.name;
            EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        }
    }
    EXPECT_TRUE(sim.received().empty()) << sim.received().front();
}

TEST_F(CliSafety, BadScriptsReachNoDeviceAndTheSlotKeepsItsSteps) {
    sim::SimServer& sim = startSim();
    sim.editDevice([](sim::SimDevice& d) { d.settings().scripts[2][0] = "7 192.168.1.20 12 34 12"; });
    struct Case {
        const char* bytes;
        const char* says;
    };
    const std::vector<Case> cases{
        {"192.168.1.20#frobnicate#3\r\n", "bad.vntscr:1: step \"192.168.1.20#frobnicate#3\": The device has no form"},
        {"192.168.1.20#presetload#5\r\n192.168.1.20#gainset#3\r\n", "bad.vntscr:2: step \"192.168.1.20#gainset#3\""},
        {"192.168.1.20#presetload#999\r\n", "bad.vntscr:1: step \"192.168.1.20#presetload#999\": Incomplete step: "
                                            "the preset must be 1 to 200"},
        {"192.168.1.20#mute#ch#9\r\n", "the channel must be 1 to 8"},
        {"192.168.1.20#mute\r\n", "bad.vntscr:1: step \"192.168.1.20#mute\": Malformed step"},
        {"300.1.1.1#remote#on\r\n", "is not an IPv4 address"},
        {"device#delay#500\r\n", "no form for \"delay\""},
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
    EXPECT_EQ(sim.device().settings().scripts[2][0], "7 192.168.1.20 12 34 12");
}

} // namespace
} // namespace vantor
