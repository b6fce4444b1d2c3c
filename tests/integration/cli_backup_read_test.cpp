// What a change with a backup asks a device: the backup reads only what it keeps (the
// serial number and the five values, or the slot's steps), and that read spares the
// change what the device already holds.

#include "CliProcess.h"
#include "SimServer.h"
#include "TempDir.h"

#include "config/ConfigFile.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace vantor {
namespace {

DeviceConfig SimDefaults() {
    DeviceConfig config;
    config.deviceIp = Ipv4Value("192.168.1.50");
    config.netmask = Ipv4Value("255.255.255.0");
    config.ampIp = Ipv4Value("192.168.1.60");
    config.ampPort = 1234;
    config.loadingMode = 15;
    return config;
}

std::size_t FilesUnder(const std::string& folder) {
    std::size_t n = 0;
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            n += entry.is_regular_file() ? 1 : 0;
    return n;
}

TEST(CliBackupRead, ReadsWhatItKeepsAndSendsOnlyWhatDiffers) {
    DeviceConfig twoNew = SimDefaults();
    twoNew.deviceIp = Ipv4Value("10.1.2.3");
    twoNew.loadingMode = 16;
    const std::string script = "192.168.1.30#presetload#5\r\n\r\n192.168.1.30#mute#all\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> args; // after the options; PORT is put in at position 1 (2 for script)
        std::string file;              // the input file's bytes
        bool backup;
        std::vector<std::string> changes; // the change commands the device receives
        std::string says;
        std::size_t kept; // backup files kept
    };
    const std::vector<Case> cases{
        {"two fields differ",
         {"write", "", "in.vntdev"},
         SerializeConfigFile("", twoNew),
         true,
         {"IP 10.1.2.3", "AMPLOADING 16"},
         "configuration written and verified; what it held before is kept in",
         1},
        {"nothing differs",
         {"write", "", "in.vntdev"},
         SerializeConfigFile("", SimDefaults()),
         true,
         {},
         "the device already held this configuration; nothing written",
         0},
        {"nothing differs, no backup",
         {"write", "", "in.vntdev"},
         SerializeConfigFile("", SimDefaults()),
         false,
         {"IP 192.168.1.50", "NET 255.255.255.0", "AMPIP 192.168.1.60", "AMPPORT 1234", "AMPLOADING 15"},
         "configuration written and verified",
         0},
        {"a new script",
         {"script", "write", "", "2", "in.vntscr"},
         script,
         true,
         {"VNSCR/D 2", "VNSCR/W 2 1 7 192.168.1.30 12 34 5", "VNSCR/W 2 3 3 192.168.1.30 12 34 255 1"},
         "script 2 written and verified; what it held before is kept in",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        sim::SimOptions options;
        options.linkPath = dir / "vantor0";
        options.baud = 115200;
        sim::SimServer sim(options);
        ASSERT_TRUE(sim.start());
        test::WriteFile(dir / c.args.back(), c.file);
        std::vector<std::string> args = c.args;
        args[c.args.front() == "script" ? 2 : 1] = options.linkPath;
        args.insert(args.begin(), c.backup ? "--backup-dir=" + (dir / "kept") : std::string("--no-backup"));
        // The device history goes to the test's folder too.
        const auto run = [&] {
            return test::CliProcess(VANTOR_CLI_PATH, dir.path(), args, {"VANTOR_DATA=" + (dir / "data")}).finish();
        };

        const test::CliResult first = run();
        ASSERT_EQ(first.exit, 0) << first.err;
        std::vector<std::string> changes;
        for (const std::string& line : sim.received()) {
            // A backup reads neither the temperature nor the load-to-preset table.
            EXPECT_NE(line, "TEMP");
            EXPECT_NE(line, "LOADTOPRESET");
            for (const char* prefix : {"IP ", "NET ", "AMPIP ", "AMPPORT ", "AMPLOADING ", "VNSCR/W", "VNSCR/D"})
                if (line.rfind(prefix, 0) == 0)
                    changes.push_back(line);
        }
        EXPECT_EQ(changes, c.changes);
        EXPECT_NE(first.err.find(c.says), std::string::npos) << first.err;
        EXPECT_EQ(FilesUnder(dir / "kept"), c.kept);

        // Once made, the same change with a backup finds it made and sends nothing.
        if (!c.backup)
            continue;
        const std::size_t before = sim.received().size();
        const test::CliResult again = run();
        EXPECT_EQ(again.exit, 0) << again.err;
        const std::vector<std::string> received = sim.received();
        for (std::size_t i = before; i < received.size(); ++i)
            for (const char* prefix : {"IP ", "NET ", "AMPIP ", "AMPPORT ", "AMPLOADING ", "VNSCR/W", "VNSCR/D"})
                EXPECT_NE(received[i].rfind(prefix, 0), 0u) << received[i];
        EXPECT_NE(again.err.find("already held"), std::string::npos) << again.err;
        EXPECT_EQ(FilesUnder(dir / "kept"), c.kept);
    }
}

} // namespace
} // namespace vantor
