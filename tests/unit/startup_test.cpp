/*
 * Drives RunProgram against a temporary folder that holds the settings file, the logo path and the
 * log. A fake window layer counts the first-start window, the main window and the main loop. Each
 * test seeds or checks the settings file by its exact bytes, then reads back the program's
 * settings, its state and the message dialogs the run recorded. The fixture empties the port scan
 * list through an environment variable, so no real serial port takes part and the direct connect
 * finds nothing.
 */
#include "FakeViews.h"
#include "TempDir.h"

#include "TestApp.h"
#include "app/DeviceCommands.h"
#include "app/DisplayRules.h"
#include "app/Session.h"
#include "app/SettingsFile.h"
#include "app/Startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace vantor;
using namespace vantor::test;

namespace {

// Stands in for the windows. It counts each call, keeps the logo path it was given, answers the
// first-start question as set, and returns a null main view when openFails is set.
class FakeStartupUi : public StartupUi {
public:
    FirstStartAnswer runFirstStart(const std::string& path) override {
        ++firstStarts;
        logoPath = path;
        return firstStartAnswer;
    }
    MainView* openMainWindow() override {
        ++mainWindows;
        return openFails ? nullptr : &view;
    }
    void bindShortcuts() override {}
    void runMainLoop() override { ++loops; }
    void closeMainWindow() override {}

    RecordingMainView view;
    FirstStartAnswer firstStartAnswer = FirstStartAnswer::Start;
    bool openFails = false;
    int firstStarts = 0, mainWindows = 0, loops = 0;
    std::string logoPath;
};

// The UTF-8 byte order mark that starts the written settings file.
const std::string kBom = "\xEF\xBB\xBF";

// Each test gets its own temporary folder; the TestApp is handed that folder, and run passes it
// again as the program folder.
struct StartupTest : ::testing::Test {
    TempDir dir;
    RecordingDialogs dialogs;
    TestApp core{dialogs, dir.path()};
    FakeStartupUi ui;

    void SetUp() override { setenv("VANTOR_SCAN_PREFIXES", "", 1); } // scan nothing
    // The variable is removed after each test, so the empty scan list does not reach other tests.
    void TearDown() override { unsetenv("VANTOR_SCAN_PREFIXES"); }

    int run(std::vector<std::string> args = {}) { return RunProgram(core.ctx, ui, args, dir.path()); }
    std::string settingsBytes() { return ReadFile(dir.file("brk-cfgvnt.cnf")); }
};

TEST_F(StartupTest, FirstStartWritesTheDefaultSettingsFileByteForByte) {
    // The default file is the byte order mark, an empty line, then one key = value line per
    // setting, each ending in CR LF. firststart is already 0 after the first start, and the stop
    // bits are written with six decimals.
    run();
    EXPECT_EQ(settingsBytes(), kBom + "\r\n"
                                      "firststart = 0\r\n"
                                      "serialport = \r\n"
                                      "serialbaud = 9600\r\n"
                                      "serialparity = 0\r\n"
                                      "serialdatabits = 8\r\n"
                                      "serialstopbits = 1.000000\r\n"
                                      "serialhandshake = 0\r\n"
                                      "directconnect = 1\r\n"
                                      "directrefresh = 0\r\n"
                                      "likefwupd = 0\r\n");
    EXPECT_EQ(ui.firstStarts, 1);
    EXPECT_EQ(ui.logoPath, dir.file("prog_logo3.png")) << "the window reads the logo beside the settings";
    EXPECT_EQ(ui.mainWindows, 1);
    EXPECT_EQ(ui.loops, 1);
    // No port found, so the direct connect has nothing to open.
    EXPECT_EQ(dialogs.messageTexts(),
              (std::vector<std::string>{"Can't found a serial port! Get USB cable in?",
                                        "Can't open usb serial port\nNo serial port was found. Is the USB cable in?"}));
}

TEST_F(StartupTest, ClosingTheFirstStartWindowEndsBeforeTheMainWindow) {
    // Closing the question ends the run before the main window, yet the file is already written
    // with firststart = 0.
    ui.firstStartAnswer = FirstStartAnswer::Closed;
    run();
    EXPECT_EQ(ui.firstStarts, 1);
    EXPECT_EQ(ui.mainWindows, 0);
    EXPECT_NE(settingsBytes().find("firststart = 0"), std::string::npos) << "the next start skips the question";
}

TEST_F(StartupTest, SettingsAreReadByTheFileRules) {
    // Keys match regardless of case, and leading blanks and spaces around = are ignored. A line
    // starting with ; is skipped, and lines after a [section] header are not applied, so parity
    // and data bits keep their defaults of 0 and 8.
    WriteFile(dir.file("brk-cfgvnt.cnf"), "firststart=0\n\t SerialBaud=57600\n; serialparity = 3\n"
                                          "directconnect = 0\nserialstopbits = 2.000000\nlikefwupd = 1\n"
                                          "[other]\nserialdatabits = 7\n");
    run();
    ProgramSettings s = core.settings.get();
    EXPECT_EQ(ui.firstStarts, 0);
    EXPECT_EQ(s.serial.baud, 57600);
    EXPECT_EQ(s.serial.parity, 0);
    EXPECT_EQ(s.serial.dataBits, 8);
    EXPECT_FLOAT_EQ(s.serial.stopBits, 2.0f);
    EXPECT_EQ(s.directconnect, 0);
    EXPECT_EQ(s.likefwupd, 1);
}

TEST_F(StartupTest, LikeFwUpdCountsOnlyAfterTheFirstStart) {
    // With firststart = 1 a likefwupd of 1 is not kept: both the settings and the rewritten file
    // hold 0.
    WriteFile(dir.file("brk-cfgvnt.cnf"), "firststart = 1\r\nlikefwupd = 1\r\n");
    run();
    EXPECT_EQ(core.settings.get().likefwupd, 0);
    EXPECT_NE(settingsBytes().find("likefwupd = 0"), std::string::npos);
}

TEST_F(StartupTest, OddFirstStartValueEndsWithoutWindowsOrRewrite) {
    const std::string original = "firststart = 5\r\nunknown = kept\r\n";
    WriteFile(dir.file("brk-cfgvnt.cnf"), original);
    // Only 0 and 1 are accepted. Any other value writes exactly one line to stderr, opens no
    // window and leaves the file as it was, byte for byte.
    testing::internal::CaptureStderr();
    run();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ui.firstStarts, 0);
    EXPECT_EQ(ui.mainWindows, 0);
    EXPECT_EQ(settingsBytes(), original);
    EXPECT_NE(said.find("firststart = 5 (0 or 1 expected)"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line";
}

TEST_F(StartupTest, NoConfigResetsTheFileAndAsksAgain) {
    WriteFile(dir.file("brk-cfgvnt.cnf"), "firststart = 0\r\nserialbaud = 1200\r\n");
    // -noconfig takes effect here as the second argument. It replaces the old baud of 1200 with
    // the default 9600 and shows the question again.
    run({"-x", "-noconfig"});
    EXPECT_EQ(ui.firstStarts, 1);
    EXPECT_NE(settingsBytes().find("serialbaud = 9600"), std::string::npos);
}

TEST_F(StartupTest, CommandLineOptionsMatchExactlyAndByPosition) {
    struct Case {
        std::vector<std::string> args;
        int serviceLevel;
        int64_t logging;
    };
    // The first argument selects -saveinfos, -service or -dfydfrp8032, matched case-sensitively.
    // -log counts only as the second argument, and a service word there does nothing.
    const Case cases[] = {
        {{"-saveinfos"}, 0, 1}, {{"-service"}, 1, 0},  {{"-dfydfrp8032"}, 2, 0},      {{"-SERVICE"}, 0, 0},
        {{"-log"}, 0, 0},       {{"x", "-log"}, 0, 1}, {{"x", "-dfydfrp8032"}, 0, 0}, {{"-service", "-log"}, 1, 1},
    };
    for (const auto& c : cases) {
        TempDir folder;
        RecordingDialogs d;
        TestApp fresh(d, folder.path());
        FakeStartupUi fake;
        // Closing the first start keeps each run short of the main window, and the fresh folder
        // gives each row a first start.
        fake.firstStartAnswer = FirstStartAnswer::Closed;
        RunProgram(fresh.ctx, fake, c.args, folder.path());
        EXPECT_EQ(static_cast<int>(fresh.state.serviceLevel.load()), c.serviceLevel) << c.args[0];
        EXPECT_EQ(fresh.state.logging.load(), c.logging) << c.args[0];
    }
}

TEST_F(StartupTest, HelpReportsItsLiteralMessageAndGoesOn) {
    // The expected text holds a backslash followed by n, not a line break.
    run({"-help"});
    EXPECT_EQ(dialogs.messageTexts().at(0), "Bad start parameters!\\nPlease contact the service.");
    EXPECT_EQ(ui.mainWindows, 1);
}

TEST_F(StartupTest, MainWindowFailureIsReported) {
    ui.openFails = true;
    // A null main view makes the run return nonzero and report the failure as the last message,
    // and the main loop is never entered.
    EXPECT_NE(run(), 0);
    EXPECT_EQ(dialogs.messageTexts().back(), "Window_0 not Open!");
    EXPECT_EQ(ui.loops, 0);
}

TEST_F(StartupTest, ServiceStartLogsItsWarning) {
    run({"-dfydfrp8032"});
    core.log.close();
    // The log is closed first, and exactly one file with the CFGVN_LOG_ prefix must then be in the
    // folder.
    auto logs = dir.files("CFGVN_LOG_");
    ASSERT_EQ(logs.size(), 1u);
    std::string text = ReadFile(dir.file(logs[0]));
    // The entries are checked in the German wording the program writes, including the warning for
    // service level 2.
    for (const char* entry :
         {"Erster Start, versuche Settings zu schreiben...", "Setting-Datei angelegt!",
          ">>> WARNING: Program open with servicemode 2! <<<", "Öffne Erststart Fenster...", "Öffne Hauptfenster..."})
        EXPECT_NE(text.find(entry), std::string::npos) << entry;
}

// A settings file far larger than any this program writes is neither read in part
// nor written over: the run says so and goes on with the defaults.
TEST_F(StartupTest, SettingsFileOverOneMiBIsRefusedAndLeftAsItIs) {
    // 35 bytes of settings plus 1,048,576 semicolons put the file just over 1 MiB, so none of it
    // is used, not even the baud of 1200.
    const std::string huge = "firststart = 0\r\nserialbaud = 1200\r\n" + std::string(size_t{1} << 20, ';');
    WriteFile(dir.file("brk-cfgvnt.cnf"), huge);
    run();
    const std::vector<std::string> texts = dialogs.messageTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Can't read setting data: " + dir.file("brk-cfgvnt.cnf") +
                            " is larger than 1 MiB, too large for a settings file.\nThe file is left as it is; this "
                            "run uses the default settings."),
              texts.end());
    EXPECT_EQ(core.settings.get().serial.baud, 9600);
    EXPECT_EQ(ui.firstStarts, 0);
    EXPECT_EQ(ui.mainWindows, 1);
    // EXPECT_TRUE on the comparison keeps a failure from printing both megabyte strings.
    EXPECT_TRUE(settingsBytes() == huge) << "the file was changed";
}

// A configured port that does not open at start is not replaced in the settings in
// memory, so the next save keeps it; the next connect uses what the search found.
TEST_F(StartupTest, AnUnpluggedConfiguredPortStaysTheConfiguredOne) {
    WriteFile(dir.file("brk-cfgvnt.cnf"), "firststart = 0\r\nserialport = /dev/serial/by-id/usb-gone\r\n");
    run();
    // The settings still name the configured port, while the current port stays empty after the
    // failed open.
    EXPECT_EQ(core.settings.get().serial.port, "/dev/serial/by-id/usb-gone");
    EXPECT_EQ(core.settings.currentPort, "");
}

TEST_F(StartupTest, UnwritableSettingsFileIsReportedAndStartGoesOn) {
    std::filesystem::create_directory(dir.file("brk-cfgvnt.cnf")); // a folder where the file should be
    run();
    auto texts = dialogs.messageTexts();
    // Writing the default file fails, which is reported, and the main window still opens.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Can't create config file"), texts.end());
    EXPECT_EQ(ui.mainWindows, 1);
}

TEST_F(StartupTest, StartupShowsTheDisconnectedControls) {
    // With directconnect = 0 nothing is opened. The main view therefore shows no config buttons,
    // no script controls, a closed link and no port selected (-1).
    WriteFile(dir.file("brk-cfgvnt.cnf"), "firststart = 0\r\ndirectconnect = 0\r\n");
    run();
    EXPECT_EQ(ui.view.configButtons, 0);
    EXPECT_EQ(ui.view.scriptControls, 0);
    EXPECT_FALSE(ui.view.linkOpen);
    EXPECT_EQ(ui.view.selectedPort, -1);
}

} // namespace
