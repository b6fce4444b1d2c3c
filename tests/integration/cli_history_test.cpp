// vantor-cli's side of the device history: every change it makes or tries is a line in
// the device's history, and `vantor-cli history` prints it, as text and as JSON.

#include "CliProcess.h"
#include "SimServer.h"
#include "TempDir.h"
#include "app/Json.h"

#include "app/DeviceHistory.h"
#include "config/ConfigFile.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vantor {
namespace {

using Args = std::vector<std::string>;

// Fixture with one simulator on the port vantor0 inside the test's temporary folder, started
// afresh for each test; every run of the program is pointed at a history store the test names.
class CliHistory : public ::testing::Test {
protected:
    // A simulator that fails to start ends the test here, before its body talks to a port with
    // nobody behind it.
    void SetUp() override {
        sim::SimOptions options;
        options.linkPath = dir_ / "vantor0";
        options.baud = 115200;
        sim_ = std::make_unique<sim::SimServer>(options);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
    }
    // Takes the arguments by value so it can put --baud 115200 in front, the rate the simulator
    // serves at; VANTOR_DATA sets the store, and XDG_DATA_HOME and HOME keep any other file of the
    // program inside the temporary folder.
    test::CliResult run(Args args, const std::string& data) {
        args.insert(args.begin(), {"--baud", "115200"});
        return test::CliProcess(VANTOR_CLI_PATH, dir_.path(), args,
                                {"VANTOR_DATA=" + data, "XDG_DATA_HOME=" + (dir_ / "xdg"), "HOME=" + dir_.path()})
            .finish();
    }
    std::string port() const { return dir_ / "vantor0"; }

    test::TempDir dir_;
    std::unique_ptr<sim::SimServer> sim_;
};

TEST_F(CliHistory, ChangesAreRecordedInTheSharedStoreAndPrintedNewestFirst) {
    // The store both runs share; each device's history ends up under data + "/devices/<serial>/",
    // as the paths checked below show.
    const std::string data = dir_ / "shared";
    DeviceConfig config;
    config.deviceIp = Ipv4Value("192.168.1.50");
    config.netmask = Ipv4Value("255.255.255.0");
    config.ampIp = Ipv4Value("192.168.1.60");
    config.ampPort = 5020;
    config.loadingMode = 15;
    // The file carries the serial number the simulator reports, so the write is accepted and its
    // history is filed under 00012345.
    test::WriteFile(dir_ / "new.vntdev", SerializeConfigFile("00012345", config));
    test::WriteFile(dir_ / "steps.vntscr", "192.168.1.20#presetload#12\r\n");
    ASSERT_EQ(run({"write", port(), "new.vntdev"}, data).exit, 0);
    // --backup-dir moves the backup; the line stays in the device's history.
    ASSERT_EQ(run({"--backup-dir", dir_ / "elsewhere", "script", "write", port(), "2", "steps.vntscr"}, data).exit, 0);

    const test::CliResult text = run({"history", "00012345"}, data);
    ASSERT_EQ(text.exit, 0) << text.err;
    // Each text entry names the command, then two spaces, then the port.
    const std::size_t script = text.out.find("vantor-cli script write  " + port());
    const std::size_t write = text.out.find("vantor-cli write  " + port());
    ASSERT_NE(script, std::string::npos) << text.out;
    ASSERT_NE(write, std::string::npos) << text.out;
    // The script write ran second, so it must be printed above the configuration write.
    EXPECT_LT(script, write) << "newest first";
    // The device held AMP port 1234 before the write, the value the backup checked at the end of
    // the test also holds.
    EXPECT_NE(text.out.find("AMPPORT 1234 -> 5020"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("step 1 (empty) -> 192.168.1.20#presetload#12"), std::string::npos) << text.out;
    // The script write's backup went to --backup-dir and the configuration write's to the store's
    // own devices folder, yet both entries sit in the one device history.
    EXPECT_NE(text.out.find("backup: " + dir_ / "elsewhere/00012345/"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("backup: " + data + "/devices/00012345/"), std::string::npos) << text.out;

    // Without a serial number the history of every device is printed; only this simulator's device
    // has one, so two entries come back.
    const test::CliResult json = run({"--json", "history"}, data);
    ASSERT_EQ(json.exit, 0) << json.err;
    const auto parsed = ParseJson(json.out);
    ASSERT_TRUE(parsed.has_value()) << json.out;
    const Json& entries = (*parsed).at("entries");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at(0).at("command").get<std::string>(), "script write");
    // Slot numbers are JSON numbers, read here as double; 2 is the slot the script went to.
    EXPECT_EQ(entries.at(0).at("slots").at(0).get<double>(), 2);
    EXPECT_EQ(entries.at(1).at("command").get<std::string>(), "write");
    EXPECT_EQ(entries.at(1).at("result").get<std::string>(), "verified");
    EXPECT_EQ(entries.at(1).at("port").get<std::string>(), port());
    EXPECT_FALSE(entries.at(1).at("user").get<std::string>().empty());
    const Json& fields = entries.at(1).at("fields");
    // One before-and-after pair per configuration field, five in all; AMPPORT is the fourth.
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields.at(3).at("field").get<std::string>(), "AMPPORT");
    EXPECT_EQ(fields.at(3).at("before").get<std::string>(), "1234");
    EXPECT_EQ(fields.at(3).at("after").get<std::string>(), "5020");
    // The backup path recorded in the entry must hold exactly what the device had before the
    // write, in the form the configuration file takes.
    EXPECT_EQ(test::ReadFile(entries.at(1).at("backup").get<std::string>()), SerializeConfigFile("00012345", [] {
                  DeviceConfig held;
                  held.deviceIp = Ipv4Value("192.168.1.50");
                  held.netmask = Ipv4Value("255.255.255.0");
                  held.ampIp = Ipv4Value("192.168.1.60");
                  held.ampPort = 1234;
                  held.loadingMode = 15;
                  return held;
              }()));

    // A serial number with no history is not an error: exit 0 and a line naming the folder that
    // was searched.
    const test::CliResult none = run({"history", "99999"}, data);
    EXPECT_EQ(none.exit, 0);
    EXPECT_EQ(none.out, "no writes recorded for 99999 in " + data + "/devices\n");
}

// A change that fails is recorded with how it ended, and without a backup the values
// before it are unknown rather than made up.
TEST_F(CliHistory, AFailedChangeIsRecordedWithItsResult) {
    const std::string data = dir_ / "shared";
    // The simulator refuses script steps, so the write fails after it has started changing the
    // slot.
    sim_->editDevice([](sim::SimDevice& d) { d.faults().refuseStep = true; });
    test::WriteFile(dir_ / "steps.vntscr", "192.168.1.20#presetload#12\r\n");
    // --no-backup leaves the old steps unread, which is why stepsBefore and backup are empty
    // below.
    const test::CliResult refused = run({"--no-backup", "script", "write", port(), "4", "steps.vntscr"}, data);
    EXPECT_EQ(refused.exit, 1);
    // Reads the store through the library rather than through the program, to see the fields as
    // stored.
    const DeviceHistory history = ReadDeviceHistory(data + "/devices", "00012345");
    ASSERT_EQ(history.entries.size(), 1u);
    const HistoryEntry& entry = history.entries[0];
    // The message is printed only on failure, to show why the result differs.
    EXPECT_EQ(entry.result, "half-programmed") << entry.message;
    EXPECT_FALSE(entry.stepsBefore.has_value());
    EXPECT_EQ(entry.backup, "");
}

// A last line cut short (a full disk, a pulled stick) costs only itself: the next write
// starts on a line of its own. A line too long for any entry is counted and named, and
// the entries around it are read, also for the history of every device.
TEST_F(CliHistory, ACutLineAndAnOverlongLineCostOnlyThemselves) {
    const std::string data = dir_ / "shared";
    // The history file of the simulator's device, named so the test can spoil it between runs.
    const std::string file = data + "/devices/00012345/history.jsonl";
    test::WriteFile(dir_ / "a.vntscr", "192.168.1.20#presetload#1\r\n");
    test::WriteFile(dir_ / "b.vntscr", "192.168.1.20#presetload#2\r\n");
    ASSERT_EQ(run({"script", "write", port(), "1", "a.vntscr"}, data).exit, 0);
    {
        // Appends the start of an entry with no closing brace and no newline, as a write stopped
        // midway would leave it.
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << "{\"time\":\"2026-12-13T15:28:01.123+0100\",\"serial\":\"000";
    }
    ASSERT_EQ(run({"script", "write", port(), "2", "a.vntscr"}, data).exit, 0);
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << std::string(17'000'000, 'x') << "\n";
    }
    ASSERT_EQ(run({"script", "write", port(), "3", "b.vntscr"}, data).exit, 0);

    const test::CliResult text = run({"history", "00012345"}, data);
    EXPECT_EQ(text.exit, 0);
    // All three real entries survive the two bad lines around them.
    for (const char* written : {"script 1 step 1", "script 2 step 1", "script 3 step 1"})
        EXPECT_NE(text.out.find(written), std::string::npos) << written << "\n" << text.out;
    EXPECT_NE(text.out.find("2 line(s) of the history could not be read:\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nline 4 of " + file + " is longer than 16 MiB: it is no entry and was not read\n"),
              std::string::npos)
        << text.out;

    // The entries and the count must be the same whether one device's history is asked for or
    // every device's.
    for (const Args& args : {Args{"--json", "history", "00012345"}, Args{"--json", "history"}}) {
        const test::CliResult json = run(args, data);
        ASSERT_EQ(json.exit, 0) << json.err;
        const auto parsed = ParseJson(json.out);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->at("entries").size(), 3u) << args.back();
        EXPECT_EQ(parsed->at("unreadable"), 2) << args.back();
    }
}

// A history another program spoiled: the good lines are printed, the bad ones counted
// and named by file and line, in the text and in the JSON.
TEST_F(CliHistory, ABadLineIsNamedAndTheGoodLinesArePrinted) {
    const std::string data = dir_ / "shared";
    HistoryEntry entry;
    entry.time = "2026-12-13T15:28:01.123+0100";
    entry.serial = "00012345";
    entry.program = "vantor-config";
    entry.port = "/dev/ttyS0";
    entry.what = "configuration";
    entry.result = "verified";
    entry.message = "first\nS\xc3\xa9rie";
    // An empty string from AppendHistory means the entry was written; its message holds a newline
    // and non-ASCII bytes.
    ASSERT_EQ(AppendHistory(data + "/devices", entry), "");
    const std::string file = data + "/devices/00012345/history.jsonl";
    test::WriteFile(file, test::ReadFile(file) + "{\"time\":\"2026-12-13T15:29:00.000+0100\",\"result\":\"failed\"," +
                              "\"message\":\"\\ud800x\"}\n" + "{\"time\":\"x\",\"result\":\"\xe9\"}\n");
    entry.time = "2026-12-13T15:30:00.000+0100";
    entry.message = "second";
    ASSERT_EQ(AppendHistory(data + "/devices", entry), "");

    const test::CliResult text = run({"history", "00012345"}, data);
    ASSERT_EQ(text.exit, 0) << text.err;
    EXPECT_NE(text.out.find("second"), std::string::npos) << text.out;
    // Text output prints the stored newline as a real line break.
    EXPECT_NE(text.out.find("first\nS\xc3\xa9rie"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("2 line(s) of the history could not be read:\n    " + file + ":2\n    " + file + ":3\n"),
              std::string::npos)
        << text.out;

    const test::CliResult json = run({"--json", "history", "00012345"}, data);
    ASSERT_EQ(json.exit, 0) << json.err;
    // In JSON the newline is escaped while the non-ASCII bytes are written out as they are.
    EXPECT_NE(json.out.find("\"message\":\"first\\nS\xc3\xa9rie\""), std::string::npos) << json.out;
    const auto parsed = ParseJson(json.out);
    ASSERT_TRUE(parsed) << json.out;
    ASSERT_EQ(parsed->at("entries").size(), 2u);
    // Newest first: the entry appended last comes first.
    EXPECT_EQ(parsed->at("entries").at(0).at("message"), "second");
    EXPECT_EQ(parsed->at("unreadable"), 2);
    // Each unreadable line is named as file:line, in file order.
    EXPECT_EQ(parsed->at("unreadable_lines"), Json::array({file + ":2", file + ":3"}));
}

} // namespace
} // namespace vantor
