// What a trial from outside met in vantor-cli: hang-ups and stops at the last moment,
// files that are empty, gapped, marked or not files at all, standard output by its
// other names, checks that differ, and the command line's own slips. Each test runs
// the program against simulators served from this process.

#include "CliProcess.h"
#include "Process.h"
#include "SimServer.h"
#include "TempDir.h"
#include "app/Json.h"

#include "config/ConfigFile.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vantor {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// Serial of a simulator started without options; it appears in expected files, in the backup
// folder's name and in messages.
constexpr const char* kSimSerial = "00012345";

// Each test owns a temporary folder; simulators run inside this process as SimServer objects, so a
// test can read what each device received and edit its settings directly.
class CliTrial : public ::testing::Test {
protected:
    // Returns the server just started; the reference stays valid while sims_ grows because each
    // server lives behind its own unique_ptr, and a failed start is reported but the server is
    // still returned.
    sim::SimServer& startSim(sim::SimOptions options = {}) {
        options.linkPath = port(sims_.size());
        // A baud of 9600 is replaced with 115200; any other value is kept.
        if (options.baud == 9600)
            options.baud = 115200;
        sims_.push_back(std::make_unique<sim::SimServer>(options));
        std::string error;
        EXPECT_TRUE(sims_.back()->start(&error)) << error;
        return *sims_.back();
    }
    std::string port(std::size_t i) const { return dir_ / ("vantor" + std::to_string(i)); }

    // Runs vantor-cli in the folder with env() as its environment and waits until it has finished.
    test::CliResult run(const Args& args) {
        return test::CliProcess(VANTOR_CLI_PATH, dir_.path(), args, env()).finish();
    }
    // `script` run by the shell in the test's folder; $CLI names vantor-cli.
    test::CliResult shell(const std::string& script) {
        // CLI is added to the same environment so the script can call "$CLI" while the shell does
        // the redirections and pipes.
        Args withCli = env();
        withCli.push_back(std::string("CLI=") + VANTOR_CLI_PATH);
        return test::CliProcess("/bin/sh", dir_.path(), {"-c", script}, withCli).finish();
    }
    // HOME and XDG_DATA_HOME both point into the folder, so backups and data land there; the scan
    // prefix makes the vantor<i> links the ports found.
    std::vector<std::string> env() const {
        return {"VANTOR_SCAN_PREFIXES=" + (dir_ / "vantor"), "XDG_DATA_HOME=" + (dir_ / "data"), "HOME=" + dir_.path()};
    }
    void writeFile(const std::string& name, const std::string& bytes) { test::WriteFile(dir_ / name, bytes); }

    // rfind from position 0 can match only at the start, so this tells whether any received line
    // begins with prefix.
    static bool Received(const sim::SimServer& sim, const std::string& prefix) {
        for (const std::string& line : sim.received())
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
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

    test::TempDir dir_;
    std::vector<std::unique_ptr<sim::SimServer>> sims_;
};

// The settings each simulator starts with; serialized with kSimSerial they are what a read saves.
DeviceConfig SimDefaults() {
    DeviceConfig config;
    config.deviceIp = Ipv4Value("192.168.1.50");
    config.netmask = Ipv4Value("255.255.255.0");
    config.ampIp = Ipv4Value("192.168.1.60");
    config.ampPort = 1234;
    config.loadingMode = 15;
    return config;
}

// Differs from the defaults in device IP, AMP port and loading mode; netmask and AMP IP stay as
// they start.
DeviceConfig NewConfig() {
    DeviceConfig config = SimDefaults();
    config.deviceIp = Ipv4Value("10.1.2.3");
    config.ampPort = 4321;
    config.loadingMode = 16;
    return config;
}

std::string SimConfigText(const sim::SimServer& sim) {
    const sim::SimDevice device = sim.device();
    const auto& s = device.settings();
    return s.deviceIp + " " + s.netmask + " " + s.ampIp + " " + std::to_string(s.ampPort) + " " +
           std::to_string(s.loadingMode);
}

// Overlapping matches count too, since each search resumes one past the last hit: Count("aaa",
// "aa") finds 0, then 1, then nothing, giving 2.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A slot's ten positions in the device's stored form: two filled, the other eight empty strings;
// tests place it in a slot to see whether it survives.
const std::array<std::string, 10> kOldSlot{"7 192.168.1.20 12 34 12", "3 192.168.1.20 12 34 255 1"};
// Three steps with CRLF ends; the tests wait for the device to receive VNSCR/W 3 1 and VNSCR/W 3 3
// while these are written to slot 3.
const char* kNewScript = "1.2.3.4#presetload#1\r\n1.2.3.4#presetload#2\r\n1.2.3.4#presetload#3\r\n";

TEST_F(CliTrial, SighupFinishesOrUndoesTheChangeLikeSigterm) {
    writeFile("new.vntdev", SerializeConfigFile("", NewConfig()));
    writeFile("new.vntscr", kNewScript);
    struct Case {
        Args args;
        const char* changeSeen; // the signal comes once the device has received this
        // The text expected on standard error right after the port's path.
        const char* says;
    };
    const std::vector<Case> cases{
        {{"write", "PORT", "new.vntdev"}, "IP 10.1.2.3", ": interrupted; restored the previous configuration from "},
        {{"script", "write", "PORT", "3", "new.vntscr"},
         "VNSCR/W 3 1 ",
         ": interrupted; restored the previous script 3 from "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changeSeen);
        sim::SimOptions slow;
        // Each answer is delayed 60 ms, so the run is still busy when the signal comes.
        slow.slowMs = 60;
        sim::SimServer& sim = startSim(slow);
        // scripts is zero-based: index 2 is slot 3, the slot the script case writes.
        sim.editDevice([](sim::SimDevice& d) { d.settings().scripts[2] = kOldSlot; });
        const std::string before = SimConfigText(sim);
        Args args = c.args;
        // PORT is filled in per case because each case starts a fresh simulator with its own path.
        std::replace(args.begin(), args.end(), std::string("PORT"), sim.portPath());
        test::CliProcess cli(VANTOR_CLI_PATH, dir_.path(), args, env());
        // The signal is sent only once the change has reached the device, so there is something to
        // undo.
        ASSERT_TRUE(test::WaitFor([&] { return Received(sim, c.changeSeen); }, 10s));
        cli.signal(SIGHUP);
        const test::CliResult stopped = cli.finish();
        // 129 is 128 plus SIGHUP's number, 1.
        EXPECT_EQ(stopped.exit, 129) << stopped.err;
        // Both the configuration and slot 3 must be as before, whichever of them the case changed.
        EXPECT_EQ(SimConfigText(sim), before);
        EXPECT_EQ(sim.device().settings().scripts[2], kOldSlot);
        // Exactly one message names the port: the restore notice.
        EXPECT_EQ(Count(stopped.err, sim.portPath() + ": "), 1u) << stopped.err;
        EXPECT_NE(stopped.err.find(sim.portPath() + c.says), std::string::npos) << stopped.err;
        EXPECT_NE(stopped.err.find("interrupted by SIGHUP"), std::string::npos) << stopped.err;
    }
}

TEST_F(CliTrial, UnderNohupAHangUpLeavesTheRunGoing) {
    sim::SimOptions slow;
    slow.slowMs = 60;
    sim::SimServer& sim = startSim(slow);
    writeFile("new.vntscr", kNewScript);
    // nohup runs vantor-cli with SIGHUP ignored, so the hang-up below must not stop it.
    test::CliProcess cli("/usr/bin/nohup", dir_.path(),
                         {VANTOR_CLI_PATH, "script", "write", port(0), "3", "new.vntscr"}, env());
    ASSERT_TRUE(test::WaitFor([&] { return Received(sim, "VNSCR/W 3 1 "); }, 10s));
    cli.signal(SIGHUP);
    const test::CliResult done = cli.finish();
    EXPECT_EQ(done.exit, 0) << done.err;
    // The run went on to the end: the third position holds the third step in the device's stored
    // form.
    EXPECT_EQ(sim.device().settings().scripts[2][2], "7 1.2.3.4 12 34 3") << done.err;
}

TEST_F(CliTrial, AStopDuringTheVerifyUndoesTheChangeAndIsNoSuccess) {
    sim::SimOptions slow;
    // 150 ms per answer leaves time to send SIGINT while the read-back is under way.
    slow.slowMs = 150;
    sim::SimServer& sim = startSim(slow);
    sim.editDevice([](sim::SimDevice& d) { d.settings().scripts[2] = kOldSlot; });
    writeFile("new.vntscr", kNewScript);
    test::CliProcess cli(VANTOR_CLI_PATH, dir_.path(), {"--json", "script", "write", port(0), "3", "new.vntscr"},
                         env());
    // The read-back starts after the last step went in.
    ASSERT_TRUE(test::WaitFor(
        [&] {
            // Only a VNSCR/V 3 line received after the write of step 3 counts, i.e. the verify of
            // the new script; one before it is ignored.
            bool written = false;
            for (const std::string& line : sim.received()) {
                written = written || line.rfind("VNSCR/W 3 3 ", 0) == 0;
                if (written && line.rfind("VNSCR/V 3 ", 0) == 0)
                    return true;
            }
            return false;
        },
        10s));
    cli.signal(SIGINT);
    const test::CliResult stopped = cli.finish();
    // 130 is 128 plus SIGINT's number, 2.
    EXPECT_EQ(stopped.exit, 130) << stopped.err;
    const auto json = ParseJson(stopped.out);
    ASSERT_TRUE(json) << stopped.out;
    // Stopped during the verify, the run is no success even though every step had been sent.
    EXPECT_FALSE((*json).at("ok").get<bool>()) << stopped.out;
    EXPECT_EQ((*json).at("result").get<std::string>(), "interrupted");
    EXPECT_NE(
        (*json).at("message").get<std::string>().find("interrupted by SIGINT: 0 of 1 device had finished before it"),
        std::string::npos)
        << stopped.out;
    const Json& device = (*json).at("devices").at(0);
    // The device entry gives both the outcome, restored, and its cause.
    EXPECT_EQ(device.at("result").get<std::string>(), "restored");
    EXPECT_EQ(device.at("cause").get<std::string>(), "interrupted");
    EXPECT_NE(device.at("message").get<std::string>().find(
                  "interrupted while the change was verified; restored the previous script 3"),
              std::string::npos)
        << device.at("message").get<std::string>();
    EXPECT_EQ(sim.device().settings().scripts[2], kOldSlot);
}

TEST_F(CliTrial, AnEmptyScriptFileIsRefusedAndScriptDeleteNamed) {
    sim::SimServer& sim = startSim();
    sim.editDevice([](sim::SimDevice& d) { d.settings().scripts[1] = kOldSlot; });
    // Four files with no step: empty, only CRLF rows, only blanks and tabs, and a leading mark
    // followed by a space; each is tried with a port and with --all.
    for (const char* bytes : {"", "\r\n\r\n", "  \t\r\n \r\n", "\xEF\xBB\xBF \r\n"}) {
        writeFile("empty.vntscr", bytes);
        for (const Args& args : {Args{"script", "write", port(0), "2", "empty.vntscr"},
                                 Args{"--all", "script", "write", "2", "empty.vntscr"}}) {
            const test::CliResult refused = run(args);
            EXPECT_EQ(refused.exit, 1) << refused.err;
            EXPECT_NE(refused.err.find("empty.vntscr: holds no step; to empty slot 2, use script delete"),
                      std::string::npos)
                << refused.err;
        }
    }
    // Every refusal came before anything was sent: the device received no line at all.
    EXPECT_TRUE(sim.received().empty());
    EXPECT_EQ(sim.device().settings().scripts[1], kOldSlot);
    // A check against an empty file is a question, not a change: the slot is not empty.
    writeFile("empty.vntscr", "");
    EXPECT_EQ(run({"script", "check", port(0), "2", "empty.vntscr"}).exit, 1);
}

TEST_F(CliTrial, AnEmptyPositionKeepsItsPlaceInEveryFileAndBack) {
    sim::SimServer& sim = startSim();
    // Position 2 is an empty gap between two steps; the seven positions after them are empty as
    // well.
    const std::array<std::string, 10> gapped{"7 192.168.1.20 12 34 12", "", "3 192.168.1.20 12 34 255 1"};
    sim.editDevice([&](sim::SimDevice& d) { d.settings().scripts[0] = gapped; });
    // The file form of gapped: each stored step becomes an ADDRESS#ACTION#VALUE row with CRLF, the
    // gap an empty line, and the trailing empty positions add no lines.
    const std::string file = "192.168.1.20#presetload#12\r\n\r\n192.168.1.20#mute#all\r\n";

    const test::CliResult saved = run({"script", "read", port(0), "1", "-o", "gap.vntscr"});
    EXPECT_EQ(saved.exit, 0) << saved.err;
    EXPECT_EQ(test::ReadFile(dir_ / "gap.vntscr"), file);
    // "-" as the output name sends the same bytes to standard output.
    EXPECT_EQ(run({"script", "read", port(0), "1", "-o", "-"}).out, file);

    // check prints "matches" and exits 0 when the slot equals the file.
    const test::CliResult same = run({"script", "check", port(0), "1", "gap.vntscr"});
    EXPECT_EQ(same.exit, 0) << same.out << same.err;
    EXPECT_EQ(same.out, "matches\n");

    // Written back to another slot, the gap stays; the backup of a gapped slot keeps it too.
    const test::CliResult copied = run({"script", "write", port(0), "4", "gap.vntscr"});
    EXPECT_EQ(copied.exit, 0) << copied.err;
    // The whole ten-position array must match, so the gap is still at position 2 in slot 4.
    EXPECT_EQ(sim.device().settings().scripts[3], gapped);
    writeFile("other.vntscr", "192.168.1.20#mute#all\r\n");
    // Slot 4 now holds the gapped script; writing another over it backs that up, and
    // devices[0].backup in the JSON gives the backup's path.
    const test::CliResult written = run({"--json", "script", "write", port(0), "4", "other.vntscr"});
    EXPECT_EQ(written.exit, 0) << written.err;
    const auto json = ParseJson(written.out);
    ASSERT_TRUE(json) << written.out;
    EXPECT_EQ(test::ReadFile((*json).at("devices").at(0).at("backup").get<std::string>()), file);
}

TEST_F(CliTrial, StandardOutputByItsOtherNamesIsWrittenWhereItIsOpen) {
    startSim();
    // What read -o saves for a simulator with its starting settings.
    const std::string saved = SerializeConfigFile(kSimSerial, SimDefaults());
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        // The shell opens log.txt for appending as standard output, and each of these names refers
        // to that open descriptor.
        SCOPED_TRACE(name);
        // Appended to what the file held, not replacing it.
        const test::CliResult appended =
            shell("printf 'earlier\\n' > log.txt; \"$CLI\" read " + port(0) + " -o " + name + " >> log.txt");
        EXPECT_EQ(appended.exit, 0) << appended.err;
        EXPECT_EQ(test::ReadFile(dir_ / "log.txt"), "earlier\n" + saved);
        // A pipe is an output like any other.
        const test::CliResult piped = shell("\"$CLI\" read " + port(0) + " -o " + name + " | cat > piped.txt");
        // Through a pipe to cat the bytes must arrive unchanged.
        EXPECT_EQ(test::ReadFile(dir_ / "piped.txt"), saved) << piped.err;
        // With --json, naming standard output for -o is refused as a usage error, exit 2.
        EXPECT_EQ(run({"--json", "read", port(0), "-o", name}).exit, 2);
    }
}

// What could not be written to standard output is an error: said, and no success.
TEST_F(CliTrial, AnOutputThatCannotBeWrittenIsAnError) {
    startSim();
    struct Case {
        const char* redirect;
        const char* says;
    };
    // ">&-" starts vantor-cli with standard output closed; writes to /dev/full fail with no space
    // left on the device.
    const std::vector<Case> cases{
        {">&-", "vantor-cli: standard output is closed: what the command printed there is lost\n"},
        {">/dev/full", "vantor-cli: cannot write to standard output (a pipe that ended early?): what the command "
                       "printed there is lost\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirect);
        const test::CliResult r = shell("\"$CLI\" read " + port(0) + " " + c.redirect);
        EXPECT_EQ(r.exit, 1);
        // Standard error must be exactly that one line.
        EXPECT_EQ(r.err, c.says);
    }
    // No serial line took the place of the closed output: the device got only queries.
    for (const std::string& line : sims_[0]->received())
        EXPECT_EQ(line.find("DeviceIP"), std::string::npos) << line;

    // An unknown option exits 2, and its message points to the plan command.
    const test::CliResult dryRun = run({"--dry-run", "apply", "hall.csv"});
    EXPECT_EQ(dryRun.exit, 2);
    EXPECT_NE(dryRun.err.find("unknown option --dry-run: plan shows what apply would change and writes nothing"),
              std::string::npos)
        << dryRun.err;
}

TEST_F(CliTrial, WithoutAHomeAChangeNamesTheBackupOptionsAndASuccessNamesItsBackup) {
    sim::SimServer& sim = startSim();
    writeFile("new.vntdev", SerializeConfigFile("", NewConfig()));
    // exec replaces the shell with env, which starts vantor-cli without HOME and XDG_DATA_HOME in
    // its environment.
    const test::CliResult refused =
        shell("exec env -u HOME -u XDG_DATA_HOME \"$CLI\" write " + port(0) + " new.vntdev");
    EXPECT_EQ(refused.exit, 1);
    EXPECT_NE(refused.err.find("VANTOR_DATA is not set to an absolute path and neither XDG_DATA_HOME nor HOME is set "
                               "to an absolute path; name one with --backup-dir DIR, or change without a backup with "
                               "--no-backup"),
              std::string::npos)
        << refused.err;
    // Refused before the device was touched, and no default data folder was made in the test
    // folder, which is HOME in the other runs.
    EXPECT_TRUE(sim.received().empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / ".local"));
    // Reading needs no backup.
    EXPECT_EQ(shell("exec env -u HOME -u XDG_DATA_HOME \"$CLI\" read " + port(0)).exit, 0);

    // With the fixture's XDG_DATA_HOME the backup goes to data/vantor/devices/<serial>.
    const test::CliResult written = run({"write", port(0), "new.vntdev"});
    EXPECT_EQ(written.exit, 0) << written.err;
    const std::string folder = dir_ / "data/vantor/devices/00012345";
    // Takes the .vntdev file found in that folder as the backup's path, the last one listed if
    // there are several.
    std::string backup;
    for (const auto& file : std::filesystem::directory_iterator(folder))
        if (file.path().extension() == ".vntdev")
            backup = file.path();
    // The success message names that exact file.
    EXPECT_NE(written.err.find("configuration written and verified; what it held before is kept in " + backup),
              std::string::npos)
        << written.err;
}

TEST_F(CliTrial, CheckSaysMatchesOrDiffersAndNamesAFileOfAnotherDevice) {
    startSim();
    sim::SimServer& changed = startSim();
    // Only the AMP port differs on the second device.
    changed.editDevice([](sim::SimDevice& d) { d.settings().ampPort = 5000; });
    writeFile("hall.vntdev", SerializeConfigFile(kSimSerial, SimDefaults()));

    const test::CliResult table = run({"--all", "check", "hall.vntdev"});
    // One differing device makes the whole check exit 1.
    EXPECT_EQ(table.exit, 1);
    // A table row is the port, two spaces and the verdict; a differing device also gets the field
    // with its device value and file value.
    EXPECT_NE(table.out.find(port(0) + "  matches"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find(port(1) + "  differs"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("AMPPORT: device 5000, file 1234"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("1 of 2 devices match the file"), std::string::npos) << table.out;
    const test::CliResult json = run({"--all", "--json", "check", "hall.vntdev"});
    const auto doc = ParseJson(json.out);
    ASSERT_TRUE(doc) << json.out;
    // The top-level result is differs, with the count of devices that differ.
    EXPECT_EQ((*doc).at("result").get<std::string>(), "differs");
    EXPECT_EQ((*doc).at("message").get<std::string>(), "1 of 2 devices differ from the file");

    // Same settings, another device's serial.
    writeFile("other.vntdev", SerializeConfigFile("00099999", SimDefaults()));
    const test::CliResult other = run({"check", port(0), "other.vntdev"});
    // The settings match, so the check passes with exit 0; the other serial is only a warning on
    // standard error.
    EXPECT_EQ(other.exit, 0) << other.err;
    EXPECT_EQ(other.out, "matches\n");
    EXPECT_NE(other.err.find("the file's DeviceSerial 00099999 names another device (this one is 00012345)"),
              std::string::npos)
        << other.err;
}

TEST_F(CliTrial, AnInputFileThatCannotBeReadSaysWhy) {
    sim::SimServer& sim = startSim();
    // A folder, a FIFO and an unreadable file, each named .vntdev so that only the file's kind or
    // access stands in the way.
    std::filesystem::create_directory(dir_ / "folder.vntdev");
    ASSERT_EQ(::mkfifo((dir_ / "fifo.vntdev").c_str(), 0644), 0);
    // Written normally, then mode 0 takes away every permission.
    writeFile("locked.vntdev", SerializeConfigFile("", NewConfig()));
    ::chmod((dir_ / "locked.vntdev").c_str(), 0);
    struct Case {
        std::string file;
        std::string says;
    };
    // The 300-character name is past the 255-byte limit Linux file systems commonly set on a
    // single name.
    std::vector<Case> cases{
        {"absent.vntdev", "absent.vntdev: no such file"},
        {"folder.vntdev", "folder.vntdev: a folder, not a file"},
        {"fifo.vntdev", "fifo.vntdev: a FIFO, not a file"},
        {"/dev/null", "/dev/null: a device, not a file"},
        {std::string(300, 'n') + ".vntdev", "the name is too long"},
    };
    if (::geteuid() != 0) // root reads any file
        cases.push_back({"locked.vntdev", "locked.vntdev: permission denied"});
    for (const Case& c : cases) {
        // Both a configuration write and a script check must give the same refusal.
        for (const Args& args : {Args{"write", port(0), c.file}, Args{"script", "check", port(0), "1", c.file}}) {
            const test::CliResult refused = run(args);
            EXPECT_EQ(refused.exit, 1) << c.file;
            EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        }
    }
    // None of the refusals reached the device.
    EXPECT_TRUE(sim.received().empty());

    // "-" reads standard input.
    writeFile("new.vntdev", SerializeConfigFile("", NewConfig()));
    // "-" as the input file reads the configuration from standard input, here redirected from
    // new.vntdev.
    const test::CliResult piped = shell("\"$CLI\" write " + port(0) + " - < new.vntdev");
    EXPECT_EQ(piped.exit, 0) << piped.err;
    // The device now holds NewConfig.
    EXPECT_EQ(SimConfigText(sim), "10.1.2.3 255.255.255.0 192.168.1.60 4321 16");
}

TEST_F(CliTrial, ShortOptionsTakeTheirValueAttachedOrNextAndNeverAfterAnEqualsSign) {
    startSim();
    struct Case {
        Args args;
        int exit;
        const char* file; // the file that must exist afterwards, "" for none
    };
    // The value attached to -o, the value as the next argument, the long form with =, and -o=
    // which is refused.
    const std::vector<Case> cases{
        {{"read", "PORT", "-oattached.vntdev"}, 0, "attached.vntdev"},
        {{"read", "PORT", "-o", "next.vntdev"}, 0, "next.vntdev"},
        {{"read", "PORT", "--output=long.vntdev"}, 0, "long.vntdev"},
        {{"read", "PORT", "-o=x.vntdev"}, 2, ""},
    };
    for (const Case& c : cases) {
        Args args = c.args;
        std::replace(args.begin(), args.end(), std::string("PORT"), port(0));
        const test::CliResult r = run(args);
        // args.back() names the output argument in a failure message.
        EXPECT_EQ(r.exit, c.exit) << args.back() << r.err;
        // An empty file field marks the refused case, whose message suggests the long form
        // instead.
        if (std::string(c.file).empty())
            EXPECT_NE(r.err.find("use --output=x.vntdev"), std::string::npos) << r.err;
        else
            EXPECT_TRUE(std::filesystem::exists(dir_ / c.file)) << c.file;
    }
    // The refused form must not have made a file whose name starts with "=".
    EXPECT_FALSE(std::filesystem::exists(dir_ / "=x.vntdev"));
}

TEST_F(CliTrial, ConfigurationCommentsAndGroupsAreReadAsDocumented) {
    sim::SimServer& sim = startSim();
    // keys is the key=value lines alone, so each case can put other lines before or after them.
    const std::string keys = SerializeConfigFile("", NewConfig()).substr(5); // after the mark and the empty line
    struct Case {
        std::string bytes;
        int exit;
        const char* says;
    };
    // A group line before the keys hides them all; a "#" line is refused with its line number; ";"
    // comments, plain or indented, are accepted; a group line after the keys is accepted.
    const std::vector<Case> cases{
        {"[General]\r\n" + keys, 1,
         "g.vntdev: DeviceIP: missing (keys after the group line, line 1 \"[General]\", are not read: put them before "
         "it)"},
        {"# note\r\n" + keys, 1,
         "g.vntdev:1: # note: not a key=value line (a comment line starts with \";\", not \"#\")"},
        {"; note\r\n  ;indented note\r\n" + keys, 0, ""},
        {keys + "[General]\r\nAMPPORT=1\r\n", 0, ""},
    };
    for (const Case& c : cases) {
        writeFile("g.vntdev", c.bytes);
        const test::CliResult r = run({"write", port(0), "g.vntdev"});
        EXPECT_EQ(r.exit, c.exit) << c.bytes << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // 4321 is NewConfig's port: the AMPPORT=1 after the trailing group line was not read.
    EXPECT_EQ(sim.device().settings().ampPort, 4321);
}

TEST_F(CliTrial, ScriptFilesReadLikeConfigurationFilesAndRefusalsUseTheCommandLinesWords) {
    sim::SimServer& sim = startSim();
    // A leading mark, trailing blanks and a leading tab, all of which must be ignored for the
    // write and the later check to agree.
    writeFile("marked.vntscr", "\xEF\xBB\xBF"
                               "192.168.1.20#presetload#5  \r\n\t192.168.1.20#remote#on \r\n");
    const test::CliResult written = run({"script", "write", port(0), "2", "marked.vntscr"});
    EXPECT_EQ(written.exit, 0) << written.err;
    EXPECT_EQ(run({"script", "check", port(0), "2", "marked.vntscr"}).out, "matches\n");

    struct Case {
        const char* bytes;
        const char* says;
    };
    // Each case has one bad line; the expected text uses the command line's terms: the
    // ADDRESS#ACTION#VALUE form, the action names and the preset range.
    const std::vector<Case> cases{
        {"192.168.1.20#mute\r\n",
         "bad.vntscr:1: step \"192.168.1.20#mute\": not a step; expected ADDRESS#ACTION#VALUE"},
        {"192.168.1.20##5\r\n", "no action after the address; expected mute, unmute, presetload or remote"},
        {"192.168.1.20#gainset#3\r\n",
         "\"gainset\" is not an action the device stores; expected mute, unmute, presetload or remote"},
        {"192.168.1.20#presetload#999\r\n", "bad.vntscr:1: step \"192.168.1.20#presetload#999\": the preset must be "
                                            "1 to 200"},
    };
    // Lines received so far; the refusals below must not add any.
    const std::size_t before = sim.received().size();
    for (const Case& c : cases) {
        writeFile("bad.vntscr", c.bytes);
        const test::CliResult refused = run({"script", "write", port(0), "2", "bad.vntscr"});
        EXPECT_EQ(refused.exit, 1);
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        // Wording of the graphical window's messages must not appear in the command's errors.
        for (const char* windowWords : {"sent", "Error in script", "Incomplete step", "Malformed"})
            EXPECT_EQ(refused.err.find(windowWords), std::string::npos) << refused.err;
    }
    EXPECT_EQ(sim.received().size(), before);
}

// A Telnet server that agrees to RFC 2217 only after `delay`, then answers nothing.
class SlowTelnetServer {
public:
    explicit SlowTelnetServer(std::chrono::milliseconds delay) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Port 0 from the zeroed address lets the system choose a free port on loopback, and
        // getsockname reads which; if any step fails, port_ stays 0, which the test asserts
        // against.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // One client is served on a background thread: accept, wait delay, then send the
        // agreement, so the client's negotiation takes at least delay.
        thread_ = std::thread([this, delay] {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            std::this_thread::sleep_for(delay);
            const unsigned char doComPort[] = {255, 253, 44};
            (void)!::write(client, doComPort, sizeof doComPort);
            // Hold the connection; the device behind it never answers.
            char buffer[256];
            // Reads and discards until the client closes its end or a read fails.
            while (::read(client, buffer, sizeof buffer) > 0) {
            }
            ::close(client);
        });
    }
    // Shuts down and closes the listening socket before joining the thread.
    ~SlowTelnetServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable())
            thread_.join();
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(CliTrial, TheLineSettingsNegotiationWaitsAsLongAsTimeoutSays) {
    // The 2500 ms delay is well under the 6000 ms timeout given below.
    SlowTelnetServer server(2500ms);
    ASSERT_NE(server.port(), 0);
    const test::CliResult r =
        run({"--timeout", "6000", "read", "rfc2217://127.0.0.1:" + std::to_string(server.port())});
    // The read still fails with exit 1, as no device answers behind the server.
    EXPECT_EQ(r.exit, 1);
    // Taken up after 2.5 s, within the 6 s asked for; the line settings that follow are
    // never answered, and their wait ends at the same limit.
    EXPECT_EQ(r.err.find("did not take up RFC 2217"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("timed out waiting for the server to set the baud rate"), std::string::npos) << r.err;
}

TEST_F(CliTrial, TheSimulatorSaysItsVersion) {
    const test::CliResult version = test::CliProcess(VANTOR_SIM_PATH, dir_.path(), {"--version"}).finish();
    EXPECT_EQ(version.exit, 0);
    // Exact standard output, newline included.
    EXPECT_EQ(version.out, "vantor-sim B0.9\n");
}

} // namespace
} // namespace vantor
