// vantor-cli plan and apply on a hall of simulators, each with its own serial number:
// inventories refused before anything is sent, the plan's exact changes, an apply that
// a second apply finds nothing left to do for, a device that refuses a step, a stop
// in the middle, and the record kept of it all.

#include "CliProcess.h"
#include "Process.h"
#include "SimServer.h"
#include "TempDir.h"
#include "app/Json.h"

#include "app/DeviceHistory.h"
#include "config/ConfigFile.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

namespace vantor {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// The sim's defaults: 192.168.1.50, 255.255.255.0, 192.168.1.60, 1234, 15.
constexpr const char* kDefaults = "192.168.1.50 255.255.255.0 192.168.1.60 1234 15";

// Each test gets its own folder in dir_. That folder holds ports.txt, the inventories, the reports
// and the data folder. The simulators in sims_ are started by startHall. The CLI runs through
// run(), which adds --ports ports.txt, so a command only looks at the ports this fixture listed.
// Changes() and changesSent() count the commands that alter a device, so a test can prove that
// nothing was written.
class CliHall : public ::testing::Test {
protected:
    // Simulators serial HALL-01, HALL-02, ... on ports hall0, hall1, ... listed in ports.txt.
    void startHall(std::size_t count, const std::function<void(std::size_t, sim::SimOptions&)>& adjust = {}) {
        // ports.txt gets one path per line in start order, so simulator i is on line i+1 of the
        // list, and the hall's devices are listed in that order.
        std::string list;
        for (std::size_t i = 0; i < count; ++i) {
            sim::SimOptions options;
            options.linkPath = port(i);
            options.baud = 115200;
            // chip[5] is where each simulator gets the serial number it reports. Tests that need
            // duplicate or odd serial numbers replace it in adjust, which runs after these
            // defaults.
            options.chip[5] = serial(i);
            // adjust sees the defaults already set. It may override any of them: the serial, the
            // port, the speed or the device's behaviour.
            if (adjust)
                adjust(i, options);
            sims_.push_back(std::make_unique<sim::SimServer>(options));
            std::string error;
            // A failed ASSERT here returns only from startHall, before ports.txt is written. The
            // calling test itself goes on and fails on its own checks.
            ASSERT_TRUE(sims_.back()->start(&error)) << error;
            list += port(i) + "\n";
        }
        // ports.txt is written once, after every simulator has started. A CLI run never sees a
        // port that is not yet listening.
        writeFile("ports.txt", list);
    }
    // Ports live inside the test's folder, so simulators of parallel tests cannot collide.
    std::string port(std::size_t i) const { return dir_ / ("hall" + std::to_string(i)); }
    // The number is one-based with "0" in front: serial(0) is "HALL-01" and serial(25) is
    // "HALL-026". Past nine devices the serials are not all the same length.
    static std::string serial(std::size_t i) { return "HALL-0" + std::to_string(i + 1); }
    // There is no bounds check: i must be below the number of simulators started.
    sim::SimServer& sim(std::size_t i) { return *sims_[i]; }

    // The CLI runs in dir_, so relative names such as hall.csv and ports.txt resolve inside the
    // test's folder.
    test::CliResult run(const Args& args) {
        Args withPorts{"--ports", "ports.txt"};
        withPorts.insert(withPorts.end(), args.begin(), args.end());
        // The environment from env() keeps every history and backup of this run inside dir_.
        return test::CliProcess(VANTOR_CLI_PATH, dir_.path(), withPorts, env()).finish();
    }
    // Both XDG_DATA_HOME and HOME point into dir_. The tests read device histories from
    // dir_/data/vantor/devices.
    std::vector<std::string> env() const { return {"XDG_DATA_HOME=" + (dir_ / "data"), "HOME=" + dir_.path()}; }
    void writeFile(const std::string& name, const std::string& bytes) { test::WriteFile(dir_ / name, bytes); }
    // base.vntdev: a template whose values fill the cells a row leaves empty.
    void writeTemplate() {
        // Every field differs from the simulator's defaults, so a cell filled from this template
        // shows up as a change.
        DeviceConfig base;
        base.deviceIp = Ipv4Value("10.0.4.99");
        base.netmask = Ipv4Value("255.255.0.0");
        base.ampIp = Ipv4Value("10.0.9.1");
        base.ampPort = 5000;
        base.loadingMode = 16;
        writeFile("base.vntdev", SerializeConfigFile("", base));
    }

    // Gives the five settings in kDefaults' order and format. A device left alone compares equal
    // to kDefaults as a string.
    static std::string Config(const sim::SimServer& sim) {
        const sim::SimDevice device = sim.device();
        const auto& s = device.settings();
        return s.deviceIp + " " + s.netmask + " " + s.ampIp + " " + std::to_string(s.ampPort) + " " +
               std::to_string(s.loadingMode);
    }
    // The lines a device received that change it.
    static std::vector<std::string> Changes(const sim::SimServer& sim) {
        // A line counts as a change when it starts with one of the prefixes; rfind at position 0
        // is a starts-with test. Queries such as TEMP are not counted.
        std::vector<std::string> changes;
        for (const std::string& line : sim.received())
            for (const char* prefix : {"IP ", "NET ", "AMPIP ", "AMPPORT ", "AMPLOADING ", "VNSCR/W", "VNSCR/D"})
                if (line.rfind(prefix, 0) == 0)
                    changes.push_back(line);
        return changes;
    }
    // This is the sum over every simulator. Tests compare it with zero, or with a value taken
    // earlier, to show that no change command was sent.
    std::size_t changesSent() {
        std::size_t n = 0;
        for (const auto& s : sims_)
            n += Changes(*s).size();
        return n;
    }

    test::TempDir dir_;
    // Members are destroyed in reverse order of declaration, so the simulators are stopped before
    // the temporary folder holding their ports goes.
    std::vector<std::unique_ptr<sim::SimServer>> sims_;
};

// The devices of a JSON report by serial number.
std::map<std::string, Json> BySerial(const Json& json) {
    // The map is keyed and sorted by serial number, not by report order. A second entry with the
    // same serial replaces the first.
    std::map<std::string, Json> devices;
    for (const Json& device : json.at("devices"))
        devices[device.at("serial").get<std::string>()] = device;
    return devices;
}

// Reads each element of a JSON array as a string, for comparing a report's change lines with a
// vector.
std::vector<std::string> Texts(const Json& array) {
    std::vector<std::string> texts;
    for (const Json& item : array)
        texts.push_back(item.get<std::string>());
    return texts;
}

// Every case here is refused by the inventory check alone. The test proves that no simulator was
// written to or even opened, under plan and under apply alike.
TEST_F(CliHall, RefusesABadInventoryNamingFileLineAndColumnAndSendsNoChange) {
    // Three simulators are running, so a change that slipped through would show in changesSent.
    startHall(3);
    writeFile("good.vntscr", "192.168.1.20#presetload#5\n");
    writeFile("bad.vntscr", "192.168.1.20#fly#1\n");
    // A template that names only DeviceIP. The "template refused" case expects the CLI to name
    // this file.
    writeFile("blank.vntdev", "DeviceIP=1\n");
    struct Case {
        const char* name;
        std::string csv;
        std::string says;
        // Options put before the command, such as --template for the two template cases.
        Args extra = {};
    };
    // The header names all five fields, so each row below can put a single bad value in its own
    // column and leave the rest empty.
    const std::string head = "serial,DeviceIP,DeviceNET,AMPIP,AMPPORT,AMPLOADING\n";
    const std::vector<Case> cases{
        {"unknown column", "serial,DeviceIP,colour\nHALL-01,10.0.4.21,red\n", "hall.csv:1: colour: unknown column"},
        {"no key column", "DeviceIP\n10.0.4.21\n", "hall.csv:1: no serial or port column"},
        {"both keys", "serial,port\nHALL-01,x\n", "hall.csv:1: port: a second key column"},
        {"column twice", "serial,AMPPORT,ampport\nHALL-01,1,2\n", "hall.csv:1: ampport: given twice"},
        {"address out of range", head + "HALL-01,10.0.4.300,,,,\n", "hall.csv:2: DeviceIP: \"10.0.4.300\" is not"},
        {"address as a number", head + "HALL-01,16777226,,,,\n", "hall.csv:2: DeviceIP: \"16777226\" is not"},
        {"octal-looking address", head + "HALL-01,10.0.04.1,,,,\n", "hall.csv:2: DeviceIP: \"10.0.04.1\""},
        {"gapped netmask", head + "HALL-01,,255.0.255.0,,,\n",
         "hall.csv:2: DeviceNET: \"255.0.255.0\" is not a netmask"},
        {"port out of range", head + "HALL-01,,,,65536,\n", "hall.csv:2: AMPPORT: \"65536\" is not a port"},
        {"unknown loading code", head + "HALL-01,,,,,7\n",
         "hall.csv:2: AMPLOADING: \"7\" is no loading mode; expected a code (15, 14, 16, 17, 254; 0, -1 or 255 for "
         "none)"},
        {"serial twice", head + "HALL-01,,,,,\n# spare\nHALL-01,,,,,\n",
         "hall.csv:4: serial: HALL-01 given twice (first on line 2)"},
        {"empty key", head + ",10.0.4.21,,,,\n", "hall.csv:2: serial: empty"},
        {"address twice", head + "HALL-01,10.0.4.21,,,,\nHALL-02,10.0.4.21,,,,\n",
         "hall.csv:3: DeviceIP: 10.0.4.21 is also the device address of hall.csv:2"},
        {"network address", head + "HALL-01,10.0.4.0,255.255.255.0,,,\n",
         "hall.csv:2: DeviceIP: 10.0.4.0 is the network address of 10.0.4.0/24"},
        {"broadcast address", head + "HALL-01,10.0.7.255,255.255.252.0,,,\n",
         "hall.csv:2: DeviceIP: 10.0.7.255 is the broadcast address of 10.0.4.0/22"},
        {"another row's amplifier", head + "HALL-01,10.0.4.21,,,,\nHALL-02,10.0.4.22,,10.0.4.21,,\n",
         "hall.csv:2: DeviceIP: 10.0.4.21 is the amplifier address (AMPIP) of hall.csv:3"},
        {"a value in an unnamed column", "serial,AMPPORT,\nHALL-01,5000,x\n",
         "hall.csv:2: column 3: \"x\" under a column without a name"},
        {"too many cells", head + "HALL-01,,,,,,\n", "hall.csv:2: 7 cells, but the header names 6 columns"},
        {"unclosed quote", head + "\"HALL-01,,,,,\n", "hall.csv:2: a quoted cell is never closed"},
        {"not UTF-8", head + "HALL-\xe9,,,,,\n", "hall.csv:2: serial: not UTF-8 text"},
        {"not UTF-8 in a value", head + "HALL-01,,,10.0.4.1\xa0,,\n", "hall.csv:2: AMPIP: not UTF-8 text"},
        {"a no-break space", head + "HALL-01,10.0.4.21\xc2\xa0,,,,\n",
         "hall.csv:2: DeviceIP: \"10.0.4.21\xc2\xa0\" (with U+00A0 no-break space) is not a dotted address"},
        {"a netmask of one address", head + "HALL-01,,255.255.255.255,,,\n",
         "hall.csv:2: DeviceNET: \"255.255.255.255\": 255.255.255.255 leaves the device no other address on its "
         "network"},
        {"overlong form", head + "HALL-01,,,,,\n\xc3\xa9-\xe0\x80\x80,,,,,\n",
         "hall.csv:3: serial: not UTF-8 text at column 3"},
        {"surrogate", head + "HALL-\xed\xa0\x80,,,,,\n", "hall.csv:2: serial: not UTF-8 text at column 6"},
        {"past U+10FFFF", head + "HALL-\xf4\x90\x80\x80,,,,,\n", "hall.csv:2: serial: not UTF-8 text at column 6"},
        {"script step out of range", "serial,script3\nHALL-01,bad.vntscr\n",
         "hall.csv:2: script3: bad.vntscr:1: step \"192.168.1.20#fly#1\": \"fly\" is not an action"},
        {"script missing", "serial,script1\nHALL-01,gone.vntscr\n", "hall.csv:2: script1: gone.vntscr"},
        {"template refused", head + "HALL-01,,,,,\n", "blank.vntdev", {"--template", "blank.vntdev"}},
        {"template fills a broadcast address",
         "serial,DeviceIP\nHALL-01,192.168.1.255\n",
         "hall.csv:2: DeviceIP: 192.168.1.255 is the broadcast address of 192.168.1.0/24",
         {"--template", "tmpl.vntdev"}},
    };
    // Written after the case list but before the loop, which is the first moment a case reads it.
    writeFile("tmpl.vntdev", "DeviceSerial=\nDeviceIP=1\nDeviceNET=16777215\nAMPIP=1\nAMPPORT=1\nAMPLOADING=15\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("hall.csv", c.csv);
        // plan and apply must refuse the same way. Two runs per case make sixty runs over the
        // thirty cases.
        for (const char* command : {"plan", "apply"}) {
            Args args = c.extra;
            args.push_back(command);
            args.push_back("hall.csv");
            const test::CliResult r = run(args);
            // An inventory that is refused ends with exit code 1.
            EXPECT_EQ(r.exit, 1) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
    }
    // After all sixty runs, not one change command reached any simulator.
    EXPECT_EQ(changesSent(), 0u);
    // Nothing was even opened: the inventory is refused before the ports.
    for (const auto& s : sims_)
        EXPECT_EQ(s->lineCount(), 0);
}

// Forty rows all take the template's DeviceIP, which makes thirty-nine duplicates of row 2.
TEST_F(CliHall, OneAddressDownAColumnIsNamedOnceARow) {
    // A template's address for every row: each row after the first says so once,
    // naming the first, rather than once for every row before it.
    writeFile("tmpl.vntdev", "DeviceSerial=\nDeviceIP=1\nDeviceNET=16777215\nAMPIP=2\nAMPPORT=1\nAMPLOADING=15\n");
    std::string csv = "serial\n";
    for (int i = 1; i <= 40; ++i)
        csv += "S" + std::to_string(i) + "\n";
    writeFile("hall.csv", csv);
    // No simulator is started and no ports.txt is written: the test looks only at the inventory
    // messages.
    const test::CliResult r = run({"plan", "--template", "tmpl.vntdev", "hall.csv"});
    EXPECT_EQ(r.exit, 1) << r.err;
    std::size_t lines = 0;
    // The first search is anchored on the text naming row 2. Each later search looks for the
    // shorter phrase from just past the previous match, so a message naming any other row is
    // counted as well and pushes the total past 39.
    for (std::size_t at = r.err.find("is also the device address of hall.csv:2"); at != std::string::npos;
         at = r.err.find("is also the device address of", at + 1))
        ++lines;
    EXPECT_EQ(lines, 39u) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("hall.csv:41: DeviceIP: 1.0.0.0 is also the device address of hall.csv:2"), std::string::npos);
}

// These inventories pass every check on the file. They are refused only once the devices have been
// read, and even then nothing is written.
TEST_F(CliHall, RefusesAfterTheReadWhatOnlyTheDevicesShowAndWritesNothing) {
    // Simulator 2 reports HALL-02 like simulator 1, and HALL-03 is on no port.
    startHall(3, [](std::size_t i, sim::SimOptions& options) {
        if (i == 2)
            options.chip[5] = serial(1); // two devices, one serial number
    });
    struct Case {
        const char* name;
        std::string csv;
        Args extra;
        std::string says;
    };
    // In the last case the row leaves DeviceNET empty, so the check uses the netmask read from the
    // device.
    const std::vector<Case> cases{
        {"one serial on two ports", "serial,AMPPORT\nHALL-01,5000\n", {}, "serial HALL-02 is reported by 2 devices"},
        {"a device without a row",
         "serial,AMPPORT\nHALL-01,5000\n",
         {"--require-all"},
         "(serial HALL-02): no row in hall.csv (--require-all)"},
        {"a row without a device",
         "serial,AMPPORT\nHALL-01,5000\nHALL-09,5000\n",
         {"--require-all"},
         "hall.csv:3: serial: HALL-09: not found (--require-all)"},
        // The device keeps its 255.255.255.0: the new address is that network's broadcast.
        {"broadcast with the device's netmask",
         "serial,DeviceIP\nHALL-01,192.168.1.255\n",
         {},
         "hall.csv:2: " + port(0) +
             " (serial HALL-01): DeviceIP: 192.168.1.255 is the broadcast address of "
             "192.168.1.0/24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("hall.csv", c.csv);
        Args args = c.extra;
        // The options go first, then "apply" and the inventory.
        args.insert(args.end(), {"apply", "hall.csv"});
        const test::CliResult r = run(args);
        EXPECT_EQ(r.exit, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The refusal must be on stderr and also on stdout, in the summary line.
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("apply: nothing was written: the checks after the read refused the apply ("),
                  std::string::npos)
            << r.out;
    }
    // None of the four refused applies sent a change command.
    EXPECT_EQ(changesSent(), 0u);
}

// A plan reads every device and reports its exact change lines, in JSON and in the human form, and
// sends no change command.
TEST_F(CliHall, PlanShowsExactlyEachDevicesChangesAndSendsOnlyQueries) {
    startHall(4);
    // Slot 2 is scripts[1]. Its first step is set to the device form of the file's first step, so
    // the plan must leave that step out.
    sim(1).editDevice([](sim::SimDevice& d) { d.settings().scripts[1][0] = "7 192.168.1.20 12 34 5"; });
    // The blank line keeps step 2 empty, so the third line is step 3.
    writeFile("scene.vntscr", "192.168.1.20#presetload#5\n\n192.168.1.21#presetload#2\n");
    // HALL-01's loading mode is given as the text of the window's list and is expected as code 14.
    // HALL-02's AMPPORT 1234 and HALL-03's 15 equal the defaults, so they are no change. HALL-09
    // has no device, and HALL-04 has no row.
    writeFile("hall.csv", "serial,DeviceIP,AMPPORT,AMPLOADING,script2\n"
                          "HALL-01,10.0.4.21,5020,(0x0E) - Mute_All_Channels -> Load_Preset,\n"
                          "HALL-02,10.0.4.22,1234,,scene.vntscr\n"
                          "HALL-03,,,15,\n"
                          "HALL-09,10.0.4.29,,,\n");
    const test::CliResult r = run({"--json", "plan", "hall.csv"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const auto json = ParseJson(r.out);
    ASSERT_TRUE(json) << r.out;
    auto devices = BySerial(*json);
    // The report has five entries: four devices plus the row that was not found.
    ASSERT_EQ(devices.size(), 5u) << r.out;
    EXPECT_EQ(Texts(devices["HALL-01"]["changes"]),
              (std::vector<std::string>{"DeviceIP 192.168.1.50 -> 10.0.4.21", "AMPPORT 1234 -> 5020",
                                        "AMPLOADING 15 -> 14"}));
    // Step 1 already holds what the file asks; step 3 does not.
    EXPECT_EQ(Texts(devices["HALL-02"]["changes"]),
              (std::vector<std::string>{"DeviceIP 192.168.1.50 -> 10.0.4.22",
                                        "script2 step 3: empty -> \"192.168.1.21#presetload#2\""}));
    // Only slot 2 appears, since the file names no other slot.
    EXPECT_EQ(devices.at("HALL-02").at("slots").size(), 1u);
    EXPECT_EQ(devices.at("HALL-03").at("result").get<std::string>(), "unchanged");
    EXPECT_EQ(devices.at("HALL-04").at("result").get<std::string>(), "no-row");
    EXPECT_EQ(devices.at("HALL-09").at("result").get<std::string>(), "not-found");
    EXPECT_EQ(devices.at("HALL-01").at("result").get<std::string>(), "changes");
    EXPECT_EQ(changesSent(), 0u);

    // In the human form each device gets a header of port, serial and inventory line, then its
    // indented lines. A device without a row has no line number. A row with no device shows "(not
    // found)" in place of a port.
    const test::CliResult human = run({"plan", "hall.csv"});
    EXPECT_EQ(human.exit, 0) << human.err;
    EXPECT_NE(human.out.find(port(0) + "  serial HALL-01  line 2\n  DeviceIP 192.168.1.50 -> 10.0.4.21\n"),
              std::string::npos)
        << human.out;
    EXPECT_NE(human.out.find(port(2) + "  serial HALL-03  line 4\n  unchanged\n"), std::string::npos);
    EXPECT_NE(human.out.find(port(3) + "  serial HALL-04\n  no row\n"), std::string::npos);
    EXPECT_NE(human.out.find("(not found)  serial HALL-09  line 5\n  not found\n"), std::string::npos);
    EXPECT_EQ(changesSent(), 0u);
}

// One apply programs three devices, each with its own values. The report and each device's history
// agree on what was written, and a second apply finds nothing to write.
TEST_F(CliHall, ApplyProgramsEachDeviceItsOwnValuesAndASecondApplyWritesNothing) {
    startHall(3);
    std::filesystem::create_directory(dir_ / "scripts");
    // The script has CR LF line ends, like the inventory below.
    writeFile("scripts/scene.vntscr", "192.168.1.20#presetload#5\r\n192.168.1.20#presetload#6\r\n");
    // As a spreadsheet saves it: byte-order mark, semicolons, quotes, CR LF, a comment,
    // a separator after the last column.
    writeFile("hall.csv", "\xEF\xBB\xBF\"serial\";\"DeviceIP\";\"AMPIP\";\"AMPPORT\";script4;\r\n"
                          "# the stage rack\r\n"
                          "\"HALL-01\";\"10.0.4.21\";\"10.0.4.121\";5021;scripts/scene.vntscr\r\n"
                          "HALL-02;10.0.4.22;10.0.4.122;5022;;\r\n"
                          "HALL-03;10.0.4.23;;;\r\n");
    // HALL-02's empty script4 cell and HALL-03's missing cells leave those fields as the device
    // holds them.
    const test::CliResult first = run({"apply", "hall.csv", "--report", "first.json"});
    ASSERT_EQ(first.exit, 0) << first.err << first.out;
    // DeviceNET and AMPLOADING keep their defaults, since the header does not name them.
    EXPECT_EQ(Config(sim(0)), "10.0.4.21 255.255.255.0 10.0.4.121 5021 15");
    EXPECT_EQ(Config(sim(1)), "10.0.4.22 255.255.255.0 10.0.4.122 5022 15");
    EXPECT_EQ(Config(sim(2)), "10.0.4.23 255.255.255.0 192.168.1.60 1234 15");
    // Slot 4 is scripts[3]. Its second step holds the device form of presetload#6.
    EXPECT_EQ(sim(0).device().settings().scripts[3][1], "7 192.168.1.20 12 34 6");
    // Only the fields that differ are sent.
    EXPECT_EQ(Changes(sim(2)), (std::vector<std::string>{"IP 10.0.4.23"}));

    const auto record = ParseJson(test::ReadFile(dir_ / "first.json"));
    ASSERT_TRUE(record);
    auto devices = BySerial(*record);
    EXPECT_EQ(devices.at("HALL-01").at("result").get<std::string>(), "programmed");
    EXPECT_EQ(devices.at("HALL-01").at("before").at("DeviceIP").get<std::string>(), "192.168.1.50");
    EXPECT_EQ(devices.at("HALL-01").at("after").at("DeviceIP").get<std::string>(), "10.0.4.21");
    // AMPPORT is a number in the record, read here as a double.
    EXPECT_EQ(devices.at("HALL-01").at("after").at("AMPPORT").get<double>(), 5021);
    ASSERT_EQ(devices.at("HALL-01").at("slots").size(), 1u);
    EXPECT_EQ(devices.at("HALL-01").at("slots").at(0).get<double>(), 4);
    // The backups hold what the device held: the configuration and the slot.
    ASSERT_EQ(devices.at("HALL-01").at("backups").size(), 2u);
    // The configuration backup keeps DeviceIP in the file's numeric form, not dotted. The slot's
    // backup is empty, since slot 4 held no step before.
    EXPECT_NE(test::ReadFile(devices.at("HALL-01").at("backups").at(0).get<std::string>()).find("DeviceIP=838969536"),
              std::string::npos);
    EXPECT_EQ(test::ReadFile(devices.at("HALL-01").at("backups").at(1).get<std::string>()), "");
    EXPECT_FALSE(devices.at("HALL-01").at("time").get<std::string>().empty());
    // The device's history has the same write as the record: a line for the
    // configuration and one for the slot, each naming its own backup.
    const DeviceHistory history = ReadDeviceHistory(dir_ / "data/vantor/devices", "HALL-01");
    // Index 1 is the configuration and index 0 the slot, in the order ReadDeviceHistory returns
    // them.
    ASSERT_EQ(history.entries.size(), 2u);
    const HistoryEntry& line = history.entries[1];
    EXPECT_EQ(line.command, "apply");
    EXPECT_EQ(line.result, "verified");
    EXPECT_EQ(line.what, "configuration");
    EXPECT_EQ(line.fields[0].name, "DeviceIP");
    // The history's before and after values must match the JSON record's for the same field.
    EXPECT_EQ(line.fields.at(0).before, devices.at("HALL-01").at("before").at("DeviceIP").get<std::string>());
    EXPECT_EQ(line.fields.at(0).after, devices.at("HALL-01").at("after").at("DeviceIP").get<std::string>());
    EXPECT_EQ(line.backup, devices.at("HALL-01").at("backups").at(0).get<std::string>());
    const HistoryEntry& slot = history.entries[0];
    EXPECT_EQ(slot.what, "script");
    EXPECT_EQ(slot.result, "verified");
    EXPECT_EQ(slot.scriptSlots, std::vector<int>{4});
    EXPECT_EQ(slot.backup, devices.at("HALL-01").at("backups").at(1).get<std::string>());

    // The second apply reports to CSV this time, and is judged by the change count staying the
    // same.
    const std::size_t before = changesSent();
    const test::CliResult second = run({"apply", "hall.csv", "--report", "second.csv"});
    EXPECT_EQ(second.exit, 0) << second.err;
    EXPECT_EQ(changesSent(), before);
    const std::string csv = test::ReadFile(dir_ / "second.csv");
    // The CSV starts with serial, port, inventory line and result, then before and after pairs per
    // field.
    EXPECT_EQ(csv.rfind("serial,port,line,result,DeviceIP before,DeviceIP after,", 0), 0u) << csv;
    EXPECT_NE(csv.find("HALL-01," + port(0) + ",3,unchanged,10.0.4.21,10.0.4.21,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("HALL-03," + port(2) + ",5,unchanged,10.0.4.23,10.0.4.23,"), std::string::npos) << csv;
    // Four newlines: the header and one row per device.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
    // An unchanged device gets no backup: the first run's two are all there are.
    int backups = 0;
    // Every file but history.jsonl in the device's folder is a backup.
    for (const auto& file : std::filesystem::directory_iterator(dir_ / "data/vantor/devices/HALL-01"))
        backups += file.path().filename() != "history.jsonl";
    EXPECT_EQ(backups, 2);
    EXPECT_EQ(ReadDeviceHistory(dir_ / "data/vantor/devices", "HALL-01").entries.size(), 2u)
        << "a device left alone has no write to record";
}

// A device that refuses a step is put back as it was. The other devices still get their changes,
// and the run's exit code shows the failure.
TEST_F(CliHall, ADeviceThatRefusesAStepIsRestoredWhileTheOthersAreProgrammed) {
    // Simulator 1 answers ERROR to step 2 of any slot write.
    startHall(3, [](std::size_t i, sim::SimOptions& options) {
        if (i == 1)
            options.device.refuseStepNumber = 2;
    });
    // Only the first step is set; the other nine are empty strings.
    const std::array<std::string, 10> old{"7 192.168.1.20 12 34 9"};
    for (std::size_t i = 0; i < 3; ++i)
        sim(i).editDevice([&](sim::SimDevice& d) { d.settings().scripts[0] = old; });
    writeFile("scene.vntscr", "192.168.1.20#presetload#1\n192.168.1.20#presetload#2\n");
    writeFile("hall.csv", "serial,DeviceIP,script1\nHALL-01,10.0.4.21,scene.vntscr\n"
                          "HALL-02,10.0.4.22,scene.vntscr\nHALL-03,10.0.4.23,scene.vntscr\n");
    const test::CliResult r = run({"apply", "hall.csv", "--report", "record.csv"});
    // A single device that was put back is enough to make the exit code 1.
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_EQ(Config(sim(0)), "10.0.4.21 255.255.255.0 192.168.1.60 1234 15");
    // Restored means both the configuration and slot 1 are back as they were.
    EXPECT_EQ(Config(sim(1)), kDefaults);
    EXPECT_EQ(sim(1).device().settings().scripts[0], old);
    EXPECT_EQ(Config(sim(2)), "10.0.4.23 255.255.255.0 192.168.1.60 1234 15");
    EXPECT_EQ(sim(2).device().settings().scripts[0][1], "7 192.168.1.20 12 34 2");
    EXPECT_NE(
        r.out.find(port(1) + "  serial HALL-02  line 3\n  restored: as it was: Device said ERROR! (script 1 step 2 "),
        std::string::npos)
        << r.out;
    const std::string csv = test::ReadFile(dir_ / "record.csv");
    EXPECT_NE(csv.find("HALL-02," + port(1) + ",3,restored,192.168.1.50,192.168.1.50,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("HALL-01," + port(0) + ",2,programmed,192.168.1.50,10.0.4.21,"), std::string::npos) << csv;
}

// A device that refuses every step cannot be put back either: its last words, its
// "after" and "scripts_after" name what it was read to hold then.
TEST_F(CliHall, AnApplyThatCannotBePutBackNamesWhatTheDeviceHolds) {
    // Every step is refused, so neither the write nor the putting back of slot 1 can succeed.
    startHall(1, [](std::size_t, sim::SimOptions& options) { options.device.refuseStep = true; });
    sim(0).editDevice([](sim::SimDevice& d) { d.settings().scripts[0] = {"7 192.168.1.20 12 34 9"}; });
    writeFile("scene.vntscr", "192.168.1.20#presetload#1\n");
    writeFile("hall.csv", "serial,DeviceIP,script1\nHALL-01,10.0.4.21,scene.vntscr\n");
    const test::CliResult r = run({"--json", "apply", "hall.csv"});
    EXPECT_EQ(r.exit, 1) << r.err;
    const auto json = ParseJson(r.out);
    ASSERT_TRUE(json) << r.out;
    const Json& device = (*json).at("devices").at(0);
    // The configuration change stayed and the slot could not be rewritten, so the result is
    // half-programmed rather than restored.
    EXPECT_EQ(device.at("result").get<std::string>(), "half-programmed");
    EXPECT_EQ(Config(sim(0)), "10.0.4.21 255.255.255.0 192.168.1.60 1234 15");
    EXPECT_EQ(device.at("after").at("DeviceIP").get<std::string>(), "10.0.4.21");
    ASSERT_TRUE(device.at("scripts_after").contains("1")) << r.out;
    // scripts_after has an entry for slot 1, and it is empty, matching the simulator's empty slot.
    EXPECT_EQ(device.at("scripts_after").at("1").size(), 0U) << r.out;
    EXPECT_EQ(sim(0).device().settings().scripts[0], (std::array<std::string, 10>{}));
    EXPECT_NE(device.at("message").get<std::string>().find(
                  "the device now holds DeviceIP 10.0.4.21, DeviceNET 255.255.255.0, AMPIP "
                  "192.168.1.60, AMPPORT 1234, AMPLOADING 15; script 1 now holds no step"),
              std::string::npos)
        << device.at("message").get<std::string>();
}

// With four devices of rising delays, a SIGINT leaves each one either fully as it was or fully as
// planned. The record says which, and the summary and stderr give the same count.
TEST_F(CliHall, SigintDuringApplyLeavesEveryDeviceAsItWasOrAsPlannedAndSaysWhich) {
    // The delays are 10, 25, 40 and 55 ms, so device 3 is the slowest.
    startHall(4, [](std::size_t i, sim::SimOptions& options) { options.slowMs = 10 + 15 * static_cast<int>(i); });
    writeFile("scene.vntscr", "1.2.3.4#presetload#1\n1.2.3.4#presetload#2\n1.2.3.4#presetload#3\n"
                              "1.2.3.4#presetload#4\n1.2.3.4#presetload#5\n");
    std::string csv = "serial,DeviceIP,AMPPORT,script2\n";
    for (std::size_t i = 0; i < 4; ++i)
        csv += serial(i) + ",10.0.4.2" + std::to_string(i) + ",502" + std::to_string(i) + ",scene.vntscr\n";
    writeFile("hall.csv", csv);
    test::CliProcess cli(VANTOR_CLI_PATH, dir_.path(),
                         {"--ports", "ports.txt", "apply", "hall.csv", "--report", "record.json"}, env());
    // Waits, for up to 30 seconds, for the slowest device to receive the write of slot 2's second
    // step, so the signal comes mid-script.
    ASSERT_TRUE(test::WaitFor(
        [&] {
            for (const std::string& line : sim(3).received())
                if (line.rfind("VNSCR/W 2 2 ", 0) == 0)
                    return true;
            return false;
        },
        30s));
    cli.signal(SIGINT);
    const test::CliResult r = cli.finish();
    // 130 is the usual exit code of a process ended by SIGINT: 128 plus 2.
    EXPECT_EQ(r.exit, 130) << r.err;
    const auto record = ParseJson(test::ReadFile(dir_ / "record.json"));
    ASSERT_TRUE(record);
    EXPECT_EQ((*record).at("stopped").get<std::string>(), "SIGINT");
    auto devices = BySerial(*record);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(serial(i));
        const std::string config = Config(sim(i));
        const std::array<std::string, 10> slot = sim(i).device().settings().scripts[1];
        const Json& device = devices.at(serial(i));
        // A device still on kDefaults must also have an empty slot 2. Its result is restored or
        // interrupted, and its message starts "as it was: ".
        if (config == kDefaults) {
            EXPECT_EQ(slot, (std::array<std::string, 10>{}));
            EXPECT_TRUE(device.at("result").get<std::string>() == "restored" ||
                        device.at("result").get<std::string>() == "interrupted")
                << device.at("result").get<std::string>();
            EXPECT_EQ(device.at("message").get<std::string>().rfind("as it was: ", 0), 0u)
                << device.at("message").get<std::string>();
        } else {
            const std::string n = std::to_string(i);
            EXPECT_EQ(config, "10.0.4.2" + n + " 255.255.255.0 192.168.1.60 502" + n + " 15");
            // slot[4] is the fifth and last step, so a programmed device holds the whole script.
            EXPECT_EQ(slot[4], "7 1.2.3.4 12 34 5");
            EXPECT_EQ(device.at("result").get<std::string>(), "programmed");
            EXPECT_EQ(device.at("message").get<std::string>().rfind("as planned: ", 0), 0u)
                << device.at("message").get<std::string>();
        }
    }
    // The slowest device was stopped in its script: it is back as it was.
    EXPECT_EQ(Config(sim(3)), kDefaults);
    // Those the stop put back are counted as stopped, not as failed.
    std::size_t asItWas = 0;
    for (std::size_t i = 0; i < 4; ++i)
        asItWas += Config(sim(i)) == kDefaults;
    const std::string n = std::to_string(asItWas);
    EXPECT_NE(r.out.find(", " + n + " stopped, as it was, 0 failed; 0 rows not found\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("vantor-cli: interrupted by SIGINT: " + std::to_string(4 - asItWas) +
                         " of 4 devices had finished before it; the others: stopped, as it was " + n + "\n"),
              std::string::npos)
        << r.err;
}

// Rows keyed by port take empty cells from the template. A later check against the template
// records the differences, and the run's options must be stated outright.
TEST_F(CliHall, RowsByPortTakeTheTemplateForEmptyCellsAndCheckKeepsARecord) {
    startHall(2);
    writeTemplate();
    // The empty AMPPORT on the first row comes from the template as 5000. The second port is
    // written in quotes, which must not become part of the path.
    writeFile("hall.csv", "port,DeviceIP,AMPPORT\n" + port(0) + ",10.0.4.21,\n\"" + port(1) + "\",10.0.4.22,5002\n");
    const test::CliResult r = run({"apply", "--template", "base.vntdev", "hall.csv"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(Config(sim(0)), "10.0.4.21 255.255.0.0 10.0.9.1 5000 16");
    EXPECT_EQ(Config(sim(1)), "10.0.4.22 255.255.0.0 10.0.9.1 5002 16");

    // check compares every listed device with base.vntdev and exits 1 when one differs. HALL-02's
    // DeviceIP and AMPPORT differ from it.
    const test::CliResult check = run({"check", "base.vntdev", "--report", "audit.json"});
    EXPECT_EQ(check.exit, 1) << check.err;
    const auto record = ParseJson(test::ReadFile(dir_ / "audit.json"));
    ASSERT_TRUE(record);
    auto devices = BySerial(*record);
    EXPECT_EQ(devices.at("HALL-02").at("result").get<std::string>(), "differs");
    EXPECT_EQ(Texts(devices["HALL-02"]["changes"]),
              (std::vector<std::string>{"DeviceIP 10.0.4.22 -> 10.0.4.99", "AMPPORT 5002 -> 5000"}));
    // In a check, before is what the device holds and after is the template's value.
    EXPECT_EQ(devices.at("HALL-01").at("before").at("DeviceIP").get<std::string>(), "10.0.4.21");
    EXPECT_EQ(devices.at("HALL-01").at("after").at("DeviceIP").get<std::string>(), "10.0.4.99");

    // Which ports to look on, and the record's format, are said outright.
    for (const Args& wrong : {Args{"plan", "hall.csv"}, Args{"--all", "apply", "hall.csv", "--report", "r.txt"},
                              Args{"--all", "write", "base.vntdev", "--report", "r.csv"},
                              Args{"--all", "check", "base.vntdev", "--require-all"}}) {
        // These run without run(), so no --ports is added.
        const test::CliResult refused = test::CliProcess(VANTOR_CLI_PATH, dir_.path(), wrong, env()).finish();
        EXPECT_EQ(refused.exit, 2) << wrong[1] << refused.err;
    }
}

// Every mistake of an inventory is shown in one run, in the file's order, and nothing is
// sent.
TEST_F(CliHall, EveryMistakeOfAnInventoryIsShownAtOnce) {
    // Four mistakes over three rows and the header, each on its own stderr line, in file order.
    startHall(2);
    // Row 2 has a bad address; "red" sits under the unknown column, which is reported once, on the
    // header. Row 3 has no serial, and row 4's port is out of range.
    writeFile("hall.csv", "serial,DeviceIP,colour,AMPPORT\nHALL-01,10.0.4.300,red,5000\n,10.0.4.22,,5001\n"
                          "HALL-02,10.0.4.23,,65536\n");
    const test::CliResult r = run({"plan", "hall.csv"});
    EXPECT_EQ(r.exit, 1);
    std::size_t at = 0;
    for (const char* says : {"vantor-cli: hall.csv:1: colour: unknown column", "vantor-cli: hall.csv:2: DeviceIP: ",
                             "vantor-cli: hall.csv:3: serial: empty", "vantor-cli: hall.csv:4: AMPPORT: "}) {
        const std::size_t found = r.err.find(says, at);
        EXPECT_NE(found, std::string::npos) << says << "\n" << r.err;
        at = found == std::string::npos ? at : found;
    }
    // Exactly four lines: no summary or other line follows the mistakes.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(sim(i).received().empty()) << i;
}

// A terminal of `rows` x `columns` as far as the board uses one: lines, carriage
// returns, the cursor moved up, lines and the screen below cleared. Lines scrolled off
// the top are kept, and so is whether a line was ever written past the last column.
struct Screen {
    // The screen starts with `rows` empty lines and the cursor at the top left.
    Screen(int rows_, int columns_) : rows(rows_), columns(columns_), lines(static_cast<std::size_t>(rows_)) {}
    // The screen's size in character cells.
    int rows, columns;
    // Lines that scrolled off the top, oldest first.
    std::vector<std::string> scrolled;
    std::vector<std::string> lines;
    // The cursor, zero-based.
    int row = 0, column = 0;
    // Set when a character had to go past the last column.
    bool wrapped = false;

    // Past the bottom row the screen scrolls. On 24 rows, a newline at row 23 moves the top line
    // into scrolled, adds an empty bottom line and leaves the cursor on row 23.
    void newLine() {
        if (++row < rows)
            return;
        scrolled.push_back(lines.front());
        lines.erase(lines.begin());
        lines.emplace_back();
        row = rows - 1;
    }
    // Only carriage return, newline, ESC [ n A, ESC [ J and ESC [ K are understood. Other bytes
    // below 0x80 are drawn as characters.
    void feed(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\r') {
                column = 0;
            } else if (c == '\n') {
                newLine();
            } else if (c == '\033' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t end = i + 2;
                while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) != 0))
                    ++end;
                const int n = end > i + 2 ? std::stoi(bytes.substr(i + 2, end - i - 2)) : 0;
                const char op = end < bytes.size() ? bytes[end] : '?';
                std::string& line = lines[static_cast<std::size_t>(row)];
                // A count of 0 moves up one row, like 1, and the cursor stops at the top. The
                // column is left as it was.
                if (op == 'A')
                    row = std::max(0, row - std::max(n, 1));
                else if (op == 'J')
                    for (int r = row; r < rows; ++r)
                        lines[static_cast<std::size_t>(r)].resize(r == row ? static_cast<std::size_t>(column) : 0);
                else if (op == 'K')
                    line.resize(n == 2 ? 0 : std::min(line.size(), static_cast<std::size_t>(column)));
                // The loop's ++i then steps past the final letter.
                i = end;
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                // The wrap happens when a character arrives with the cursor already past the last
                // cell. On 80 columns, 80 characters fit, and only the 81st wraps.
                if (column == columns) {
                    wrapped = true;
                    column = 0;
                    newLine();
                }
                std::string& line = lines[static_cast<std::size_t>(row)];
                // Pads with spaces when the cursor is past the line's end, as after a K or J cut
                // the line short.
                if (line.size() <= static_cast<std::size_t>(column))
                    line.resize(static_cast<std::size_t>(column) + 1, ' ');
                line[static_cast<std::size_t>(column++)] = c;
            }
        }
    }
    // The scrolled lines come first, then the screen, one newline after each line.
    std::string all() const {
        std::string text;
        for (const auto* part : {&scrolled, &lines})
            for (const std::string& line : *part)
                text += line + "\n";
        return text;
    }
};

// On a terminal of 80 x 24 a hall of more devices than it has lines keeps one board
// that fits it, drawn in place, with no line wrapped; what is left once the run is over
// is that board alone.
TEST_F(CliHall, TheBoardFitsTheTerminalAndLeavesOneBoard) {
    // Twenty-six devices, more than the terminal's 24 rows.
    constexpr std::size_t kDevices = 26;
    startHall(kDevices);
    std::string csv = "serial,AMPPORT\n";
    for (std::size_t i = 0; i < kDevices; ++i)
        csv += serial(i) + "," + std::to_string(5000 + i) + "\n";
    writeFile("hall.csv", csv);
    // Port names long enough that a line would wrap if it were not cut.
    const std::string longName = dir_ / std::string(70, 'p');
    std::filesystem::create_symlink(port(0), longName);
    std::string list = longName + "\n";
    for (std::size_t i = 1; i < kDevices; ++i)
        list += port(i) + "\n";
    writeFile("ports.txt", list);

    // A pseudo-terminal of 24 by 80, set through TIOCSWINSZ. The CLI's stderr is its other end,
    // while stdout goes to a file and stdin reads /dev/null.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);

    const test::SpawnArgs spawn({VANTOR_CLI_PATH, "--ports", "ports.txt", "plan", "hall.csv"}, env());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // posix_spawn_file_actions_addchdir_np is a glibc extension. It runs the CLI in the test's
    // folder.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.path().c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "plan.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, slave.c_str(), O_RDWR | O_NOCTTY, 0);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, spawn.path(), &actions, nullptr, spawn.argv(), spawn.envp()), 0);
    posix_spawn_file_actions_destroy(&actions);

    std::string bytes;
    int status = 0;
    // Data is read as long as it comes. Only after waitpid has seen the CLI exit does one more 50
    // ms poll with nothing to read end the loop, so output written just before the exit is not
    // lost.
    for (bool ended = false;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN) != 0) {
            char buffer[65536];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
        }
        if (ended)
            break; // ended, and nothing more to read
        // WNOHANG returns at once, with pid only once the child has exited.
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << bytes;

    Screen screen(24, 80);
    screen.feed(bytes);
    // No character went past column 80, on any board drawn during the run.
    EXPECT_FALSE(screen.wrapped) << screen.all();
    // Every device finished: the board left is their count, once, and no stale line of
    // an earlier board.
    const std::string text = screen.all();
    EXPECT_NE(text.find("26 of 26 devices finished\n"), std::string::npos) << text;
    // The first and last matches are the same, so the count line appears once, even counting the
    // lines that scrolled off.
    EXPECT_EQ(text.find("devices finished"), text.rfind("devices finished")) << text;
    // No line holds the whole folder path, so the long port names were cut to fit.
    EXPECT_EQ(text.find(dir_.path()), std::string::npos) << text;
    // The plan's summary goes to stdout, the file, not to the terminal.
    EXPECT_NE(test::ReadFile(dir_ / "plan.out").find("plan: 26 devices on the ports, 26 with changes"),
              std::string::npos);
}

// A row that matches no device says what a spreadsheet may have done to its serial
// number; a loading mode of none is planned as the window's list names it.
TEST_F(CliHall, ARowThatMatchesNoDeviceNamesTheNearMatch) {
    // Each serial number is chosen so that a spreadsheet's change to it can still be matched.
    const std::vector<std::string> serials{"00012341", "70012345", "HALL-03", "HALL-04", "HALL-05"};
    startHall(serials.size(), [&](std::size_t i, sim::SimOptions& options) { options.chip[5] = serials[i]; });
    // The header uses ";". Row 4 uses ",", so the whole "HALL-03,5002," lands in the serial cell.
    // Row 5's serial has a blank inside the quotes. Row 6 sets AMPLOADING 0, one of the codes for
    // none.
    writeFile("hall.csv", "serial;AMPPORT;AMPLOADING\n12341;5000;\n7.00E+07;5001;\nHALL-03,5002,;;\n"
                          "\"HALL-04 \";5003;\nHALL-05;;0\n");
    const test::CliResult r = run({"plan", "hall.csv"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // Only HALL-05 matches, so the summary counts one device with changes and four rows not found.
    for (const std::string& says : std::vector<std::string>{
             "(not found)  serial 12341  line 2\n  not found; did you mean 00012341? leading zeros dropped by a "
             "spreadsheet\n",
             "(not found)  serial 7.00E+07  line 3\n  not found; the spreadsheet turned the serial number into a "
             "number (7.00E+07): format the column as text and save again; did you mean 70012345?\n",
             "line 4\n  not found; did you mean HALL-03? the row is separated by \",\", which the header does not "
             "use\n",
             "(not found)  serial HALL-04   line 5\n  not found; did you mean HALL-04? the cell has blanks around the "
             "serial number\n",
             port(4) + "  serial HALL-05  line 6\n  AMPLOADING 15 -> 0\n",
             "plan: 5 devices on the ports, 1 with changes, 0 unchanged, 4 without a row, 0 failed; 4 rows not "
             "found\n"})
        EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n---\n" << r.out;
    // Under --require-all a row not found is an error on stderr with exit 1, and it keeps the
    // hint.
    const test::CliResult strict = run({"--require-all", "plan", "hall.csv"});
    EXPECT_EQ(strict.exit, 1);
    EXPECT_NE(strict.err.find("hall.csv:2: serial: 12341: not found (--require-all); did you mean 00012341? leading "
                              "zeros dropped by a spreadsheet\n"),
              std::string::npos)
        << strict.err;
}

// A device whose cable is out for longer than --timeout once its first change went in
// cannot be put back nor read: its line says it is unknown, what was sent last, and how
// to put it right.
TEST_F(CliHall, ACableOutLongerThanTheTimeoutIsUnknownAndSaysHowToPutItRight) {
    startHall(1);
    writeFile("hall.csv", "serial,DeviceIP\nHALL-01,10.0.4.21\n");
    ASSERT_EQ(run({"apply", "hall.csv"}).exit, 0);
    const std::vector<std::string> lines = sim(0).received();
    const auto change = std::find(lines.begin(), lines.end(), "IP 10.0.4.21");
    ASSERT_NE(change, lines.end());

    // The same apply on a device that goes away right after that change.
    sim::SimOptions options;
    options.linkPath = port(1);
    options.baud = 115200;
    options.chip[5] = serial(1);
    // If the change was the seventh line received (index 6), the new simulator hangs up after 7
    // lines, just after that change.
    options.hangupAfter = change - lines.begin() + 1;
    sims_.push_back(std::make_unique<sim::SimServer>(options));
    std::string error;
    ASSERT_TRUE(sims_.back()->start(&error)) << error;
    // Only the new simulator is listed; simulator 0 keeps running but is not looked at.
    writeFile("ports.txt", port(1) + "\n");
    writeFile("hall.csv", "serial,DeviceIP\nHALL-02,10.0.4.21\n");
    // --timeout 500 keeps the wait for the lost device short.
    const test::CliResult r = run({"--timeout", "500", "apply", "hall.csv"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.out.find("  half-programmed: unknown: Connection to the device lost! (the read-back \"IP\" of \"IP "
                         "10.0.4.21\"); putting it back failed too ("),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("; what the device holds now could not be read; the last command sent to it was \"IP "
                         "10.0.4.21\"; what it held is in "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("; plug it back and run the same apply again: it writes only what is missing\n"),
              std::string::npos)
        << r.out;
}

// The record goes where the run can write it, and never over one of the files the run
// reads: both are known before any port is opened.
TEST_F(CliHall, AReportOverAnInputOrInAMissingFolderIsRefusedBeforeAnyPortIsOpened) {
    // Both kinds of bad --report path are refused with one exact line on stderr. The inventory is
    // left as it was, and no simulator receives anything.
    startHall(2);
    const std::string inventory = "serial,AMPPORT\nHALL-01,5000\nHALL-02,5001\n";
    writeFile("hall.csv", inventory);
    writeTemplate();
    // same.csv is a second name for hall.csv, so the check must find the inventory by file, not by
    // name.
    std::filesystem::create_symlink(dir_ / "hall.csv", dir_ / "same.csv");
    struct Case {
        Args args;
        std::string says;
    };
    const std::vector<Case> cases{
        {{"apply", "hall.csv", "--report", "./hall.csv"},
         "vantor-cli: --report ./hall.csv: this is the inventory hall.csv: the record would replace it; name another "
         "file\n"},
        {{"plan", "hall.csv", "--report", "same.csv"},
         "vantor-cli: --report same.csv: this is the inventory hall.csv: the record would replace it; name another "
         "file\n"},
        {{"apply", "hall.csv", "--report", "missing/r.csv"},
         "vantor-cli: --report missing/r.csv: cannot write the report there: no folder " + dir_ / "missing" + "\n"},
        {{"check", "base.vntdev", "--report", "missing/r.json"},
         "vantor-cli: --report missing/r.json: cannot write the report there: no folder " + dir_ / "missing" + "\n"},
        {{"apply", "hall.csv", "--report", "kept.csv"},
         "vantor-cli: --report kept.csv: cannot write the report there: Permission denied\n"},
    };
    writeFile("kept.csv", "an earlier record\n");
    // kept.csv is made read-only for its owner, so writing the report there is denied.
    std::filesystem::permissions(dir_ / "kept.csv", std::filesystem::perms::owner_read);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const test::CliResult r = run(c.args);
        EXPECT_EQ(r.exit, 1);
        // stderr must be exactly the one line, with nothing before or after it.
        EXPECT_EQ(r.err, c.says);
    }
    EXPECT_EQ(test::ReadFile(dir_ / "hall.csv"), inventory);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(sim(i).received().empty()) << i;
}

// A port named twice, once through a link, is one device of this run: one row, and no
// "busy" from the run itself.
TEST_F(CliHall, APortNamedTwiceThroughALinkIsOneDevice) {
    // ports.txt lists port 0 twice, once by its own path and once through the symlink "again".
    startHall(2);
    std::filesystem::create_symlink(port(0), dir_ / "again");
    writeFile("ports.txt", port(0) + "\n" + port(1) + "\n" + dir_ / "again" + "\n");
    writeFile("hall.csv", "serial,AMPPORT\nHALL-01,5000\nHALL-02,5001\n");
    const test::CliResult r = run({"--json", "apply", "hall.csv", "--report", "record.csv"});
    EXPECT_EQ(r.exit, 0) << r.err;
    const auto json = ParseJson(r.out);
    ASSERT_TRUE(json) << r.out;
    // Two devices, not three, and each is programmed.
    ASSERT_EQ(json->at("devices").size(), 2u) << r.out;
    for (const Json& device : json->at("devices"))
        EXPECT_EQ(device.at("result"), "programmed") << device.at("message");
    const std::string csv = test::ReadFile(dir_ / "record.csv");
    // Header plus one row per device.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << csv;
}

// A port that does not answer may be the device of a row not found: one row for it,
// naming that row, and the row not listed again as a device of its own.
TEST_F(CliHall, APortThatDoesNotAnswerIsOneRowNamingTheRowItMayBe) {
    // Simulator 2 never answers.
    startHall(3, [](std::size_t i, sim::SimOptions& options) { options.silent = i == 2; });
    writeFile("hall.csv", "serial,AMPPORT\nHALL-01,5000\nHALL-02,5001\nHALL-03,5002\n");
    // 300 ms bounds the wait for the silent port and appears in its message.
    const test::CliResult r = run({"--timeout", "300", "plan", "hall.csv", "--report", "record.csv"});
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.out.find(port(2) + "  serial unknown\n  timeout: no answer to /ss/check within 300 ms; it may be "
                                   "serial HALL-03 (hall.csv:4), which no port answered as\n"),
              std::string::npos)
        << r.out;
    // HALL-03 is named only on the silent port's line, not as a row not found.
    EXPECT_EQ(r.out.find("(not found)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("plan: 3 devices on the ports, 2 with changes, 0 unchanged, 0 without a row, 1 failed; 1 row "
                         "not found (1 may be on a port that did not answer)\n"),
              std::string::npos)
        << r.out;
    const std::string csv = test::ReadFile(dir_ / "record.csv");
    // Header plus three rows: two devices and the silent port, which stands for HALL-03's row.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4) << csv;
}

// The cells of one CSV row ("" quoted as the record writes it).
std::vector<std::string> CsvCells(const std::string& row) {
    // Starts with one empty cell, so an empty row gives one empty cell. Inside quotes, "" gives
    // one quote. Commas outside quotes start a new cell, and carriage returns are dropped. For
    // example, a,"b,""c""", gives a, then b,"c", then an empty cell.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (c == '"' && quoted && i + 1 < row.size() && row[i + 1] == '"')
            cells.back() += row[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            cells.emplace_back();
        else if (c != '\r')
            cells.back() += c;
    }
    return cells;
}

// The record says what was written, not what was meant to be, and what it does not know.
TEST_F(CliHall, TheRecordSaysWhatWasWrittenAndWhatItDoesNotKnow) {
    // Three devices fail in three ways: one refuses a step, one cannot have its slots read, and
    // one is programmed.
    startHall(3, [](std::size_t i, sim::SimOptions& options) {
        if (i == 0)
            options.device.refuseStepNumber = 2; // script 1's second step
        if (i == 1)
            options.device.dropReplies = {"VNSCR/V"}; // no slot can be read
    });
    writeFile("one.vntscr", "192.168.1.20#presetload#1\n192.168.1.20#presetload#2\n");
    writeFile("two.vntscr", "192.168.1.20#presetload#3\n");
    writeFile("hall.csv", "serial,DeviceIP,script1,script2\nHALL-01,10.0.4.21,one.vntscr,two.vntscr\n"
                          "HALL-02,10.0.4.22,one.vntscr,two.vntscr\nHALL-03,10.0.4.23,one.vntscr,two.vntscr\n");
    // --timeout 600 is the wait quoted in HALL-02's expected message.
    const test::CliResult r = run({"--timeout", "600", "apply", "hall.csv", "--report", "record.csv"});
    EXPECT_EQ(r.exit, 1) << r.err;
    std::map<std::string, std::vector<std::string>> rows;
    const std::string csv = test::ReadFile(dir_ / "record.csv");
    // Each record line is split into cells and keyed by its first cell, the serial. The header is
    // kept under "serial".
    for (std::size_t start = 0, end; (end = csv.find('\n', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string> cells = CsvCells(csv.substr(start, end - start));
        rows[cells[0]] = cells;
    }
    struct Case {
        std::string serial;
        std::string result;
        std::string ipBefore, ipAfter;
        std::string slots;
        std::string message; // how it begins
    };
    const std::vector<Case> cases{
        {"HALL-01", "restored", "192.168.1.50", "192.168.1.50", "1",
         "as it was: Device said ERROR! (script 1 step 2 \"192.168.1.20#presetload#2\"); restored and verified"},
        {"HALL-02", "timeout", "192.168.1.50", "192.168.1.50", "",
         "as it was: nothing written; no answer to VNSCR/V 1 1 within 600 ms"},
        {"HALL-03", "programmed", "192.168.1.50", "10.0.4.23", "1 2", "as planned: DeviceIP, script1, script2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        const std::vector<std::string>& row = rows[c.serial];
        // Each row has 18 cells: result is cell 3, DeviceIP before and after are cells 4 and 5,
        // the slots are cell 14, and the message is cell 17.
        ASSERT_EQ(row.size(), 18u) << csv;
        EXPECT_EQ(row[3], c.result);
        EXPECT_EQ(row[4], c.ipBefore);
        EXPECT_EQ(row[5], c.ipAfter);
        // Slots are listed separated by spaces; none for HALL-02, since nothing was written.
        EXPECT_EQ(row[14], c.slots);
        EXPECT_EQ(row[17].rfind(c.message, 0), 0u) << row[17];
    }

    // The history: each thing written its own entry and backup; a write put back is
    // "undone", and a slot's steps name the slot.
    const test::CliResult history =
        test::CliProcess(VANTOR_CLI_PATH, dir_.path(), {"history", "HALL-01"}, env()).finish();
    EXPECT_NE(history.out.find("    undone: DeviceIP 192.168.1.50 -> 10.0.4.21\n"), std::string::npos) << history.out;
    EXPECT_NE(history.out.find("    undone: script 1 step 1 (empty) -> 192.168.1.20#presetload#1, script 1 step 2 "
                               "(empty) -> 192.168.1.20#presetload#2\n    backup: "),
              std::string::npos)
        << history.out;
    // Script 2 comes after script 1, so it is absent from the history once script 1 failed.
    EXPECT_EQ(history.out.find("script 2 step"), std::string::npos) << "never reached\n" << history.out;
    const DeviceHistory entries = ReadDeviceHistory(dir_ / "data/vantor/devices", "HALL-01");
    // Two entries for HALL-01, one per thing written, each with its own backup, whose file name
    // ends by kind.
    ASSERT_EQ(entries.entries.size(), 2u);
    EXPECT_TRUE(entries.entries[0].backup.ends_with("-script1-before-apply.vntscr")) << entries.entries[0].backup;
    EXPECT_TRUE(entries.entries[1].backup.ends_with("-before-apply.vntdev")) << entries.entries[1].backup;

    // A row whose port is not there is a row not found, as one whose serial is not.
    writeFile("ports.csv", "port,AMPPORT\n" + port(2) + ",5002\n" + dir_ / "gone" + ",5000\n");
    const test::CliResult byPort = run({"plan", "ports.csv"});
    EXPECT_EQ(byPort.exit, 0) << byPort.err;
    EXPECT_NE(byPort.out.find("(not found)  port " + dir_ / "gone" + "  line 3\n  not found\n"), std::string::npos)
        << byPort.out;
    // ports.txt still lists the three simulators. Port 2's AMPPORT changes, the other two have no
    // row, and dir_/gone is the row not found.
    EXPECT_NE(byPort.out.find("plan: 3 devices on the ports, 1 with changes, 0 unchanged, 2 without a row, 0 failed; "
                              "1 row not found\n"),
              std::string::npos)
        << byPort.out;
}

} // namespace
} // namespace vantor
