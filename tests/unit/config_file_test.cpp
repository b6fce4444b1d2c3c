/*
 * Tests the .vntdev file format on its own: the exact bytes written for a configuration, the
 * lenient reading that turns any bytes into values, how a chosen name gets its extension, and how
 * loading and saving treat the file system. SerializeConfigFile and ParseConfigFile are checked
 * against each other and against fixed bytes. LoadConfigFile and SaveConfigFile run in a temporary
 * folder; the save into a read-only folder runs in a child process that gives up root.
 */
#include "TempDir.h"

#include "config/ConfigFile.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantor {
namespace {

using namespace std::string_literals;

const std::string kHead = "\xEF\xBB\xBF\r\n";

// These are the same values as kExampleBytes below, so serializing them must give exactly those
// bytes.
DeviceConfig ExampleConfig() {
    DeviceConfig config;
    config.deviceIp = Ipv4Value("192.168.1.10");
    config.netmask = Ipv4Value("255.255.255.0");
    config.ampIp = Ipv4Value("192.168.1.20");
    config.ampPort = 1234;
    config.loadingMode = 15;
    return config;
}

const std::string kExampleBytes = kHead + "DeviceSerial=00012345\r\n"
                                          "DeviceIP=167880896\r\n"
                                          "DeviceNET=16777215\r\n"
                                          "AMPIP=335653056\r\n"
                                          "AMPPORT=1234\r\n"
                                          "AMPLOADING=15\r\n";

// Compares the six values a file can carry; temperature is not among them.
void ExpectContents(const ConfigFileContents& got, const ConfigFileContents& want) {
    EXPECT_EQ(got.serial, want.serial);
    EXPECT_EQ(got.deviceIp, want.deviceIp);
    EXPECT_EQ(got.netmask, want.netmask);
    EXPECT_EQ(got.ampIp, want.ampIp);
    EXPECT_EQ(got.ampPort, want.ampPort);
    EXPECT_EQ(got.loadingMode, want.loadingMode);
}

TEST(ConfigFile, SavedFileHasTheExactBytesAndReadsBack) {
    EXPECT_EQ(SerializeConfigFile("00012345", ExampleConfig()), kExampleBytes);

    const ConfigFileContents read = ParseConfigFile(kExampleBytes);
    ExpectContents(
        read, {"00012345", Ipv4Value("192.168.1.10"), Ipv4Value("255.255.255.0"), Ipv4Value("192.168.1.20"), 1234, 15});

    DeviceConfig applied;
    applied.temperature = 41.5f;
    read.applyTo(applied);
    EXPECT_EQ(applied.deviceIp, ExampleConfig().deviceIp);
    EXPECT_EQ(applied.loadingMode, 15);
    EXPECT_EQ(applied.temperature, 41.5f) << "a file carries no temperature";
}

TEST(ConfigFile, AddressesAreSignedValuesOfTheirBitsBothWays) {
    const struct {
        const char* address;
        const char* written;
    } cases[] = {
        {"192.168.1.10", "167880896"},
        {"255.255.255.0", "16777215"},
        {"192.168.0.200", "-939480896"},
        {"255.255.255.255", "-1"},
        {"0.0.0.0", "0"},
        {"1.0.0.128", "-2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        DeviceConfig config;
        config.ampIp = Ipv4Value(c.address);
        const std::string bytes = SerializeConfigFile("", config);
        EXPECT_NE(bytes.find("\r\nAMPIP=" + std::string(c.written) + "\r\n"), std::string::npos) << bytes;
        EXPECT_EQ(Ipv4Text(ParseConfigFile(bytes).ampIp), c.address);
    }
}

TEST(ConfigFile, LoadingCodeAndPortKeepTheirSign) {
    DeviceConfig config;
    config.ampPort = -5;
    config.loadingMode = 254;
    // A negative port written to the file reads back as the same negative number; it is not
    // clamped.
    const ConfigFileContents read = ParseConfigFile(SerializeConfigFile("", config));
    EXPECT_EQ(read.ampPort, -5);
    EXPECT_EQ(read.loadingMode, 254);
}

// A serial number is device text; a line break in it must not become a key line.
TEST(ConfigFile, SerialCannotPlantAKey) {
    // The serial's CR and LF are dropped when it is written, so its text joins into one value and
    // no DeviceIP line appears.
    const std::string bytes = SerializeConfigFile("X\r\nDeviceIP=1\nAMPPORT=2", {});
    EXPECT_EQ(bytes.find("\r\nDeviceIP=1"), std::string::npos);
    const ConfigFileContents read = ParseConfigFile(bytes);
    EXPECT_EQ(read.serial, "XDeviceIP=1AMPPORT=2");
    EXPECT_EQ(read.deviceIp, 0u);
    EXPECT_EQ(read.ampPort, 0);
}

// Reading never fails; anything that cannot be read leaves zeros. A bare key counts as the first
// occurrence and blocks later ones. A group line stops reading, even when indented. A number is
// taken from its leading decimal digits with an optional sign. A value too large keeps its low 32
// bits, so 4294967311 = 2^32 + 15 gives 15. Without the mark, 8-bit serial text is turned into
// UTF-8.
TEST(ConfigFile, ReadsHandEditedAndBrokenFilesByTheRules) {
    const struct {
        const char* name;
        std::string bytes;
        ConfigFileContents want;
    } cases[] = {
        {"empty file", "", {}},
        {"mark alone", "\xEF\xBB\xBF", {}},
        {"binary", "\0\xff\xfe\x01=\x80\r\n\0DeviceIP=5"s, {}},
        {"no mark, LF ends", "DeviceSerial=A1\nDeviceIP=5\nAMPPORT=80\n", {"A1", 5, 0, 0, 80, 0}},
        {"CR ends", "DeviceIP=5\rDeviceNET=6\rAMPLOADING=14", {"", 5, 6, 0, 0, 14}},
        {"truncated in a value", kHead + "DeviceSerial=S\r\nDeviceIP=1678", {"S", 1678, 0, 0, 0, 0}},
        {"truncated in a key", kHead + "DeviceIP=1\r\nAMPPO", {"", 1, 0, 0, 0, 0}},
        {"blank lines, blanks, comments",
         kHead + "\r\n\r\n  ; DeviceIP=9\r\n\t DeviceIP \t=\t 7 \r\n;AMPPORT=1\r\n",
         {"", 7, 0, 0, 0, 0}},
        {"keys in any ASCII case",
         "deviceserial=x\r\ndeviceip=1\r\nDEVICENET=2\r\nampip=3\r\nAmpPort=4\r\n"
         "amploading=17\r\n",
         {"x", 1, 2, 3, 4, 17}},
        {"first occurrence wins",
         "DeviceIP=1\r\ndeviceip=2\r\nDeviceSerial=a\r\nDeviceSerial=b\r\n",
         {"a", 1, 0, 0, 0, 0}},
        {"a bare key is a first occurrence", "DeviceIP\r\nDeviceIP=5\r\n", {}},
        {"keys after a group are not found", "AMPPORT=1\r\n[Device]\r\nDeviceIP=5\r\n", {"", 0, 0, 0, 1, 0}},
        {"a group line may be indented", "  [x\r\nDeviceIP=5\r\n", {}},
        {"a group inside a value is a value", "DeviceSerial=[x]\r\nDeviceIP=5\r\n", {"[x]", 5, 0, 0, 0, 0}},
        {"signs and trailing text",
         "DeviceIP=+12\r\nDeviceNET=-1\r\nAMPPORT=80abc\r\nAMPLOADING=-0\r\n",
         {"", 12, 0xFFFFFFFFu, 0, 80, 0}},
        {"decimal only", "AMPPORT=$10\r\nAMPLOADING=0x0F\r\nDeviceIP=%101\r\nDeviceNET=- 5\r\n", {}},
        {"no digits", "AMPPORT=\r\nAMPLOADING=abc\r\nDeviceIP==5\r\n", {}},
        {"values keep their low 32 bits",
         "AMPLOADING=4294967311\r\nDeviceIP=4294967295\r\nAMPPORT=99999999999999999999999\r\n"
         "DeviceNET=-99999999999999999999999\r\n",
         {"", 0xFFFFFFFFu, 159383553u, 0, -159383553, 15}},
        {"serial trimmed, keeps its inner text", kHead + "DeviceSerial= \tSN 12=3 \t\r\n", {"SN 12=3", 0, 0, 0, 0, 0}},
        {"serial in UTF-8 with the mark", kHead + "DeviceSerial=Ger\xC3\xA4t\r\n", {"Ger\xC3\xA4t", 0, 0, 0, 0, 0}},
        {"serial in 8-bit text without it", "DeviceSerial=Ger\xE4t\xFF\r\n", {"Ger\xC3\xA4t\xC3\xBF", 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectContents(ParseConfigFile(c.bytes), c.want);
    }
}

// The extension check is case-sensitive and needs the whole ".vntdev" ending, so "site.VNTDEV" and
// a bare "vntdev" both get the extension added.
TEST(ConfigFile, NameGetsTheExtensionUnlessItEndsInExactlyIt) {
    const struct {
        const char* chosen;
        const char* name;
    } cases[] = {
        {"/home/t/site", "/home/t/site.vntdev"},
        {"/home/t/site.vntdev", "/home/t/site.vntdev"},
        {"/home/t/site.VNTDEV", "/home/t/site.VNTDEV.vntdev"},
        {"/home/t/site.vntdev.txt", "/home/t/site.vntdev.txt.vntdev"},
        {"vntdev", "vntdev.vntdev"},
        {".vntdev", ".vntdev"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConfigFileName(c.chosen), c.name) << c.chosen;
}

TEST(ConfigFile, LoadRefusesWhatIsNotASmallRegularFile) {
    test::TempDir dir;
    test::WriteFile(dir / "ok.vntdev", kExampleBytes);
    const ConfigFileLoad ok = LoadConfigFile(dir / "ok.vntdev");
    ASSERT_EQ(ok.status, ConfigFileLoad::Status::Ok);
    EXPECT_EQ(ok.contents.ampPort, 1234);

    // A key at the very end of a file of exactly the limit still counts.
    std::string full = kHead + "AMPPORT=80\r\n";
    // Newlines after the head pad the file to exactly kMaxConfigFileBytes, which puts the AMPPORT
    // key in its last bytes. Adding one more byte then gives TooLarge.
    full.insert(kHead.size(), std::string(kMaxConfigFileBytes - full.size(), '\n'));
    test::WriteFile(dir / "full.vntdev", full);
    const ConfigFileLoad atLimit = LoadConfigFile(dir / "full.vntdev");
    ASSERT_EQ(atLimit.status, ConfigFileLoad::Status::Ok);
    EXPECT_EQ(atLimit.contents.ampPort, 80);

    test::WriteFile(dir / "big.vntdev", full + "\n");
    EXPECT_EQ(LoadConfigFile(dir / "big.vntdev").status, ConfigFileLoad::Status::TooLarge);

    EXPECT_EQ(LoadConfigFile(dir / "missing.vntdev").status, ConfigFileLoad::Status::CannotOpen);
    // A folder and a FIFO are refused the same way as a missing file.
    EXPECT_EQ(LoadConfigFile(dir.path()).status, ConfigFileLoad::Status::CannotOpen);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(LoadConfigFile(dir / "fifo").status, ConfigFileLoad::Status::CannotOpen);
}

// Saves the example in a child process that, when the tests run as root, gives up
// root first: root writes into read-only folders anyway.
bool SavedByAnOrdinaryUser(const std::string& path) {
    // The child reports through its exit code: 2 if giving up root failed, 1 if the save failed
    // and 0 on success.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is set before the user, because once setuid drops root the process can no
        // longer change its group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ::_exit(SaveConfigFile(path, "00012345", ExampleConfig()) ? 0 : 1);
    }
    int status = 0;
    // Success needs a child that was started, waited for and exited normally with code 0.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ConfigFile, SaveReplacesWholeOrNotAtAll) {
    test::TempDir dir;
    const std::string path = dir / "site.vntdev";
    // A missing file has no content, so saving to a new name never asks.
    EXPECT_FALSE(ConfigFileHasContent(path));
    test::WriteFile(path, "");
    EXPECT_FALSE(ConfigFileHasContent(path)) << "an empty file is replaced without asking";
    test::WriteFile(path, "old");
    EXPECT_TRUE(ConfigFileHasContent(path));

    ::chmod(dir.path().c_str(), 0555);
    // In a folder without write permission, the save must fail and leave "old" in place.
    EXPECT_FALSE(SavedByAnOrdinaryUser(path));
    ::chmod(dir.path().c_str(), 0700);
    // The folder is writable again by this point, which the later save and the removal of dir both
    // need.
    EXPECT_EQ(test::ReadFile(path), "old");
    // A save into a folder that does not exist reports failure.
    EXPECT_FALSE(SaveConfigFile(dir / "no-such-folder/site.vntdev", "", ExampleConfig()));

    ASSERT_TRUE(SaveConfigFile(path, "00012345", ExampleConfig()));
    EXPECT_EQ(test::ReadFile(path), kExampleBytes);
    EXPECT_EQ(dir.files(), std::vector<std::string>{"site.vntdev"}) << "no temporary file may stay behind";
}

} // namespace
} // namespace vantor
