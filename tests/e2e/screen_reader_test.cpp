// The job as a blind technician does it: the real program against the simulated device,
// worked by keys alone through the Orca screen reader, and checked by what Orca said.
// Orca runs headless (tests/support/orca-session.sh) and writes every utterance to its
// debug log. Without Orca and its session the test fails: it is part of the suite.

#include "Process.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kOrcaLogVariable = "VANTOR_ORCA_LOG";

// What Orca said, read from its debug log, heard in order: each check waits for an
// utterance after the last one a check found.
class Ear {
public:
    explicit Ear(std::string log) : log_(std::move(log)) {}

    std::vector<std::string> said() const {
        static const std::regex speech(R"(SPEECH OUTPUT: '([\s\S]*?)'\s*[\{\[])");
        const std::string text = ReadFile(log_);
        std::vector<std::string> all;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), speech); it != std::sregex_iterator(); ++it)
            all.push_back((*it)[1].str());
        return all;
    }

    // An utterance that holds `text`.
    ::testing::AssertionResult hears(const std::string& text, std::chrono::milliseconds limit = 15s) {
        return find([&text](const std::string& s) { return s.find(text) != std::string::npos; }, text, limit);
    }
    // An utterance that is `text` alone (apart from the full stop Orca ends it with).
    ::testing::AssertionResult hearsExactly(const std::string& text, std::chrono::milliseconds limit = 15s) {
        return find(
            [&text](std::string s) {
                while (!s.empty() && (s.back() == '.' || s.back() == ' '))
                    s.pop_back();
                return s == text;
            },
            "exactly \"" + text + "\"", limit);
    }

private:
    template <class Match>
    ::testing::AssertionResult find(Match match, const std::string& what, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        std::vector<std::string> all;
        do {
            all = said();
            for (std::size_t i = next_; i < all.size(); ++i) {
                if (match(all[i])) {
                    next_ = i + 1;
                    return ::testing::AssertionSuccess();
                }
            }
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < until);
        std::string since;
        for (std::size_t i = next_; i < all.size(); ++i)
            since += "\n  '" + all[i] + "'";
        return ::testing::AssertionFailure() << "Orca did not say " << what << "; it said:" << since;
    }

    std::string log_;
    std::size_t next_ = 0;
};

// Keys as the keyboard types them, through the X server.
void Keys(std::initializer_list<const char*> keys) {
    std::vector<std::string> argv{"/usr/bin/xdotool", "key", "--delay", "60"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    Process xdotool(argv, "/");
    ASSERT_TRUE(xdotool.started());
    ASSERT_TRUE(xdotool.wait(10s));
}

// The title of the window that has the keyboard now.
std::string ActiveWindowTitle() {
    FILE* pipe = ::popen("/usr/bin/xdotool getactivewindow getwindowname 2>/dev/null", "r");
    if (!pipe)
        return {};
    std::string title;
    char buffer[256];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        title.append(buffer, n);
    ::pclose(pipe);
    while (!title.empty() && (title.back() == '\n' || title.back() == '\r'))
        title.pop_back();
    return title;
}

// A transfer's progress window is gone and the main window has the keys again: keys
// typed before would go to the closing window.
::testing::AssertionResult BackInTheMainWindow() {
    if (WaitFor([] { return ActiveWindowTitle() == "Brekka Config Vantor"; }, 15s))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the active window is \"" << ActiveWindowTitle() << "\"";
}

TEST(ScreenReaderJob, ConnectReadHearEveryValueChangeAnAddressAndWriteIt) {
    const char* log = std::getenv(kOrcaLogVariable);
    if (!log || !std::getenv("VANTOR_ORCA_SESSION"))
        GTEST_SKIP() << "runs in the screen reader's session that ScreenReader.JobThroughOrca starts";
    Ear orca(log);
    TempDir dir;
    const std::string link = dir.file("ttyVNT0");
    Process sim({VANTOR_SIM_PATH, "--link", link}, dir.path());
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(link); }, 10s));
    WriteFile(dir.file("brk-cfgvnt.cnf"), "\xEF\xBB\xBF\r\nfirststart = 0\r\nserialport = \r\nserialbaud = 115200\r\n");
    Process program({VANTOR_CONFIG_PATH}, dir.path(), {"VANTOR_SCAN_PREFIXES=" + dir.file("ttyVNT")});
    ASSERT_TRUE(program.started());

    // Connected: the window, and the status line as it changes (the one may come
    // before the other).
    EXPECT_TRUE(Ear(log).hears("Brekka Config Vantor frame", 30s));
    ASSERT_TRUE(orca.hears("notification Device in servicemode!", 30s));

    // A read: the question box read whole, the progress, and that it worked.
    Keys({"F5"});
    ASSERT_TRUE(orca.hears("Really read config from device? This overwrite the current configure!"));
    ASSERT_TRUE(orca.hears("Yes push button"));
    Keys({"Return"});
    // The progress window's message is told once that window has the keys, the status
    // once the main window has them back: after each window's name, which a reader
    // says first and which would cut short what it was saying. The bar's percent comes
    // as it changes, before or after the message.
    EXPECT_TRUE(orca.hears("Brekka Config Vantor Progress"));
    EXPECT_TRUE(orca.hears("notification Read from device..."));
    EXPECT_TRUE(orca.hears("Brekka Config Vantor frame"));
    ASSERT_TRUE(orca.hears("notification Refresh...finsh!"));
    EXPECT_TRUE(Ear(log).hears("percent"));
    ASSERT_TRUE(BackInTheMainWindow());

    // A menu is heard by its title as it opens, then its first item; Right goes on to
    // the next menu, heard the same way. Escape twice leaves the menus.
    Keys({"alt+d"});
    EXPECT_TRUE(orca.hears("notification Datei menu"));
    ASSERT_TRUE(orca.hears("Save current configuration"));
    Keys({"Right"});
    EXPECT_TRUE(orca.hears("notification Device menu"));
    ASSERT_TRUE(orca.hears("Refresh data (F5)"));
    Keys({"Escape", "Escape"});
    ASSERT_TRUE(orca.hears("Main page tab list"));

    // Every part of the device's address heard whole: 192.168.1.50.
    Keys({"Tab"});
    ASSERT_TRUE(orca.hears("Vantor IP, part 1 text"));
    EXPECT_TRUE(orca.hearsExactly("192 selected"));
    // End, then Right past the end, moves on to the next part.
    Keys({"End", "Right"});
    ASSERT_TRUE(orca.hears("Vantor IP, part 2 text"));
    EXPECT_TRUE(orca.hearsExactly("168"));
    Keys({"End", "Right"});
    ASSERT_TRUE(orca.hears("Vantor IP, part 3 text"));
    EXPECT_TRUE(orca.hearsExactly("1"));
    Keys({"End", "Right"});
    ASSERT_TRUE(orca.hears("Vantor IP, part 4 text"));
    EXPECT_TRUE(orca.hearsExactly("50"));

    // The address changed to 192.168.1.77 and written; the write is heard to work.
    Keys({"End", "BackSpace", "BackSpace", "7", "7"});
    Keys({"Tab"});
    ASSERT_TRUE(orca.hears("Vantor Netmask, part 1 text"));
    EXPECT_TRUE(orca.hearsExactly("255 selected"));
    Keys({"Tab"});
    ASSERT_TRUE(orca.hears("AMP IP, part 1 text"));
    Keys({"Tab"});
    ASSERT_TRUE(orca.hears("AMP default port check box"));
    Keys({"Tab"});
    ASSERT_TRUE(orca.hears("Reload Config push button"));
    Keys({"Tab"});
    ASSERT_TRUE(orca.hears("PROGRAMMED Config push button"));
    Keys({"Return"});
    ASSERT_TRUE(orca.hears("Really programmed config to device?"));
    ASSERT_TRUE(orca.hears("Yes push button"));
    Keys({"Return"});
    EXPECT_TRUE(orca.hears("notification Save to device..."));
    ASSERT_TRUE(orca.hears("notification Save Config to Device...finsh!", 30s));
    ASSERT_TRUE(BackInTheMainWindow());

    // Back to the address: the new last part is heard whole.
    Keys({"shift+Tab"});
    ASSERT_TRUE(orca.hears("Reload Config push button"));
    Keys({"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab"});
    ASSERT_TRUE(orca.hears("Vantor IP, part 1 text"));
    Keys({"End", "Right", "End", "Right", "End", "Right"});
    ASSERT_TRUE(orca.hears("Vantor IP, part 4 text"));
    EXPECT_TRUE(orca.hearsExactly("77"));

    // Another tab by Ctrl+Tab: its name, then the list with its entry, and the entry
    // the arrow keys choose.
    Keys({"ctrl+Tab"});
    EXPECT_TRUE(orca.hears("Operating page tab"));
    ASSERT_TRUE(orca.hears("Loading Handling combo box"));
    EXPECT_TRUE(orca.hears("(0x0F) - Mute_All_Channels -> Load_Preset -> Unmute_All_Channels"));
    Keys({"Down"});
    EXPECT_TRUE(orca.hears("(0x"));
    Keys({"Up"});
    EXPECT_TRUE(orca.hears("(0x0F)"));

    // A script of one step, made in the step editor and written to the device.
    Keys({"Tab"});
    ASSERT_TRUE(orca.hears("Scripting actived check box not checked"));
    Keys({"space"});
    ASSERT_TRUE(orca.hears("checked"));
    // The list of a script without a step is empty, not a list of one (blank) item.
    Keys({"Tab"});
    ASSERT_TRUE(orca.hears("Steps"));
    EXPECT_TRUE(orca.hearsExactly("list"));
    EXPECT_TRUE(orca.hearsExactly("empty"));
    Keys({"Tab"});
    ASSERT_TRUE(orca.hears("Add Step push button"));
    Keys({"Return"});
    ASSERT_TRUE(orca.hears("Action"));
    Keys({"Down", "Down"});
    EXPECT_TRUE(orca.hears("Mute AMP"));
    Keys({"Tab"});
    ASSERT_TRUE(orca.hears("@all check box checked"));
    Keys({"Tab"});
    ASSERT_TRUE(orca.hears("Add a new Step to Script push button"));
    Keys({"Return"});
    ASSERT_TRUE(orca.hears("Add Step push button"));
    Keys({"shift+Tab"});
    ASSERT_TRUE(orca.hears("Steps"));
    EXPECT_TRUE(orca.hears("List with 1 item"));
    // To the script number, heard with its entry, and on to "Write Script".
    Keys({"Tab", "Tab", "Tab", "Tab", "Tab"});
    ASSERT_TRUE(orca.hears("combo box"));
    EXPECT_TRUE(orca.hearsExactly("1"));
    Keys({"Tab", "Tab"});
    ASSERT_TRUE(orca.hears("Write Script push button"));
    Keys({"Return"});
    ASSERT_TRUE(orca.hears("alert"));
    ASSERT_TRUE(orca.hears("push button"));
    Keys({"Return"});
    EXPECT_TRUE(orca.hears("notification Write Script to device..."));
    ASSERT_TRUE(orca.hears("notification Write Script...finsh!", 30s));
    ASSERT_TRUE(BackInTheMainWindow());

    // On from the list to the next tab, and the About window from its menu: Enter
    // runs "About", whatever button has the focus behind the menu.
    Keys({"ctrl+Tab"});
    EXPECT_TRUE(orca.hears("Connection page tab"));
    ASSERT_TRUE(orca.hears("Disconnect push button"));
    Keys({"alt+question", "Return"});
    EXPECT_TRUE(orca.hears("Close push button"));

    // Ended as a desktop ends it, the About window still open.
    program.signal(SIGTERM);
    EXPECT_TRUE(program.wait(10s));
}

// Starts Orca headless and runs the job above in its session.
TEST(ScreenReader, JobThroughOrca) {
    if (std::getenv("VANTOR_ORCA_SESSION"))
        GTEST_SKIP() << "already inside the session";
    for (const char* tool : {"/usr/bin/orca", "/usr/bin/xvfb-run", "/usr/bin/dbus-run-session", "/usr/bin/openbox",
                             "/usr/bin/xdotool", "/usr/libexec/at-spi-bus-launcher"})
        ASSERT_TRUE(std::filesystem::exists(tool))
            << tool << " is missing: install the packages of tools/packages-test.txt";
    // Orca drops what it is told once its queue runs long (a window's activation can
    // flush a notification that came just before it), so a job it did not hear whole
    // runs once more in a new session; what it must hear stays the same.
    std::string output;
    int status = -1;
    int attempt = 0;
    for (; attempt < 2 && status != 0; ++attempt) {
        TempDir dir;
        const std::string log = dir.file("orca.log");
        const std::string command = std::string(kOrcaLogVariable) + "=" + log + " " + VANTOR_SOURCE_DIR +
                                    "/tests/support/orca-session.sh " + log + " " +
                                    std::filesystem::read_symlink("/proc/self/exe").string() +
                                    " --gtest_filter=ScreenReaderJob.* 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        output.clear();
        char buffer[4096];
        while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        status = ::pclose(pipe);
        if (status != 0)
            std::fprintf(stderr, "attempt %d through Orca failed:\n%s\n", attempt + 1, output.c_str());
    }
    // A pass that needed the second session is a pass, and says so in the test's log
    // (ctest keeps it in Testing/Temporary/LastTest.log) and its XML report.
    RecordProperty("orca_attempts", attempt);
    if (status == 0 && attempt > 1)
        std::fprintf(stderr, "ORCA RETRY: the job passed through Orca only on attempt %d\n", attempt);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

} // namespace
