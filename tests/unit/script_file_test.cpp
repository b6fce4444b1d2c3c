/*
 * Tests the script file format and its file functions. SerializeScript turns rows into bytes with
 * CR LF ends, ParseScript splits bytes back into rows, LoadScriptFile reads a file within a byte
 * limit and a line limit, and SaveScriptFile writes to the name exactly as given. Rows hold UTF-8
 * in memory and single bytes in the file. Blank rows are dropped on save but kept on load. A save
 * that fails must keep the old file and leave no temporary file.
 */
#include "script/ScriptFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace vantor {
namespace {

using namespace std::string_literals;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Rows = std::vector<std::string>;

// Only non-empty rows are written, each ending in CR LF. A two-byte UTF-8 sequence becomes one
// byte, and a character with no single-byte form is written as '?'.
TEST(ScriptFile, SavesEveryNonEmptyRowAsLatin1WithCrLf) {
    struct Case {
        Rows rows;
        std::string bytes;
    };
    const Case cases[] = {
        {{}, ""},
        {{""}, ""}, // a fresh steps list saves as an empty file
        {{"", ""}, ""},
        {{"255.255.255.255#mute#all"}, "255.255.255.255#mute#all\r\n"},
        {{"a", "", "b", ""}, "a\r\nb\r\n"},
        {{"Schlie\xC3\x9F"
          "en"},
         "Schlie\xDF"
         "en\r\n"},
        {{"\xE2\x82\xAC#x"}, "?#x\r\n"}, // no 8-bit form
    };
    // On failure, the rows are printed, since the cases carry no names.
    for (const Case& c : cases)
        EXPECT_EQ(SerializeScript(c.rows), c.bytes) << ::testing::PrintToString(c.rows);
}

// A line ends at CR LF, a lone LF or a lone CR. A last line without an end is still a row. Trace
// "a\r\r\nb": the CR ends "a", the CR LF ends an empty line, and "b" follows, giving three rows.
// Blanks and NUL bytes are kept; the s suffix keeps NULs inside the literals.
TEST(ScriptFile, ReadsEveryLineAtAnyLineEnd) {
    struct Case {
        std::string bytes;
        Rows rows;
    };
    const Case cases[] = {
        {"", {}},
        {"\r\n", {""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\r", {"a", ""}},
        {"\n\n", {"", ""}},
        {"  x#y  \r\n", {"  x#y  "}},
        {"Schlie\xDF"
         "en\r\n",
         {"Schlie\xC3\x9F"
          "en"}},
        {"a\0b\r\n\0"s, {"a\0b"s, "\0"s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseScript(c.bytes), c.rows) << ::testing::PrintToString(c.bytes);
}

// Holds the 254 byte values other than CR and LF. Loading widens them and saving narrows them
// back, so a single line must come out byte for byte the same.
TEST(ScriptFile, EveryByteButTheLineEndsSurvivesLoadAndSave) {
    std::string line;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            line += static_cast<char>(b);
    const Rows rows = ParseScript(line + "\r\n");
    // One row means that no byte, NUL included, split the line.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(SerializeScript(rows), line + "\r\n");
}

TEST(ScriptFile, LoadKeepsTheFileWithinItsBounds) {
    const std::string twelve = [] {
        std::string s;
        for (int i = 1; i <= 12; ++i)
            s += "10.0.0." + std::to_string(i) + "#remote#on\r\n";
        return s;
    }();
    struct Case {
        const char* name;
        std::string bytes;
        ScriptLoad::Status status;
        std::size_t rows;
    };
    // Exactly kScriptFileMaxBytes bytes loads, and one more is TooLarge. kScriptFileMaxLines LF
    // bytes give that many empty rows, while the trailing "x" makes one line more and so
    // TooManyLines. A refused load carries no rows. Content is not validated, so junk loads as
    // three rows.
    const Case cases[] = {
        {"empty", "", ScriptLoad::Status::Ok, 0},
        {"more than ten steps", twelve, ScriptLoad::Status::Ok, 12},
        {"blank lines and junk", "junk\r\n\r\n#\r\n", ScriptLoad::Status::Ok, 3},
        {"largest", std::string(kScriptFileMaxBytes, 'x'), ScriptLoad::Status::Ok, 1},
        {"one byte too large", std::string(kScriptFileMaxBytes + 1, 'x'), ScriptLoad::Status::TooLarge, 0},
        {"most lines", std::string(kScriptFileMaxLines, '\n'), ScriptLoad::Status::Ok, kScriptFileMaxLines},
        {"one line too many", std::string(kScriptFileMaxLines, '\n') + "x", ScriptLoad::Status::TooManyLines, 0},
        {"a binary file", std::string(kScriptFileMaxBytes, '\0') + "\n", ScriptLoad::Status::TooLarge, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir / "s.vntscr";
        WriteFile(path, c.bytes);
        const ScriptLoad load = LoadScriptFile(path);
        EXPECT_EQ(load.status, c.status) << c.name;
        EXPECT_EQ(load.rows.size(), c.rows) << c.name;
    }
}

TEST(ScriptFile, LoadOfNoFileOrAFolderCannotOpen) {
    TempDir dir;
    // Both a missing file and a folder report CannotOpen.
    EXPECT_EQ(LoadScriptFile(dir / "missing.vntscr").status, ScriptLoad::Status::CannotOpen);
    EXPECT_EQ(LoadScriptFile(dir.path()).status, ScriptLoad::Status::CannotOpen);
}

TEST(ScriptFile, SaveUsesTheNameAsGivenAndLoadGivesTheRowsBack) {
    TempDir dir;
    const Rows rows = {"255.255.255.255#mute#all", "", "192.168.1.20#presetload#12", "x\xC3\xA4"};
    // The blank row is dropped on save, so load returns three rows. The UTF-8 row comes back
    // unchanged.
    ASSERT_TRUE(SaveScriptFile(dir / "hall_b", rows));
    EXPECT_EQ(dir.files(), Rows{"hall_b"}) << "no extension added, no temporary file left";
    const ScriptLoad load = LoadScriptFile(dir / "hall_b");
    ASSERT_EQ(load.status, ScriptLoad::Status::Ok);
    EXPECT_EQ(load.rows, (Rows{"255.255.255.255#mute#all", "192.168.1.20#presetload#12", "x\xC3\xA4"}));
}

// {""} is what a fresh list holds. Saving it must leave a regular file of zero bytes, not delete
// it.
TEST(ScriptFile, SavingAnEmptyListReplacesTheFileWithZeroBytes) {
    TempDir dir;
    const std::string path = dir / "s.vntscr";
    WriteFile(path, "old#mute#all\r\n");
    ASSERT_TRUE(SaveScriptFile(path, {""}));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(ReadFile(path), "");
}

// A folder as the target and a missing parent folder both fail. Afterwards only "folder" is
// listed, so no temporary file remains.
TEST(ScriptFile, FailedSaveSaysSoAndLeavesNothingBehind) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(SaveScriptFile(dir / "folder", {"a#b#c"}));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    EXPECT_FALSE(SaveScriptFile(dir / "no-such-folder/s.vntscr", {"a#b#c"}));
    EXPECT_EQ(dir.files(), Rows{"folder"});
}

TEST(ScriptFile, SaveThatCannotBeWrittenWholeKeepsTheOldFile) {
    // Root writes through any permission, so the write is cut short by a file-size
    // limit instead: the new bytes cannot all be written, as on a full disk.
    TempDir dir;
    const std::string path = dir / "s.vntscr";
    const std::string old = "192.168.1.20#remote#on\r\n";
    WriteFile(path, old);

    // Keeps the original limit for restoring. SIGXFSZ is ignored because exceeding RLIMIT_FSIZE
    // would otherwise end the process; ignored, the write just fails.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 16 bytes is less than the first new row alone (24 bytes plus CR LF), so the new content
    // cannot be written whole.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved_ok = SaveScriptFile(path, {"255.255.255.255#mute#all", "192.168.1.20#presetload#12"});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(dir.files(), Rows{"s.vntscr"});
}

} // namespace
} // namespace vantor
