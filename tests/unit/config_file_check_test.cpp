// The strict reading of .vntdev files that vantor-cli programs devices from.

#include "config/ConfigFileCheck.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

const std::string kHead = "\xEF\xBB\xBF\r\n";

// The six lines a saved file holds, with `replace` put in place of the line that
// starts with its key (or dropped when `replace` is only "KEY=" followed by "\x01").
std::string FileWith(const std::string& key, const std::string& line) {
    std::string text = kHead;
    for (const std::string& given :
         {std::string("DeviceSerial=00012345"), std::string("DeviceIP=167880896"), std::string("DeviceNET=16777215"),
          std::string("AMPIP=335653056"), std::string("AMPPORT=1234"), std::string("AMPLOADING=15")}) {
        // An empty key keeps all six lines unchanged. A match is tested with the key plus "=" as a
        // prefix, so a key never matches a longer key that starts the same way.
        if (!key.empty() && given.rfind(key + "=", 0) == 0) {
            if (line != "\x01")
                text += line + "\r\n";
        } else {
            text += given + "\r\n";
        }
    }
    return text;
}

TEST(ConfigFileCheck, ASavedFileIsTakenWithEveryValue) {
    const auto checked = CheckConfigFile(FileWith("", ""));
    ASSERT_TRUE(std::holds_alternative<ConfigFileContents>(checked));
    const auto& c = std::get<ConfigFileContents>(checked);
    EXPECT_EQ(c.serial, "00012345");
    EXPECT_EQ(Ipv4Text(c.deviceIp), "192.168.1.10");
    EXPECT_EQ(Ipv4Text(c.netmask), "255.255.255.0");
    EXPECT_EQ(Ipv4Text(c.ampIp), "192.168.1.20");
    EXPECT_EQ(c.ampPort, 1234);
    EXPECT_EQ(c.loadingMode, 15);
}

TEST(ConfigFileCheck, ValuesTheDeviceCanTakeAreAccepted) {
    struct Case {
        const char* key;
        const char* line;
    };
    for (const Case& c :
         {Case{"AMPLOADING", "AMPLOADING=-1"}, Case{"AMPLOADING", "AMPLOADING=254"}, Case{"AMPLOADING", "AMPLOADING=0"},
          Case{"AMPLOADING", "  ampLoading = 17 "}, Case{"AMPPORT", "AMPPORT=65535"},
          Case{"DeviceIP", "DeviceIP=-939480896"}, Case{"DeviceNET", "DeviceNET=-1"}, Case{"DeviceSerial", "\x01"}})
        EXPECT_TRUE(std::holds_alternative<ConfigFileContents>(CheckConfigFile(FileWith(c.key, c.line)))) << c.line;
    // Comments, empty lines and whatever follows a group line are not the file's values.
    EXPECT_TRUE(std::holds_alternative<ConfigFileContents>(
        CheckConfigFile(FileWith("", "") + "; note\r\n\r\n[other]\r\nDeviceIP=x\r\n")));
}

TEST(ConfigFileCheck, RefusalsNameTheLineTheKeyAndWhatWasExpected) {
    struct Case {
        std::string bytes;
        int line;
        const char* key;
        const char* says;
    };
    const std::vector<Case> cases{
        {"", 0, "DeviceIP", "missing; expected the device address"},
        {"hello world\r\n", 1, "hello world", "not a key=value line"},
        {FileWith("DeviceIP", "\x01"), 0, "DeviceIP", "missing"},
        {FileWith("DeviceIP", "DeviceIP=192.168.1.77"), 3, "DeviceIP",
         "\"192.168.1.77\" is not a whole decimal number (192.168.1.77 is written 1291954368)"},
        {FileWith("DeviceIP", "DeviceIP="), 3, "DeviceIP", "\"\" is not a whole decimal number"},
        {FileWith("DeviceIP", "DeviceIP=12abc"), 3, "DeviceIP", "not a whole decimal number"},
        {FileWith("DeviceIP", "DeviceIP=$FF"), 3, "DeviceIP", "not a whole decimal number"},
        {FileWith("DeviceIP", "DeviceIP=0"), 3, "DeviceIP", "0: 0.0.0.0"},
        {FileWith("DeviceIP", "DeviceIP=4294967296"), 3, "DeviceIP", "out of the 32-bit range"},
        {FileWith("DeviceNET", "DeviceNET=0"), 4, "DeviceNET", "0.0.0.0; expected a contiguous netmask"},
        {FileWith("DeviceNET", "DeviceNET=16711935"), 4, "DeviceNET", "255.0.255.0 is not contiguous"},
        {FileWith("AMPPORT", "AMPPORT=70000"), 6, "AMPPORT", "70000: out of range; expected a port from 1 to 65535"},
        {FileWith("AMPPORT", "AMPPORT=0"), 6, "AMPPORT", "out of range"},
        {FileWith("AMPPORT", "AMPPORT=1234.5"), 6, "AMPPORT", "not a whole decimal number"},
        {FileWith("AMPLOADING", "AMPLOADING=3"), 7, "AMPLOADING",
         "no such loading code; expected a loading code: one of 0, 15, 14, 16, 17, 254 (scripting), 255 or -1"},
        {FileWith("AMPLOADING", "AMPLOADING=4294967311"), 7, "AMPLOADING", "no such loading code"},
        {FileWith("", "") + "AMPPORT=99\r\n", 8, "AMPPORT", "given twice (first on line 6)"},
        {FileWith("", "") + "AMPPROT=99\r\n", 8, "AMPPROT", "unknown key"},
    };
    // Only part of each message is matched, so the wording around that part may change without
    // failing these cases.
    for (const Case& c : cases) {
        const auto checked = CheckConfigFile(c.bytes);
        ASSERT_TRUE(std::holds_alternative<ConfigFileProblem>(checked)) << c.bytes;
        const auto& problem = std::get<ConfigFileProblem>(checked);
        EXPECT_EQ(problem.line, c.line) << c.bytes;
        EXPECT_EQ(problem.key, c.key) << c.bytes;
        EXPECT_NE(problem.text.find(c.says), std::string::npos) << problem.text;
    }
    EXPECT_EQ(ConfigProblemText("a.vntdev", {7, "AMPPORT", "x"}), "a.vntdev:7: AMPPORT: x");
    EXPECT_EQ(ConfigProblemText("a.vntdev", {0, "AMPPORT", "x"}), "a.vntdev: AMPPORT: x");
}

} // namespace
} // namespace vantor
