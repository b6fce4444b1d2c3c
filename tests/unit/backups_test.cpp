// Backup files: where they go, what they are called, and that none replaces another.

#include "TempDir.h"

#include "app/Backups.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace vantor;
using namespace vantor::test;

namespace {

// Builds the instant from local calendar fields. A tm_isdst of -1 lets mktime decide daylight
// saving, so the expected names hold in whatever time zone the tests run.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900, local.tm_mon = month - 1, local.tm_mday = day;
    local.tm_hour = hour, local.tm_min = minute, local.tm_sec = second;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// An empty serial becomes "noserial". Each byte that is not allowed becomes one underscore, so the
// two bytes of the UTF-8 letter in the last case give two underscores.
TEST(Backups, NameCarriesTheSerialAndTheLocalTime) {
    const std::time_t when = LocalTime(2026, 3, 7, 9, 5, 2);
    const struct {
        const char* serial;
        const char* name;
    } cases[] = {
        {"00012345", "00012345_20260307-090502.vntdev"},
        {"", "noserial_20260307-090502.vntdev"},
        {"../../etc/x", "_._.._etc_x_20260307-090502.vntdev"}, // no way out of backups/
        {"A 1\tb\xc3\xa4", "A_1_b___20260307-090502.vntdev"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupFileName(c.serial, when, ".vntdev"), c.name) << c.serial;
}

TEST(Backups, AreCreatedInTheirFolderAndNeverReplaceOneAnother) {
    TempDir work;
    const std::time_t when = LocalTime(2026, 3, 7, 9, 5, 2);
    const SaveResult first = SaveBackup(work.path(), "7", when, ".vntscr", "first");
    const SaveResult second = SaveBackup(work.path(), "7", when, ".vntscr", "second");
    // Both saves fall in the same second. The second name therefore gets "-2" before the extension
    // instead of replacing the first file.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.target, work / "backups/7_20260307-090502.vntscr");
    EXPECT_EQ(second.target, work / "backups/7_20260307-090502-2.vntscr");
    EXPECT_EQ(ReadFile(first.target), "first");
    EXPECT_EQ(ReadFile(second.target), "second");
}

TEST(Backups, AFileInThePlaceOfTheFolderIsAFailedSave) {
    TempDir work;
    WriteFile(work / "backups", "x");
    // A plain file named backups cannot become the folder. The save reports failure, and the file
    // keeps its content.
    const SaveResult saved = SaveBackup(work.path(), "7", std::time(nullptr), ".vntdev", "data");
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFile(work / "backups"), "x");
}

} // namespace
