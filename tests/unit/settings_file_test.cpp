/*
 * Tests SettingsFile, a key = value store that is loaded from and saved to one file. Each test
 * gets a fresh folder from mkdtemp, removed afterwards. Writing produces a byte-order mark line,
 * then "key = value" lines ending in CR LF, in the order keys were first written. Reading accepts
 * any line end, matches keys in any case, skips comments and everything from the first group
 * heading on, and keeps unknown lines so that writers change only what they touch. A failed save
 * leaves the old file and its mode, with no temporary file behind.
 */
#include "app/SettingsFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Every written file starts with the three-byte mark and an empty CR LF line.
const std::string kHead = "\xEF\xBB\xBF\r\n";

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vantor-settings-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so pattern then names the created folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // Adds the owner's permissions back first, since a test may leave the folder read-only and
        // remove_all could not delete inside it. The error_code forms do not throw during
        // teardown.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    // Writes the bytes into the folder and returns the path. The default name is the settings
    // file's.
    std::string put(const std::string& bytes, const std::string& name = "brk-cfgvnt.cnf") const {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string bytesOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Counts folder entries, used to spot a leftover temporary file.
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

    fs::path dir_;
};

TEST_F(SettingsFileTest, WrittenKeysAreSavedInOrderByteForByte) {
    // The program's own defaults are asserted where start-up writes them; this is the format.
    SettingsFile s;
    s.writeInt("firststart", 0);
    s.writeString("serialport", "");
    s.writeFloat("serialstopbits", 1.0);
    s.writeInt("directrefresh", -3);
    const std::string expected =
        kHead + "firststart = 0\r\nserialport = \r\nserialstopbits = 1.000000\r\ndirectrefresh = -3\r\n";
    // Floats are written with six decimals, negatives keep their sign, and an empty string leaves
    // nothing after "= ".
    EXPECT_EQ(s.serialize(), expected);

    const std::string path = (dir_ / "brk-cfgvnt.cnf").string();
    ASSERT_TRUE(s.save(path));
    EXPECT_EQ(bytesOf(path), expected);
    EXPECT_EQ(entries(), 1u) << "the temporary file must be gone";

    SettingsFile back;
    // Loading the saved file must give back the same bytes.
    ASSERT_TRUE(back.load(path));
    EXPECT_EQ(back.serialize(), expected);
    EXPECT_EQ(back.readInt("firststart", 1), 0);
    EXPECT_EQ(back.readString("serialport", "x"), "");
    EXPECT_DOUBLE_EQ(back.readFloat("serialstopbits", 0.0), 1.0);
}

TEST_F(SettingsFileTest, ReadsWhateverLiesInTheFile) {
    struct Case {
        const char* name;
        std::string bytes;
        int64_t expected; // readInt("serialbaud", -1)
    };
    const std::string bom = "\xEF\xBB\xBF";
    // "not a number" and "empty value" read 0, but the key exists. A line with no equals sign is
    // no key. Numbers stop at the first non-digit, so "5=6" gives 5 and "12\0 34" gives 12.
    // "$E100" is hexadecimal 0xE100 = 57600. 18446744073709551617 is 2^64 + 1, which wraps to 1.
    const Case cases[] = {
        {"empty file", "", -1},
        {"byte-order mark alone", bom, -1},
        {"mark cut short", "\xEF\xBB", -1},
        {"as written", kHead + "serialbaud = 19200\r\n", 19200},
        {"no mark, no empty line", "serialbaud = 19200\r\n", 19200},
        {"LF line ends", bom + "\na=1\nserialbaud=57600\n", 57600},
        {"CR line ends", "a=1\rserialbaud=4800\rb=2\r", 4800},
        {"mixed line ends", "a=1\r\rb=2\n\nserialbaud=300\r\n", 300},
        {"key in another case, no blanks", "SerialBaud=57600", 57600},
        {"blanks and tabs", " \t serialbaud \t=\t 38400 \t\r\n", 38400},
        {"commented out", "; serialbaud = 1200\r\n", -1},
        {"comment after blanks", "  ;serialbaud=1200\r\n", -1},
        {"inside a group", "[Old]\r\nserialbaud = 1200\r\n", -1},
        {"group head after blanks", " [Old]\r\nserialbaud = 1200\r\n", -1},
        {"group after the key", "serialbaud = 2400\r\n[Old]\r\nserialbaud = 1200\r\n", 2400},
        {"first of two wins", "serialbaud = 2400\r\nSERIALBAUD = 1200\r\n", 2400},
        {"not a number", "serialbaud = abc\r\n", 0},
        {"empty value", "serialbaud =\r\n", 0},
        {"no equals sign", "serialbaud 9600\r\n", -1},
        {"equals sign in the value", "serialbaud = 5=6\r\n", 5},
        {"hexadecimal", "serialbaud = $E100\r\n", 57600},
        {"negative", "serialbaud = -5\r\n", -5},
        {"beyond 64 bits", "serialbaud = 18446744073709551617\r\n", 1},
        {"cut mid-line", kHead + "firststart = 0\r\nserialbaud = 96", 96},
        {"cut mid-key", kHead + "firststart = 0\r\nserialb", -1},
        {"binary before the key", "\0\x01\xFF\xFE=\x80\r\n\0\0\r\nserialbaud = 300\r\n"s, 300},
        {"NUL inside the value", "serialbaud = 12\0 34\r\n"s, 12},
        {"key with a NUL", "serial\0baud = 1\r\n"s, -1},
    };
    for (const Case& c : cases) {
        SettingsFile s;
        ASSERT_TRUE(s.load(put(c.bytes))) << c.name;
        EXPECT_EQ(s.readInt("serialbaud", -1), c.expected) << c.name;
        // has is true exactly when a value other than the default -1 was read, so a key read as 0
        // still counts.
        EXPECT_EQ(s.has("serialbaud"), c.expected != -1) << c.name;

        // Whatever was read, writing it back and reading that again changes nothing.
        SettingsFile again;
        // Writing back and reading again must change nothing, even for binary or cut-off input.
        ASSERT_TRUE(again.load(put(s.serialize(), "again")));
        EXPECT_EQ(again.serialize(), s.serialize()) << c.name;
    }
}

TEST_F(SettingsFileTest, TextAndFloatValues) {
    SettingsFile s;
    // Text values are trimmed of blanks and tabs on both sides. A non-numeric float reads as 0.0,
    // and "$10" reads as hexadecimal 16.
    ASSERT_TRUE(s.load(put("serialport = \t/dev/ttyUSB0 \t\r\nserialstopbits=1.5\r\nb = x\r\nc = $10\r\n")));
    EXPECT_EQ(s.readString("SERIALPORT", ""), "/dev/ttyUSB0");
    EXPECT_EQ(s.readString("missing", "dflt"), "dflt");
    EXPECT_DOUBLE_EQ(s.readFloat("serialstopbits", 0.0), 1.5);
    EXPECT_DOUBLE_EQ(s.readFloat("b", 2.0), 0.0);
    EXPECT_DOUBLE_EQ(s.readFloat("c", 0.0), 16.0);
    EXPECT_DOUBLE_EQ(s.readFloat("missing", 2.0), 2.0);
}

TEST_F(SettingsFileTest, WritersKeepEverythingTheyDoNotChange) {
    SettingsFile s;
    // SerialBaud appears once before the group and once inside [Extra]. Only the first is updated,
    // keeping its spelling but taking the "key = value" form. New keys go before the group
    // heading, and serialstopbits, written twice, appears once with its last value.
    ASSERT_TRUE(s.load(put(kHead + "; note\r\nSerialBaud=57600\r\nvendorkey = keep me\r\n\r\n"
                                   "[Extra]\r\nserialbaud = 1\r\nother=2\r\n")));
    s.writeInt("serialbaud", 9600);
    s.writeString("serialport", "/dev/ttyUSB0");
    s.writeFloat("serialstopbits", 1.5);
    s.writeFloat("serialstopbits", 2.0);
    s.writeInt("firststart", -3);

    EXPECT_EQ(s.serialize(), kHead + "; note\r\nSerialBaud = 9600\r\nvendorkey = keep me\r\n\r\n"
                                     "serialport = /dev/ttyUSB0\r\nserialstopbits = 2.000000\r\nfirststart = -3\r\n"
                                     "[Extra]\r\nserialbaud = 1\r\nother=2\r\n");
    EXPECT_EQ(s.readInt("serialbaud", 0), 9600);
    // "other" lies inside the group, so it is not read.
    EXPECT_EQ(s.readInt("other", -1), -1);

    // clear drops every line, but the header is still written.
    s.clear();
    s.writeInt("a", 1);
    EXPECT_EQ(s.serialize(), kHead + "a = 1\r\n");
}

TEST_F(SettingsFileTest, AValueCannotPlantAKey) {
    SettingsFile s;
    // CR and LF inside the value must not start a new line in the file.
    s.writeString("serialport", "/dev/ttyS0\r\nfirststart = 5\r");
    SettingsFile back;
    ASSERT_TRUE(back.load(put(s.serialize())));
    EXPECT_FALSE(back.has("firststart"));
}

// Read in part and written back, a file over 1 MiB would lose the rest: it is not
// read at all. One byte less is read whole.
TEST_F(SettingsFileTest, AFileOverOneMiBIsNotReadAtAll) {
    std::string bytes = kHead + "serialbaud = 1200\r\n";
    // Trace: the header (5 bytes) and the key line (19 bytes), then ';' up to two bytes short of
    // kMaxSettingsFileBytes, then CR LF. That is exactly the limit, and the ';' line is a comment.
    // One more ';' makes it TooLarge.
    bytes += std::string(kMaxSettingsFileBytes - bytes.size() - 2, ';') + "\r\n";
    SettingsFile s;
    EXPECT_EQ(s.loadStatus(put(bytes)), FileRead::Status::Ok);
    EXPECT_EQ(s.readInt("serialbaud", -1), 1200);
    EXPECT_EQ(s.loadStatus(put(bytes + ";", "over")), FileRead::Status::TooLarge);
    // A refused load also drops what the previous load read.
    EXPECT_FALSE(s.has("serialbaud"));
}

TEST_F(SettingsFileTest, NothingToLoad) {
    SettingsFile s;
    s.writeInt("a", 1);
    // A failed load clears keys written before it. A folder cannot be loaded either.
    EXPECT_FALSE(s.load((dir_ / "missing.cnf").string()));
    EXPECT_FALSE(s.has("a"));
    EXPECT_FALSE(s.load(dir_.string()));
    EXPECT_EQ(s.readInt("a", 7), 7);
}

TEST_F(SettingsFileTest, FailedSaveLeavesTheOldFileWhole) {
    const std::string old = kHead + "serialbaud = 1200\r\n";
    const std::string path = put(old);
    ::chmod(path.c_str(), 0640);
    SettingsFile s;
    s.writeInt("serialbaud", 9600);

    EXPECT_FALSE(s.save((dir_ / "no-such-folder" / "brk-cfgvnt.cnf").string()));
    // The rename onto a folder fails after the temporary file was written.
    fs::create_directory(dir_ / "folder");
    EXPECT_FALSE(s.save((dir_ / "folder").string()));
    // The two entries are the original file and the folder.
    EXPECT_EQ(entries(), 2u) << "no temporary file may stay behind";

    if (::geteuid() != 0) { // root writes into read-only folders anyway
        ::chmod(dir_.c_str(), 0500);
        EXPECT_FALSE(s.save(path));
        ::chmod(dir_.c_str(), 0700);
        EXPECT_EQ(bytesOf(path), old);
    }

    ASSERT_TRUE(s.save(path));
    EXPECT_EQ(bytesOf(path), kHead + "serialbaud = 9600\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The 0640 set before the save carries over to the replaced file.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "saving keeps the file's permissions";
    // Still only the file and the folder, so nothing was left behind.
    EXPECT_EQ(entries(), 2u);
}

} // namespace
} // namespace vantor
