// vantor-cli plan and apply on a hall of simulators, each with its own serial number:
// inventories refused before anything is sent, the plan's exact changes, an apply that
// a second apply finds nothing left to do for, a device that refuses a step, a stop
// in the middle, and the record kept of it all.

#include "CliProcess.h"
#include "MiniJson.h"
#include "Process.h"
#include "SimServer.h"
#include "TempDir.h"

#include "app/DeviceHistory.h"
#include "config/ConfigFile.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace vantor {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// The sim's defaults: 192.168.1.50, 255.255.255.0, 192.168.1.60, 1234, 15.
constexpr const char* kDefaults = "192.168.1.50 255.255.255.0 192.168.1.60 1234 15";

class CliHall : public ::testing::Test {
protected:
    // Simulators serial HALL-01, HALL-02, ... on ports hall0, hall1, ... listed in ports.txt.
    void startHall(std::size_t count, const std::function<void(std::size_t, sim::SimOptions&)>& adjust = {}) {
        std::string list;
        for (std::size_t i = 0; i < count; ++i) {
            sim::SimOptions options;
            options.linkPath = port(i);
            options.baud = 115200;
            options.chip[5] = serial(i);
            if (adjust)
                adjust(i, options);
            sims_.push_back(std::make_unique<sim::SimServer>(options));
            std::string error;
            ASSERT_TRUE(sims_.back()->start(&error)) << error;
            list += port(i) + "\n";
        }
        writeFile("ports.txt", list);
    }
    std::string port(std::size_t i) const { return dir_ / ("hall" + std::to_string(i)); }
    static std::string serial(std::size_t i) { return "HALL-0" + std::to_string(i + 1); }
    sim::SimServer& sim(std::size_t i) { return *sims_[i]; }

    test::CliResult run(const Args& args) {
        Args withPorts{"--ports", "ports.txt"};
        withPorts.insert(withPorts.end(), args.begin(), args.end());
        return test::CliProcess(VANTOR_CLI_PATH, dir_.path(), withPorts, env()).finish();
    }
    std::vector<std::string> env() const { return {"XDG_DATA_HOME=" + (dir_ / "data"), "HOME=" + dir_.path()}; }
    void writeFile(const std::string& name, const std::string& bytes) { test::WriteFile(dir_ / name, bytes); }

    static std::string Config(const sim::SimServer& sim) {
        const sim::SimDevice device = sim.device();
        const auto& s = device.settings();
        return s.deviceIp + " " + s.netmask + " " + s.ampIp + " " + std::to_string(s.ampPort) + " " +
               std::to_string(s.loadingMode);
    }
    // The lines a device received that change it.
    static std::vector<std::string> Changes(const sim::SimServer& sim) {
        std::vector<std::string> changes;
        for (const std::string& line : sim.received())
            for (const char* prefix : {"IP ", "NET ", "AMPIP ", "AMPPORT ", "AMPLOADING ", "VNSCR/W", "VNSCR/D"})
                if (line.rfind(prefix, 0) == 0)
                    changes.push_back(line);
        return changes;
    }
    std::size_t changesSent() {
        std::size_t n = 0;
        for (const auto& s : sims_)
            n += Changes(*s).size();
        return n;
    }

    test::TempDir dir_;
    std::vector<std::unique_ptr<sim::SimServer>> sims_;
};

// The devices of a JSON report by serial number.
std::map<std::string, test::Json> BySerial(const test::Json& json) {
    std::map<std::string, test::Json> devices;
    for (const test::Json& device : json["devices"].items)
        devices[device["serial"].text] = device;
    return devices;
}

std::vector<std::string> Texts(const test::Json& array) {
    std::vector<std::string> texts;
    for (const test::Json& item : array.items)
        texts.push_back(item.text);
    return texts;
}

TEST_F(CliHall, RefusesABadInventoryNamingFileLineAndColumnAndSendsNoChange) {
    startHall(3);
    writeFile("good.vntscr", "192.168.1.20#presetload#5\n");
    writeFile("bad.vntscr", "192.168.1.20#fly#1\n");
    writeFile("blank.vntdev", "DeviceIP=1\n");
    struct Case {
        const char* name;
        std::string csv;
        std::string says;
        Args extra = {};
    };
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
        {"unknown loading code", head + "HALL-01,,,,,7\n", "hall.csv:2: AMPLOADING: \"7\" is no loading mode"},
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
        {"not UTF-8", head + "HALL-\xe9,,,,,\n", "hall.csv:2: not UTF-8 text"},
        {"script step out of range", "serial,script3\nHALL-01,bad.vntscr\n",
         "hall.csv:2: script3: bad.vntscr:1: step \"192.168.1.20#fly#1\": \"fly\" is not an action"},
        {"script missing", "serial,script1\nHALL-01,gone.vntscr\n", "hall.csv:2: script1: gone.vntscr"},
        {"template refused", head + "HALL-01,,,,,\n", "blank.vntdev", {"--template", "blank.vntdev"}},
        {"template fills a broadcast address",
         "serial,DeviceIP\nHALL-01,192.168.1.255\n",
         "hall.csv:2: DeviceIP: 192.168.1.255 is the broadcast address of 192.168.1.0/24",
         {"--template", "tmpl.vntdev"}},
    };
    writeFile("tmpl.vntdev", "DeviceSerial=\nDeviceIP=1\nDeviceNET=16777215\nAMPIP=1\nAMPPORT=1\nAMPLOADING=15\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("hall.csv", c.csv);
        for (const char* command : {"plan", "apply"}) {
            Args args = c.extra;
            args.push_back(command);
            args.push_back("hall.csv");
            const test::CliResult r = run(args);
            EXPECT_EQ(r.exit, 1) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(changesSent(), 0u);
    // Nothing was even opened: the inventory is refused before the ports.
    for (const auto& s : sims_)
        EXPECT_EQ(s->lineCount(), 0);
}

TEST_F(CliHall, OneAddressDownAColumnIsNamedOnceARow) {
    // A template's address for every row: each row after the first says so once,
    // naming the first, rather than once for every row before it.
    writeFile("tmpl.vntdev", "DeviceSerial=\nDeviceIP=1\nDeviceNET=16777215\nAMPIP=2\nAMPPORT=1\nAMPLOADING=15\n");
    std::string csv = "serial\n";
    for (int i = 1; i <= 40; ++i)
        csv += "S" + std::to_string(i) + "\n";
    writeFile("hall.csv", csv);
    const test::CliResult r = run({"plan", "--template", "tmpl.vntdev", "hall.csv"});
    EXPECT_EQ(r.exit, 1) << r.err;
    std::size_t lines = 0;
    for (std::size_t at = r.err.find("is also the device address of hall.csv:2"); at != std::string::npos;
         at = r.err.find("is also the device address of", at + 1))
        ++lines;
    EXPECT_EQ(lines, 39u) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("hall.csv:41: DeviceIP: 1.0.0.0 is also the device address of hall.csv:2"), std::string::npos);
}

TEST_F(CliHall, RefusesAfterTheReadWhatOnlyTheDevicesShowAndWritesNothing) {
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
         port(0) + " (serial HALL-01): DeviceIP: 192.168.1.255 is the broadcast address of 192.168.1.0/24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("hall.csv", c.csv);
        Args args = c.extra;
        args.insert(args.end(), {"apply", "hall.csv"});
        const test::CliResult r = run(args);
        EXPECT_EQ(r.exit, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    }
    EXPECT_EQ(changesSent(), 0u);
}

TEST_F(CliHall, PlanShowsExactlyEachDevicesChangesAndSendsOnlyQueries) {
    startHall(4);
    sim(1).editDevice([](sim::SimDevice& d) { d.settings().scripts[1][0] = "7 192.168.1.20 12 34 5"; });
    writeFile("scene.vntscr", "192.168.1.20#presetload#5\n\n192.168.1.21#presetload#2\n");
    writeFile("hall.csv", "serial,DeviceIP,AMPPORT,AMPLOADING,script2\n"
                          "HALL-01,10.0.4.21,5020,(0x0E) - Mute_All_Channels -> Load_Preset,\n"
                          "HALL-02,10.0.4.22,1234,,scene.vntscr\n"
                          "HALL-03,,,15,\n"
                          "HALL-09,10.0.4.29,,,\n");
    const test::CliResult r = run({"--json", "plan", "hall.csv"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const auto json = test::JsonParser::Parse(r.out);
    ASSERT_TRUE(json) << r.out;
    auto devices = BySerial(*json);
    ASSERT_EQ(devices.size(), 5u) << r.out;
    EXPECT_EQ(Texts(devices["HALL-01"]["changes"]),
              (std::vector<std::string>{"DeviceIP 192.168.1.50 -> 10.0.4.21", "AMPPORT 1234 -> 5020",
                                        "AMPLOADING 15 -> 14"}));
    // Step 1 already holds what the file asks; step 3 does not.
    EXPECT_EQ(Texts(devices["HALL-02"]["changes"]),
              (std::vector<std::string>{"DeviceIP 192.168.1.50 -> 10.0.4.22",
                                        "script2 step 3: empty -> \"192.168.1.21#presetload#2\""}));
    EXPECT_EQ(devices["HALL-02"]["slots"].items.size(), 1u);
    EXPECT_EQ(devices["HALL-03"]["result"].text, "unchanged");
    EXPECT_EQ(devices["HALL-04"]["result"].text, "no-row");
    EXPECT_EQ(devices["HALL-09"]["result"].text, "not-found");
    EXPECT_EQ(devices["HALL-01"]["result"].text, "changes");
    EXPECT_EQ(changesSent(), 0u);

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

TEST_F(CliHall, ApplyProgramsEachDeviceItsOwnValuesAndASecondApplyWritesNothing) {
    startHall(3);
    std::filesystem::create_directory(dir_ / "scripts");
    writeFile("scripts/scene.vntscr", "192.168.1.20#presetload#5\r\n192.168.1.20#presetload#6\r\n");
    // As a spreadsheet saves it: byte-order mark, semicolons, quotes, CR LF, a comment,
    // a separator after the last column.
    writeFile("hall.csv", "\xEF\xBB\xBF\"serial\";\"DeviceIP\";\"AMPIP\";\"AMPPORT\";script4;\r\n"
                          "# the stage rack\r\n"
                          "\"HALL-01\";\"10.0.4.21\";\"10.0.4.121\";5021;scripts/scene.vntscr\r\n"
                          "HALL-02;10.0.4.22;10.0.4.122;5022;;\r\n"
                          "HALL-03;10.0.4.23;;;\r\n");
    const test::CliResult first = run({"apply", "hall.csv", "--report", "first.json"});
    ASSERT_EQ(first.exit, 0) << first.err << first.out;
    EXPECT_EQ(Config(sim(0)), "10.0.4.21 255.255.255.0 10.0.4.121 5021 15");
    EXPECT_EQ(Config(sim(1)), "10.0.4.22 255.255.255.0 10.0.4.122 5022 15");
    EXPECT_EQ(Config(sim(2)), "10.0.4.23 255.255.255.0 192.168.1.60 1234 15");
    EXPECT_EQ(sim(0).device().settings().scripts[3][1], "7 192.168.1.20 12 34 6");
    // Only the fields that differ are sent.
    EXPECT_EQ(Changes(sim(2)), (std::vector<std::string>{"IP 10.0.4.23"}));

    const auto record = test::JsonParser::Parse(test::ReadFile(dir_ / "first.json"));
    ASSERT_TRUE(record);
    auto devices = BySerial(*record);
    EXPECT_EQ(devices["HALL-01"]["result"].text, "programmed");
    EXPECT_EQ(devices["HALL-01"]["before"]["DeviceIP"].text, "192.168.1.50");
    EXPECT_EQ(devices["HALL-01"]["after"]["DeviceIP"].text, "10.0.4.21");
    EXPECT_EQ(devices["HALL-01"]["after"]["AMPPORT"].number, 5021);
    ASSERT_EQ(devices["HALL-01"]["slots"].items.size(), 1u);
    EXPECT_EQ(devices["HALL-01"]["slots"][0].number, 4);
    // The backups hold what the device held: the configuration and the slot.
    ASSERT_EQ(devices["HALL-01"]["backups"].items.size(), 2u);
    EXPECT_NE(test::ReadFile(devices["HALL-01"]["backups"][0].text).find("DeviceIP=838969536"), std::string::npos);
    EXPECT_EQ(test::ReadFile(devices["HALL-01"]["backups"][1].text), "");
    EXPECT_FALSE(devices["HALL-01"]["time"].text.empty());
    // The device's history has the same write as the record: one line for the device.
    const DeviceHistory history = ReadDeviceHistory(dir_ / "data/vantor/devices", "HALL-01");
    ASSERT_EQ(history.entries.size(), 1u);
    const HistoryEntry& line = history.entries[0];
    EXPECT_EQ(line.command, "apply");
    EXPECT_EQ(line.result, "verified");
    EXPECT_EQ(line.fields[0].name, "DeviceIP");
    EXPECT_EQ(line.fields[0].before, devices["HALL-01"]["before"]["DeviceIP"].text);
    EXPECT_EQ(line.fields[0].after, devices["HALL-01"]["after"]["DeviceIP"].text);
    EXPECT_EQ(line.scriptSlots, std::vector<int>{4});
    EXPECT_EQ(line.backup, devices["HALL-01"]["backups"][0].text);

    const std::size_t before = changesSent();
    const test::CliResult second = run({"apply", "hall.csv", "--report", "second.csv"});
    EXPECT_EQ(second.exit, 0) << second.err;
    EXPECT_EQ(changesSent(), before);
    const std::string csv = test::ReadFile(dir_ / "second.csv");
    EXPECT_EQ(csv.rfind("serial,port,line,result,DeviceIP before,DeviceIP after,", 0), 0u) << csv;
    EXPECT_NE(csv.find("HALL-01," + port(0) + ",3,unchanged,10.0.4.21,10.0.4.21,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("HALL-03," + port(2) + ",5,unchanged,10.0.4.23,10.0.4.23,"), std::string::npos) << csv;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
    // An unchanged device gets no backup: the first run's two are all there are.
    int backups = 0;
    for (const auto& file : std::filesystem::directory_iterator(dir_ / "data/vantor/devices/HALL-01"))
        backups += file.path().filename() != "history.jsonl";
    EXPECT_EQ(backups, 2);
    EXPECT_EQ(ReadDeviceHistory(dir_ / "data/vantor/devices", "HALL-01").entries.size(), 1u)
        << "a device left alone has no write to record";
}

TEST_F(CliHall, ADeviceThatRefusesAStepIsRestoredWhileTheOthersAreProgrammed) {
    startHall(3, [](std::size_t i, sim::SimOptions& options) {
        if (i == 1)
            options.device.refuseStepNumber = 2;
    });
    const std::array<std::string, 10> old{"7 192.168.1.20 12 34 9"};
    for (std::size_t i = 0; i < 3; ++i)
        sim(i).editDevice([&](sim::SimDevice& d) { d.settings().scripts[0] = old; });
    writeFile("scene.vntscr", "192.168.1.20#presetload#1\n192.168.1.20#presetload#2\n");
    writeFile("hall.csv", "serial,DeviceIP,script1\nHALL-01,10.0.4.21,scene.vntscr\n"
                          "HALL-02,10.0.4.22,scene.vntscr\nHALL-03,10.0.4.23,scene.vntscr\n");
    const test::CliResult r = run({"apply", "hall.csv", "--report", "record.csv"});
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_EQ(Config(sim(0)), "10.0.4.21 255.255.255.0 192.168.1.60 1234 15");
    EXPECT_EQ(Config(sim(1)), kDefaults);
    EXPECT_EQ(sim(1).device().settings().scripts[0], old);
    EXPECT_EQ(Config(sim(2)), "10.0.4.23 255.255.255.0 192.168.1.60 1234 15");
    EXPECT_EQ(sim(2).device().settings().scripts[0][1], "7 192.168.1.20 12 34 2");
    EXPECT_NE(r.out.find(port(1) + "  serial HALL-02  line 3\n  restored: as it was: Device said ERROR! (step 2 "),
              std::string::npos)
        << r.out;
    const std::string csv = test::ReadFile(dir_ / "record.csv");
    EXPECT_NE(csv.find("HALL-02," + port(1) + ",3,restored,192.168.1.50,192.168.1.50,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("HALL-01," + port(0) + ",2,programmed,192.168.1.50,10.0.4.21,"), std::string::npos) << csv;
}

// A device that refuses every step cannot be put back either: its last words, its
// "after" and "scripts_after" name what it was read to hold then.
TEST_F(CliHall, AnApplyThatCannotBePutBackNamesWhatTheDeviceHolds) {
    startHall(1, [](std::size_t, sim::SimOptions& options) { options.device.refuseStep = true; });
    sim(0).editDevice([](sim::SimDevice& d) { d.settings().scripts[0] = {"7 192.168.1.20 12 34 9"}; });
    writeFile("scene.vntscr", "192.168.1.20#presetload#1\n");
    writeFile("hall.csv", "serial,DeviceIP,script1\nHALL-01,10.0.4.21,scene.vntscr\n");
    const test::CliResult r = run({"--json", "apply", "hall.csv"});
    EXPECT_EQ(r.exit, 1) << r.err;
    const auto json = test::JsonParser::Parse(r.out);
    ASSERT_TRUE(json) << r.out;
    const test::Json& device = (*json)["devices"][0];
    EXPECT_EQ(device["result"].text, "half-programmed");
    EXPECT_EQ(Config(sim(0)), "10.0.4.21 255.255.255.0 192.168.1.60 1234 15");
    EXPECT_EQ(device["after"]["DeviceIP"].text, "10.0.4.21");
    ASSERT_TRUE(device["scripts_after"].has("1")) << r.out;
    EXPECT_EQ(device["scripts_after"]["1"].items.size(), 0U) << r.out;
    EXPECT_EQ(sim(0).device().settings().scripts[0], (std::array<std::string, 10>{}));
    EXPECT_NE(device["message"].text.find("the device now holds DeviceIP 10.0.4.21, DeviceNET 255.255.255.0, AMPIP "
                                          "192.168.1.60, AMPPORT 1234, AMPLOADING 15; script 1 now holds no step"),
              std::string::npos)
        << device["message"].text;
}

TEST_F(CliHall, SigintDuringApplyLeavesEveryDeviceAsItWasOrAsPlannedAndSaysWhich) {
    startHall(4, [](std::size_t i, sim::SimOptions& options) { options.slowMs = 10 + 15 * static_cast<int>(i); });
    writeFile("scene.vntscr", "1.2.3.4#presetload#1\n1.2.3.4#presetload#2\n1.2.3.4#presetload#3\n"
                              "1.2.3.4#presetload#4\n1.2.3.4#presetload#5\n");
    std::string csv = "serial,DeviceIP,AMPPORT,script2\n";
    for (std::size_t i = 0; i < 4; ++i)
        csv += serial(i) + ",10.0.4.2" + std::to_string(i) + ",502" + std::to_string(i) + ",scene.vntscr\n";
    writeFile("hall.csv", csv);
    test::CliProcess cli(VANTOR_CLI_PATH, dir_.path(),
                         {"--ports", "ports.txt", "apply", "hall.csv", "--report", "record.json"}, env());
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
    EXPECT_EQ(r.exit, 130) << r.err;
    const auto record = test::JsonParser::Parse(test::ReadFile(dir_ / "record.json"));
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["stopped"].text, "SIGINT");
    auto devices = BySerial(*record);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(serial(i));
        const std::string config = Config(sim(i));
        const std::array<std::string, 10> slot = sim(i).device().settings().scripts[1];
        const test::Json& device = devices[serial(i)];
        if (config == kDefaults) {
            EXPECT_EQ(slot, (std::array<std::string, 10>{}));
            EXPECT_TRUE(device["result"].text == "restored" || device["result"].text == "interrupted")
                << device["result"].text;
            EXPECT_EQ(device["message"].text.rfind("as it was: ", 0), 0u) << device["message"].text;
        } else {
            const std::string n = std::to_string(i);
            EXPECT_EQ(config, "10.0.4.2" + n + " 255.255.255.0 192.168.1.60 502" + n + " 15");
            EXPECT_EQ(slot[4], "7 1.2.3.4 12 34 5");
            EXPECT_EQ(device["result"].text, "programmed");
            EXPECT_EQ(device["message"].text.rfind("as planned: ", 0), 0u) << device["message"].text;
        }
    }
    // The slowest device was stopped in its script: it is back as it was.
    EXPECT_EQ(Config(sim(3)), kDefaults);
}

TEST_F(CliHall, RowsByPortTakeTheTemplateForEmptyCellsAndCheckKeepsARecord) {
    startHall(2);
    DeviceConfig base;
    base.deviceIp = Ipv4Value("10.0.4.99");
    base.netmask = Ipv4Value("255.255.0.0");
    base.ampIp = Ipv4Value("10.0.9.1");
    base.ampPort = 5000;
    base.loadingMode = 16;
    writeFile("base.vntdev", SerializeConfigFile("", base));
    writeFile("hall.csv", "port,DeviceIP,AMPPORT\n" + port(0) + ",10.0.4.21,\n\"" + port(1) + "\",10.0.4.22,5002\n");
    const test::CliResult r = run({"apply", "--template", "base.vntdev", "hall.csv"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(Config(sim(0)), "10.0.4.21 255.255.0.0 10.0.9.1 5000 16");
    EXPECT_EQ(Config(sim(1)), "10.0.4.22 255.255.0.0 10.0.9.1 5002 16");

    const test::CliResult check = run({"check", "base.vntdev", "--report", "audit.json"});
    EXPECT_EQ(check.exit, 1) << check.err;
    const auto record = test::JsonParser::Parse(test::ReadFile(dir_ / "audit.json"));
    ASSERT_TRUE(record);
    auto devices = BySerial(*record);
    EXPECT_EQ(devices["HALL-02"]["result"].text, "differs");
    EXPECT_EQ(Texts(devices["HALL-02"]["changes"]),
              (std::vector<std::string>{"DeviceIP 10.0.4.22 -> 10.0.4.99", "AMPPORT 5002 -> 5000"}));
    EXPECT_EQ(devices["HALL-01"]["before"]["DeviceIP"].text, "10.0.4.21");
    EXPECT_EQ(devices["HALL-01"]["after"]["DeviceIP"].text, "10.0.4.99");

    // Which ports to look on, and the record's format, are said outright.
    for (const Args& wrong : {Args{"plan", "hall.csv"}, Args{"--all", "apply", "hall.csv", "--report", "r.txt"},
                              Args{"--all", "write", "base.vntdev", "--report", "r.csv"},
                              Args{"--all", "check", "base.vntdev", "--require-all"}}) {
        const test::CliResult refused = test::CliProcess(VANTOR_CLI_PATH, dir_.path(), wrong, env()).finish();
        EXPECT_EQ(refused.exit, 2) << wrong[1] << refused.err;
    }
}

} // namespace
} // namespace vantor
