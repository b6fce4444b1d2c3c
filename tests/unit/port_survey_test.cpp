// What the Devices window reads: the ports a list file names, and one name per port.

#include "TempDir.h"

#include "app/PortsFileSetting.h"
#include "app/SettingsFile.h"
#include "config/PortSurvey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vantor {
namespace {

TEST(PortsList, TakesOnePortALineWithoutCommentsBlanksOrRepeats) {
    struct Case {
        const char* text;
        std::vector<std::string> ports;
    };
    const Case cases[] = {
        {"", {}},
        {"# only a comment\n\n   \n", {}},
        {"rfc2217://rack-a.local:3002\r\ntcp://rack-b.local:3001",
         {"rfc2217://rack-a.local:3002", "tcp://rack-b.local:3001"}},
        {"  /dev/ttyUSB0 \t# the one on this desk\n/dev/ttyUSB0\n", {"/dev/ttyUSB0"}},
        {"\t/dev/serial/by-id/usb-Brekka_Vantor-if00#no blank before the comment\n",
         {"/dev/serial/by-id/usb-Brekka_Vantor-if00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PortsListEntries(c.text), c.ports);
    }
}

TEST(PortsList, AFileThatNamesNoPortOrCannotBeReadSaysSo) {
    test::TempDir dir;
    std::ofstream(dir.file("empty.txt")) << "# nothing yet\n";
    std::ofstream(dir.file("racks.txt")) << "tcp://rack-b.local:3001\n";
    const auto problem = [](const std::variant<std::vector<std::string>, std::string>& read) {
        return std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : std::string();
    };
    EXPECT_NE(problem(ReadPortsList(dir.file("empty.txt"))).find("names no port"), std::string::npos);
    EXPECT_NE(problem(ReadPortsList(dir.file("missing.txt"))).find("cannot be read"), std::string::npos);
    EXPECT_NE(problem(ReadPortsList(dir.path())).find("cannot be read"), std::string::npos);
    EXPECT_EQ(std::get<std::vector<std::string>>(ReadPortsList(dir.file("racks.txt"))),
              std::vector<std::string>{"tcp://rack-b.local:3001"});
}

// A link and the device it points to are one port: it is read once, under the name
// met first, and the port the main window holds is never read at all.
TEST(SurveyCandidates, NameEachPortOnceAndMarkTheHeldOne) {
    test::TempDir dir;
    std::ofstream(dir.file("ttyVNT0")) << "";
    std::ofstream(dir.file("ttyVNT1")) << "";
    std::filesystem::create_symlink(dir.file("ttyVNT1"), dir.file("usb-Brekka_Vantor-if00"));
    SurveyPlan plan;
    plan.prefixes = {dir.file("ttyVNT")};
    plan.folders.onlyUnder = std::vector<std::string>{}; // none of the machine's own ports
    plan.configured = {dir.file("usb-Brekka_Vantor-if00")};
    plan.listed = {"tcp://rack-b.local:3001", dir.file("ttyVNT1")};
    plan.heldPort = dir.file("ttyVNT0");

    std::vector<std::string> ports;
    std::vector<bool> always;
    std::vector<bool> held;
    for (const SurveyCandidate& candidate : SurveyCandidates(plan)) {
        ports.push_back(candidate.port);
        always.push_back(candidate.always);
        held.push_back(candidate.held);
    }
    EXPECT_EQ(ports, (std::vector<std::string>{dir.file("ttyVNT0"), dir.file("usb-Brekka_Vantor-if00"),
                                               "tcp://rack-b.local:3001"}));
    EXPECT_EQ(always, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(held, (std::vector<bool>{true, false, false}));
}

} // namespace
} // namespace vantor

namespace vantor {
namespace {

// The ports file is kept beside the settings the program reads, never in a file of its own.
TEST(PortsFileSetting, IsKeptInTheSettingsFileWithItsOtherKeys) {
    test::TempDir dir;
    const std::string settings = dir.file("brk-cfgvnt.cnf");
    EXPECT_FALSE(SavePortsFileSetting(settings, "/srv/racks.txt")) << "no settings file yet: none is made";
    EXPECT_FALSE(std::filesystem::exists(settings));
    EXPECT_EQ(ReadPortsFileSetting(settings), "");

    std::ofstream(settings) << "\r\nserialport = /dev/ttyUSB0\r\n";
    ASSERT_TRUE(SavePortsFileSetting(settings, "/srv/racks.txt"));
    EXPECT_EQ(ReadPortsFileSetting(settings), "/srv/racks.txt");
    SettingsFile file;
    ASSERT_TRUE(file.load(settings));
    EXPECT_EQ(file.readString("serialport", ""), "/dev/ttyUSB0");
}

} // namespace
} // namespace vantor
