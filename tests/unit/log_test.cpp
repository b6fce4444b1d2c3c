/*
 * Tests the program log through a TestApp that writes into a temporary folder and uses dialogs
 * that record each message box. Entries go in through LogInfo, ReportError and the log's deferred
 * calls. A file is made only when an entry is actually written, which here needs the logging flag
 * or the Full service level. Each file starts with a header and holds CRLF lines made of an
 * INFO_Msg# or ERROR_Msg# tag, a time and the text. close finishes the file, and nothing is
 * written to it afterwards.
 */
#include "FakeViews.h"
#include "TempDir.h"

#include "TestApp.h"
#include "app/DeviceCommands.h"
#include "app/DisplayRules.h"
#include "app/Session.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

using namespace vantor;
using namespace vantor::test;

namespace {

struct LogTest : ::testing::Test {
    TempDir dir;
    RecordingDialogs dialogs;
    std::unique_ptr<TestApp> core = std::make_unique<TestApp>(dialogs, dir.path());

    // The result is empty unless exactly one log file exists, so an extra file fails the
    // comparison.
    std::string logText() {
        auto names = dir.files("CFGVN_LOG_");
        return names.size() == 1 ? ReadFile(dir.file(names[0])) : "";
    }
};

TEST_F(LogTest, NothingIsWrittenUnlessLoggingIsOnOrServiceLevelTwo) {
    LogInfo(core->ctx, "hello");
    // The error still reaches the user as a message box with the error icon, even though nothing
    // is logged.
    ReportError(core->ctx, "boom");
    EXPECT_TRUE(dir.files().empty());
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"boom"});
    EXPECT_EQ(dialogs.messages[0].icon, Icon::Error);

    // The Extended level alone does not start a log file.
    core->state.serviceLevel = ServiceLevel::Extended;
    LogInfo(core->ctx, "hello");
    EXPECT_TRUE(dir.files().empty());
}

TEST_F(LogTest, FileHasHeaderAndEntriesWithCrLf) {
    ProgramSettings s;
    s.serial.port = "/dev/ttyACM0";
    // A fractional stop bit count must appear as 1.5 in the header.
    s.serial.stopBits = 1.5f;
    core->settings.set(s);
    core->state.logging = true;
    LogInfo(core->ctx, "INPUT#MY IP: 1.2.3.4");
    // With only the logging flag on, ReportError writes nothing. Once the level is Full, the next
    // error is written as an ERROR_Msg entry.
    ReportError(core->ctx, "not logged at level 0");
    core->state.serviceLevel = ServiceLevel::Full;
    ReportError(core->ctx, "Device said ERROR!");
    // Closing writes out anything still held before the file is read.
    core->log.close();

    auto names = dir.files("CFGVN_LOG_");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(CFGVN_LOG_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.txt)"))) << names[0];

    std::string text = logText();
    // The header is framed by two rules of 54 hash signs and followed by an empty line. Baud 9600,
    // Parity 0, Databits 8 and Handshake 0 are what a default ProgramSettings gives.
    std::string rule(54, '#');
    std::regex expected(rule +
                        "\r\n"
                        "# Brekka Config Vantor Version B0\\.9\r\n"
                        "# Port:/dev/ttyACM0 Baud: 9600 Parity: 0 Databits: 8 Stopbits: 1\\.5 Handshake: 0\r\n"
                        "# https://\\S+\r\n" +
                        rule +
                        "\r\n"
                        "\r\n"
                        "INFO_Msg#\\d\\d:\\d\\d:\\d\\d: INPUT#MY IP: 1\\.2\\.3\\.4\r\n"
                        "ERROR_Msg#\\d\\d:\\d\\d:\\d\\d: Device said ERROR!\r\n");
    // regex_match must cover the whole text, so any extra line fails the test.
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

// Received lines' entries may wait for the end of a burst, but never change their
// order with entries written at once, and never outlast a message box or the close.
TEST(LogDeferred, EntriesKeepTheirPlaceAndAreWrittenBeforeAnythingWaits) {
    // peek runs before the message is recorded, so a test can read the log at the moment the box
    // would appear.
    struct PeekingDialogs : RecordingDialogs {
        std::function<void()> peek;
        void message(const std::string& text, Icon icon) override {
            if (peek)
                peek();
            RecordingDialogs::message(text, icon);
        }
    };
    TempDir dir;
    PeekingDialogs dialogs;
    TestApp core(dialogs, dir.path());
    core.state.serviceLevel = ServiceLevel::Full;
    const auto entries = [&] {
        const auto names = dir.files("CFGVN_LOG_");
        const std::string text = names.size() == 1 ? ReadFile(dir.file(names[0])) : "";
        std::vector<std::string> texts;
        // Each entry's text starts 14 characters after the start of Msg#: four for Msg# and ten
        // for the time with its colon and space. It runs up to the carriage return.
        for (std::size_t at = 0; (at = text.find("Msg#", at)) != std::string::npos; at += 4)
            texts.push_back(text.substr(at + 14, text.find('\r', at) - at - 14)); // after "Msg#hh:mm:ss: "
        return texts;
    };
    core.log.LogInfoDeferred("INPUT#A");
    core.log.LogInfoDeferred("INPUT#B");
    // An entry written at once first pushes out the held entries, so A and B stay ahead of C.
    LogInfo(core.ctx, "OUTPUT#C");
    EXPECT_EQ(entries(), (std::vector<std::string>{"INPUT#A", "INPUT#B", "OUTPUT#C"}));

    core.log.LogInfoDeferred("INPUT#D");
    // flush writes a held entry without waiting for the end of a burst.
    core.log.flush();
    EXPECT_EQ(entries().back(), "INPUT#D");

    core.log.LogInfoDeferred("INPUT#E");
    // By the time the error box appears, E must already be in the file.
    dialogs.peek = [&] { EXPECT_EQ(entries().back(), "INPUT#E"); };
    ReportError(core.ctx, "boom");
    dialogs.peek = nullptr;

    core.log.LogInfoDeferred("INPUT#F");
    core.log.close();
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"INPUT#A", "INPUT#B", "OUTPUT#C", "INPUT#D", "INPUT#E", "boom", "INPUT#F"}));
}

TEST_F(LogTest, StopBitsInTheHeaderTakeTheShortestForm) {
    // Whole counts must appear as 1 and 2, not 1.0. Each count gets its own folder so that its log
    // is the only file there, and at(0) throws if there is none.
    for (float bits : {1.0f, 2.0f}) {
        TempDir other;
        TestApp c(dialogs, other.path());
        ProgramSettings s;
        s.serial.stopBits = bits;
        c.settings.set(s);
        c.state.logging = true;
        LogInfo(c.ctx, "x");
        c.log.close();
        std::string text = ReadFile(other.file(other.files("CFGVN_LOG_").at(0)));
        EXPECT_NE(text.find(" Stopbits: " + std::to_string(static_cast<int>(bits)) + " Handshake"), std::string::npos)
            << text;
    }
}

TEST_F(LogTest, MissingFolderReportsOncePerEntryAndNeverLoops) {
    TestApp c(dialogs, dir.file("no/such/folder"));
    c.state.serviceLevel = ServiceLevel::Full;
    LogInfo(c.ctx, "one");
    ReportError(c.ctx, "two");
    // LogInfo gives one failure message. ReportError shows its own text first and then one failure
    // message for its entry, and no more follow.
    EXPECT_EQ(dialogs.messageTexts(),
              (std::vector<std::string>{"FAIL, can't created logfile.", "two", "FAIL, can't created logfile."}));
}

TEST_F(LogTest, EntriesFromManyThreadsStayWholeLines) {
    core->state.logging = true;
    std::vector<std::thread> threads;
    // Four threads of 500 lines each give the 2000 entries counted below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 500; ++i)
                LogInfo(core->ctx, "OUTPUT#thread" + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& th : threads)
        th.join();
    core->log.close();
    std::string text = logText();
    std::regex entry("INFO_Msg#\\d\\d:\\d\\d:\\d\\d: OUTPUT#thread\\d line \\d+\r");
    std::istringstream in(text);
    std::string line;
    int entries = 0;
    for (int i = 0; std::getline(in, line); ++i) {
        // The first six lines are the header: two rules, three text lines and the blank line.
        if (i < 6)
            continue;
        // getline stops at the LF, so each line keeps its CR, which is why the pattern ends with
        // one.
        EXPECT_TRUE(std::regex_match(line, entry)) << line;
        ++entries;
    }
    EXPECT_EQ(entries, 2000);
}

} // namespace

namespace {

TEST(LogFiles, RunsInTheSameSecondKeepTheirOwnLogAndNothingFollowsTheClose) {
    TempDir dir;
    RecordingDialogs dialogs;
    // Names carry the second; three files in a row can straddle one, so retry a little.
    for (int attempt = 0; attempt < 5; ++attempt) {
        for (auto& name : dir.files("CFGVN_LOG_"))
            std::filesystem::remove(dir.file(name));
        // Two apps on one folder within the same second must not share a file; the second one gets
        // _2 before .txt.
        TestApp a(dialogs, dir.path()), b(dialogs, dir.path());
        a.state.logging = b.state.logging = true;
        LogInfo(a.ctx, "first run");
        LogInfo(b.ctx, "second run");
        const auto names = dir.files("CFGVN_LOG_");
        ASSERT_EQ(names.size(), 2u);
        // Dropping the four characters .txt from a's path and adding _2.txt must give b's path. If
        // it does not, the names fell in different seconds and the round is retried.
        if (a.log.path().substr(0, a.log.path().size() - 4) + "_2.txt" != b.log.path())
            continue; // the clock turned between the two
        EXPECT_NE(ReadFile(a.log.path()).find("first run"), std::string::npos);
        EXPECT_NE(ReadFile(b.log.path()).find("second run"), std::string::npos);
        a.log.close();
        // A write after close on a makes no new file and does not reach a's file.
        LogInfo(a.ctx, "late worker");
        EXPECT_EQ(dir.files("CFGVN_LOG_").size(), 2u) << "a closed log makes no new file";
        EXPECT_EQ(ReadFile(a.log.path()).find("late worker"), std::string::npos);
        return;
    }
    FAIL() << "never two runs within one second";
}

} // namespace
