// "Save current configuration" and "Load other configuration" with recording dialogs.

#include "FakeConfigView.h"
#include "FakeViews.h"
#include "TempDir.h"
#include "TestApp.h"

#include "config/ConfigFile.h"
#include "config/ConfigFileCommands.h"
#include "link/Protocol.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

// Answers the questions in turn from `answers`, then with `answer`.
struct AnsweringDialogs : RecordingDialogs {
    // Records the question first, so every question is counted even when a queued answer replaces
    // the default answer that asked returns.
    Answer askYesNo(const std::string& text, Icon icon) override {
        const Answer given = asked(text, icon);
        // The lock covers answers while it is read and shortened, so taking a queued answer cannot
        // race another caller of the dialogs.
        std::lock_guard lock(mutex);
        if (answers.empty())
            return given;
        const Answer next = answers.front();
        answers.erase(answers.begin());
        return next;
    }
    // Queued answers are used in order. Once the queue is empty, the recorded default answer is
    // returned.
    std::vector<Answer> answers;
};

// Members are built top to bottom and destroyed in reverse. So dir and dialogs exist before core
// takes them, and both they and the views are still alive when core is destroyed.
struct ConfigFileCommandsTest : ::testing::Test {
    TempDir dir;
    AnsweringDialogs dialogs;
    RecordingMainView mainView;
    RecordingConfigView view;
    TestApp core{dialogs, dir.path()};

    void SetUp() override {
        core.views.setMain(&mainView);
        view.window = {
            Ipv4Value("192.168.1.10"), Ipv4Value("255.255.255.0"), Ipv4Value("192.168.1.20"), "1234", true, 15, false};
        // The shown chip carries serial 00012345. It matches the serial written by saves and
        // decides whether a load asks the serial question.
        core.state.setChip({"STM32F407", "168 MHz", "V1.2", "R3", "vantor-a", "00012345"});
    }
    void TearDown() override {
        // No test may leave work running; a worker still busy after two seconds fails the test.
        EXPECT_TRUE(WaitForWorkers(core.workers, 2s, [] {}));
    }
    std::vector<std::string> questions() {
        std::vector<std::string> texts;
        for (auto& q : dialogs.questions)
            texts.push_back(q.text);
        return texts;
    }
};

// These are the exact question texts the dialogs record, so comparing them checks which question
// came up and in which order.
const char* const kOverwrite = "File exist! Overwritten?";
const char* const kLoadQuestion = "Really open a other configuration? You a are overwrite the current configuration! "
                                  "But not the saved configuration on hardware.";
const char* const kSerialQuestion =
    "The saved config has a different hardware serial number. Really open the saved config?";

// The chosen name "site" has no extension, so the file is written as site.vntdev. Pattern index 1
// selects the .vntdev filter.
TEST_F(ConfigFileCommandsTest, SaveOffersTheDialogAndWritesTheWindowsFields) {
    dialogs.fileAnswers = {dir / "site"};
    SaveConfiguration(core.ctx, view);

    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    const FileDialogOptions& shown = dialogs.fileDialogs[0];
    EXPECT_EQ(shown.title, "Brekka Config Vantor | Save AMP config...");
    EXPECT_EQ(shown.proposedName, "year_loc_amp.vntdev");
    EXPECT_EQ(shown.patterns, "All Data(*.*) |*.*|Vantor-Config(*.vntdev)|*.vntdev");
    EXPECT_EQ(shown.selected, 1);
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(ReadFile(dir / "site.vntdev"),
              "\xEF\xBB\xBF\r\nDeviceSerial=00012345\r\nDeviceIP=167880896\r\n"
              "DeviceNET=16777215\r\nAMPIP=335653056\r\nAMPPORT=1234\r\nAMPLOADING=15\r\n");
    EXPECT_EQ(core.state.config().deviceIp, Ipv4Value("192.168.1.10")) << "the record takes the window's fields";
}

// Only a file with content triggers the overwrite question; an empty file is replaced without one.
// A file counts as written when it starts with the UTF-8 mark, which "old" lacks.
TEST_F(ConfigFileCommandsTest, SaveAsksOnlyBeforeReplacingAFileWithContent) {
    struct Case {
        const char* name;
        const char* existing; // nullptr: no file
        Answer answer;
        bool asked;
        bool written;
    };
    const Case cases[] = {
        {"new.vntdev", nullptr, Answer::No, false, true},
        {"empty.vntdev", "", Answer::No, false, true},
        {"kept.vntdev", "old", Answer::No, true, false},
        {"replaced.vntdev", "old", Answer::Yes, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorded questions are cleared each round, so a case sees only its own question.
        dialogs.questions.clear();
        if (c.existing)
            WriteFile(dir / c.name, c.existing);
        dialogs.answer = c.answer;
        dialogs.fileAnswers = {dir / c.name};
        SaveConfiguration(core.ctx, view);
        EXPECT_EQ(questions(), c.asked ? std::vector<std::string>{kOverwrite} : std::vector<std::string>{});
        EXPECT_EQ(ReadFile(dir / c.name).starts_with("\xEF\xBB\xBF"), c.written);
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ConfigFileCommandsTest, SaveCancelledChangesNothing) {
    // No file answer stands for a cancelled dialog. The window is not even read, so nothing is
    // saved or changed.
    SaveConfiguration(core.ctx, view);
    EXPECT_EQ(view.windowReads(), 0);
    EXPECT_TRUE(dir.files().empty());
}

TEST_F(ConfigFileCommandsTest, SaveThatFailsIsReportedWithTheNameAndLeavesTheOldFile) {
    dialogs.fileAnswers = {dir / "no-such-folder/site.vntdev"};
    SaveConfiguration(core.ctx, view);
    // The message is the chosen name, "can't save!", a line break and the system's reason.
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{dir / "no-such-folder/site.vntdev can't save!\n"
                                                                     "No such file or directory"});

    // A folder in the file's place cannot be replaced: the folder and what it holds stay.
    std::filesystem::create_directory(dir / "taken.vntdev");
    WriteFile(dir / "taken.vntdev/inside", "kept");
    dialogs.fileAnswers = {dir / "taken.vntdev"};
    SaveConfiguration(core.ctx, view);
    // A name that is a folder gets "not a regular file" in place of a system reason.
    EXPECT_EQ(dialogs.messageTexts().back(), dir / "taken.vntdev can't save!\nnot a regular file");
    EXPECT_EQ(ReadFile(dir / "taken.vntdev/inside"), "kept");
}

TEST_F(ConfigFileCommandsTest, LoadShowsTheFilesValues) {
    // Loading code 254 is the scripting code; it drives the Scripting action and the scripting
    // state checked below.
    DeviceConfig saved;
    saved.deviceIp = Ipv4Value("10.1.2.3");
    saved.netmask = Ipv4Value("255.255.0.0");
    saved.ampIp = Ipv4Value("192.168.0.200");
    saved.ampPort = 502;
    saved.loadingMode = 254;
    ASSERT_TRUE(SaveConfigFile(dir / "site.vntdev", "00012345", saved));
    // The temperature is not in the file, so it must survive the load unchanged.
    core.state.updateConfig([](DeviceConfig& c) { c.temperature = 41.5f; });
    dialogs.fileAnswers = {dir / "site.vntdev"};

    LoadConfiguration(core.ctx, view);
    // The file is applied on a worker, so results are read only after the workers are done.
    ASSERT_TRUE(WaitForWorkers(core.workers, 2s, [] {}));

    EXPECT_EQ(questions(), std::vector<std::string>{kLoadQuestion}) << "same serial: no second question";
    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    EXPECT_EQ(dialogs.fileDialogs[0].title, "Brekka Config Vantor | Load other config...");
    EXPECT_EQ(dialogs.fileDialogs[0].proposedName, "");
    EXPECT_EQ(dialogs.fileDialogs[0].selected, 1);
    const DeviceConfig record = core.state.config();
    EXPECT_EQ(record.ampIp, saved.ampIp);
    EXPECT_FLOAT_EQ(record.temperature, 41.5f);
    const auto shown = view.shown();
    EXPECT_EQ(shown.deviceIp, saved.deviceIp);
    EXPECT_EQ(shown.ampIp, saved.ampIp);
    EXPECT_EQ(shown.portText, "502");
    EXPECT_FALSE(shown.defaultPort);
    ASSERT_TRUE(shown.loading);
    EXPECT_EQ(shown.loading->action, LoadingModeAction::Scripting);
    // A file asking for scripting leaves scripting Awaited and refreshes the main window's script
    // controls once.
    EXPECT_EQ(core.state.scripting.load(), Scripting::Awaited);
    EXPECT_EQ(mainView.scriptControls, 1);
    EXPECT_EQ(core.state.chip().serial, "00012345");
    EXPECT_EQ(core.state.progressClose.load(), ProgressClose::None) << "a load has no progress window to close";
}

// Serials are compared exactly. An empty file serial fits any device, but an empty device serial
// does not fit a file that has a serial.
TEST_F(ConfigFileCommandsTest, SerialNumberQuestionGuardsAFileOfAnotherDevice) {
    struct Case {
        const char* fileSerial;
        const char* shownSerial;
        Answer answer; // to the serial question
        bool asked;
        bool loaded;
    };
    const Case cases[] = {
        {"", "00012345", Answer::No, false, true},         // a file without serial fits any device
        {"00099999", "00012345", Answer::No, true, false}, // another device, declined
        {"00099999", "00012345", Answer::Yes, true, true},
        {"00012345", "", Answer::No, true, false}, // no device read yet
        {"ABC", "abc", Answer::No, true, false},   // letter case counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSerial);
        ChipInfo chip;
        chip.serial = c.shownSerial;
        core.state.setChip(chip);
        // The record is reset to zeros before each round, so ampPort 777 shows the file was
        // applied and 0 shows it was not.
        core.state.setConfig({});
        DeviceConfig saved;
        saved.ampPort = 777;
        ASSERT_TRUE(SaveConfigFile(dir / "other.vntdev", c.fileSerial, saved));
        dialogs.questions.clear();
        dialogs.fileAnswers = {dir / "other.vntdev"};
        // The first queued answer says yes to the load question; the second is the case's answer
        // to the serial question.
        dialogs.answers = {Answer::Yes, c.answer};
        LoadConfiguration(core.ctx, view);
        ASSERT_TRUE(WaitForWorkers(core.workers, 2s, [] {}));
        EXPECT_EQ(questions().size(), c.asked ? 2u : 1u);
        if (c.asked) {
            EXPECT_EQ(questions()[1], kSerialQuestion);
        }
        EXPECT_EQ(core.state.config().ampPort, c.loaded ? 777 : 0);
        EXPECT_EQ(core.state.chip().serial, c.shownSerial) << "the file's serial number is only compared";
    }
}

TEST_F(ConfigFileCommandsTest, LoadRefusalsChangeNothing) {
    core.state.updateConfig([](DeviceConfig& c) { c.ampPort = 4321; });
    // This file is one byte over kMaxConfigFileBytes, the limit the message below gives as 1 MiB.
    WriteFile(dir / "huge.vntdev", std::string(kMaxConfigFileBytes + 1, 'x'));
    // The length of 14 is given explicitly so the leading zero byte does not cut the string short.
    WriteFile(dir / "binary.vntdev", std::string("\0\xff\xfe\r\n=\x01AMPPORT", 14));

    dialogs.answer = Answer::No; // the load question declined
    dialogs.fileAnswers = {dir / "huge.vntdev"};
    LoadConfiguration(core.ctx, view);
    // The load question comes before the file dialog, so declining it opens no dialog.
    EXPECT_TRUE(dialogs.fileDialogs.empty());

    dialogs.answer = Answer::Yes;
    dialogs.fileAnswers = {};
    LoadConfiguration(core.ctx, view); // the dialog cancelled
    dialogs.fileAnswers = {dir / "missing.vntdev"};
    LoadConfiguration(core.ctx, view);
    // A folder picked as the file cannot be opened and is reported like a missing file.
    dialogs.fileAnswers = {dir.path()};
    LoadConfiguration(core.ctx, view);
    dialogs.fileAnswers = {dir / "huge.vntdev"};
    LoadConfiguration(core.ctx, view);
    EXPECT_EQ(dialogs.messageTexts(),
              (std::vector<std::string>{dir / "missing.vntdev can't open!", dir.path() + " can't open!",
                                        dir / "huge.vntdev can't open! A configuration file holds at most 1 MiB."}));
    // None of the refusals change the record or the window.
    EXPECT_EQ(core.state.config().ampPort, 4321);
    EXPECT_EQ(view.shown().calls, 0);

    // Bytes that are no configuration at all load as zeros, by the reading rules.
    dialogs.fileAnswers = {dir / "binary.vntdev"};
    LoadConfiguration(core.ctx, view);
    ASSERT_TRUE(WaitForWorkers(core.workers, 2s, [] {}));
    EXPECT_EQ(core.state.config().ampPort, 0);
    EXPECT_EQ(view.shown().portText, "0");
}

} // namespace
