// The Main tab's configuration commands in the real window: read, write, save, load
// and the scripting box, with recording dialogs and, for the transfers, the simulator.

#include "UiTest.h"

#include "FakeConfigView.h"
#include "SimServer.h"
#include "app/MainLoop.h"
#include "config/ConfigFields.h"
#include "config/ConfigFile.h"
#include "config/ConfigTransfer.h"
#include "link/Protocol.h"
#include "ui/DevicePage.h"
#include "ui/Ipv4Edit.h"
#include "ui/ProgressWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

// Extends MainWindowFixture with a MainLoop built on the fixture's context. Nothing runs the loop
// by itself, so each test drives it by hand through settle() and connectTo(), and a device reply
// only reaches the window when one of them runs a pass.
struct ConfigCommandsTest : MainWindowFixture {
    std::unique_ptr<MainLoop> loop;

    void SetUp() override {
        MainWindowFixture::SetUp();
        // The loop is built after the base SetUp because it takes core->ctx, which exists only
        // once the base fixture has run.
        loop = std::make_unique<MainLoop>(core->ctx);
    }
    void TearDown() override {
        // Waits out any worker still running before the base TearDown, so no worker outlives the
        // window and core it reports to.
        settle();
        MainWindowFixture::TearDown();
    }
    // Runs passes and window events until every worker has ended and its calls are shown.
    bool settle(std::chrono::milliseconds limit = 4s) {
        // The callback runs on each poll until every worker has ended or the limit passes. It runs
        // a loop pass and processes window events, so results the workers post are applied while
        // waiting. The return value says whether the workers ended in time.
        const bool ended = WaitForWorkers(core->workers, limit, [this] {
            loop->runPass();
            QCoreApplication::processEvents();
        });
        // One more pass and event round after the workers end, because a worker's last posted
        // result may land after the final poll.
        loop->runPass();
        QCoreApplication::processEvents();
        return ended;
    }
    // Opens the given port at 115200 baud, then pumps the loop until the connection state reaches
    // DeviceReady. The test fails if that takes more than 2000 ms.
    void connectTo(const std::string& port) {
        SerialParams params;
        params.port = port;
        params.baud = 115200;
        ConnectDevice(core->ctx, params);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                loop->runPass();
                return core->state.connectionState.load() == ConnectionState::DeviceReady;
            },
            2000));
    }
    void click(const char* name) { child<QPushButton>(name)->click(); }
    // Returns the texts of the recorded question dialogs, in the order they were asked.
    std::vector<std::string> questions() {
        std::vector<std::string> texts;
        for (auto& q : dialogs.questions)
            texts.push_back(q.text);
        return texts;
    }
    QComboBox* loadingList() { return child<QComboBox>("loadingModeList"); }
    QCheckBox* scriptingBox() { return child<QCheckBox>("scriptingBox"); }
    QLineEdit* portField() { return child<QLineEdit>("ampPortField"); }
};

// With no connection, the Refresh command, the reload button and the program button each give the
// same refusal message, which is why three equal texts are expected. None of them asks a question
// or opens the progress window.
TEST_F(ConfigCommandsTest, DeviceRequestsWithoutAConnectionAreRefused) {
    window->runCommand(CommandId::Refresh);
    click("reloadButton");
    click("programButton");
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>(3, "Sorry, you are not connected to device!"));
    EXPECT_FALSE(window->progressWindow().isOpen());
}

TEST_F(ConfigCommandsTest, ProgrammedConfigThenRefreshShowsTheNewValues) {
    sim::SimOptions options;
    options.baud = 0;
    sim::SimServer server(options);
    ASSERT_TRUE(server.start());
    connectTo(server.portPath());

    // F5 fills the Main and Operating tabs from the device.
    window->runCommand(CommandId::Refresh);
    // The progress window is already open when runCommand returns, before any pass has run. Its
    // button stays disabled while the read is in progress.
    ASSERT_TRUE(window->progressWindow().isOpen());
    EXPECT_EQ(child<QLabel>("progressMessage")->text(), "Read from device...");
    EXPECT_FALSE(child<QPushButton>("progressButton")->isEnabled());
    ASSERT_TRUE(settle());
    EXPECT_FALSE(window->progressWindow().isOpen());
    DevicePage& page = window->devicePage();
    EXPECT_EQ(page.deviceIp(), Ipv4Value("192.168.1.50"));
    EXPECT_EQ(page.netmask(), Ipv4Value("255.255.255.0"));
    EXPECT_EQ(page.ampIp(), Ipv4Value("192.168.1.60"));
    EXPECT_EQ(portField()->text(), "1234");
    EXPECT_TRUE(child<QCheckBox>("defaultPortBox")->isChecked());
    // The port field stays hidden while the default-port box is checked, even though it holds the
    // read port.
    EXPECT_FALSE(Shown(portField()));
    EXPECT_EQ(loadingList()->currentIndex(), 1);
    EXPECT_TRUE(loadingList()->isEnabled());
    EXPECT_EQ(child<QLabel>("temperatureLabel")->text(), "Board Temp: 41.5C");
    EXPECT_EQ(child<QLabel>("serialLabel")->text(), "Serial: 00012345");
    EXPECT_EQ(child<QLabel>("chipLabel")->text(), "Chipsatz: STM32F407");
    EXPECT_EQ(child<QLabel>("clockLabel")->text(), "CPU Clock: 168 MHz");
    EXPECT_EQ(child<QLabel>("internalNameLabel")->text(), "VNT-RK9");
    EXPECT_EQ(child<QLabel>("statusText")->text(), "Refresh...finsh!");

    // Edit, program, read again.
    page.setDeviceAddresses(Ipv4Value("10.0.0.7"), Ipv4Value("255.255.0.0"));
    page.setAmpIp(Ipv4Value("10.0.0.99"));
    child<QCheckBox>("defaultPortBox")->setChecked(false);
    portField()->setText("502");
    // Position 4 is the "(0x11)" entry named in the question below. 0x11 is 17, the loadingMode
    // the simulated device stores.
    loadingList()->setCurrentIndex(4);
    click("programButton");
    // The question lists each changed field as "old -> new", and the old values are the ones F5
    // read. Five edits give five lines.
    EXPECT_EQ(dialogs.questions.back().text,
              "Really programmed config to device? This can not be reversed. All data on "
              "the device will be overwritten!\n\n"
              "Vantor IP: 192.168.1.50 -> 10.0.0.7\n"
              "Vantor Netmask: 255.255.255.0 -> 255.255.0.0\n"
              "AMP IP: 192.168.1.60 -> 10.0.0.99\n"
              "AMP PORT: 1234 -> 502\n"
              "Loading Handling: \"(0x0F) - Mute_All_Channels -> Load_Preset -> Unmute_All_Channels\" -> "
              "\"(0x11) - Mute_All_Channels -> Remote_On -> Load_Preset\"");
    EXPECT_EQ(dialogs.questions.back().icon, Icon::Warning);
    EXPECT_EQ(child<QLabel>("progressMessage")->text(), "Save to device...");
    ASSERT_TRUE(settle());
    EXPECT_EQ(child<QLabel>("statusText")->text(), "Save Config to Device...finsh!");
    // What F5 read was kept before the write.
    const auto kept = std::filesystem::directory_iterator(dir / "backups");
    ASSERT_NE(kept, std::filesystem::directory_iterator());
    EXPECT_EQ(LoadConfigFile(kept->path().string()).contents.ampPort, 1234);
    const sim::SimSettings stored = server.device().settings();
    EXPECT_EQ(stored.deviceIp, "10.0.0.7");
    EXPECT_EQ(stored.ampPort, 502);
    EXPECT_EQ(stored.loadingMode, 17);

    // The fields are blanked before the reload, so the values checked afterwards can only have
    // come from the device.
    page.setDeviceAddresses(0, 0);
    portField()->setText("");
    click("reloadButton");
    ASSERT_TRUE(settle());
    EXPECT_EQ(page.deviceIp(), Ipv4Value("10.0.0.7"));
    EXPECT_EQ(page.ampIp(), Ipv4Value("10.0.0.99"));
    EXPECT_EQ(portField()->text(), "502");
    EXPECT_TRUE(Shown(portField()));
    EXPECT_FALSE(child<QCheckBox>("defaultPortBox")->isChecked());
    EXPECT_EQ(loadingList()->currentIndex(), 4);
    // No message dialog was raised anywhere in the read, write and read-back sequence.
    EXPECT_TRUE(dialogs.messages.empty());
    Disconnect(core->ctx);
}

// What the Main tab holds that the device was not given: typing over a read value, a
// loaded file; a read or a confirmed write makes the fields the device's again.
TEST_F(ConfigCommandsTest, FieldsTypedOrLoadedCountAsUnwrittenUntilReadOrWritten) {
    sim::SimOptions options;
    options.baud = 0;
    sim::SimServer server(options);
    ASSERT_TRUE(server.start());
    connectTo(server.portPath());
    // The fields the window opens with do not count as unwritten, before anything has been read.
    EXPECT_FALSE(HoldsUnwrittenChanges(*window)) << "the fields the window opened with";

    window->runCommand(CommandId::Refresh);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(HoldsUnwrittenChanges(*window)) << "after a read";

    auto* ampIp = child<Ipv4Edit>("ampIpField");
    child<QTabWidget>("tabs")->setCurrentWidget(&window->devicePage());
    // Focus goes to the first box of the address edit. Each key is then sent to whatever widget
    // holds focus at that moment, so the edit's own key handling moves the input from box to box.
    ampIp->box(0)->setFocus(Qt::TabFocusReason);
    for (QChar key : QStringLiteral("172.16.5.9"))
        QTest::keyClick(window->focusWidget(), key.toLatin1());
    ASSERT_EQ(window->devicePage().ampIp(), Ipv4Value("172.16.5.9"));
    EXPECT_TRUE(HoldsUnwrittenChanges(*window)) << "typed over";

    click("programButton");
    ASSERT_TRUE(settle());
    ASSERT_EQ(child<QLabel>("statusText")->text(), "Save Config to Device...finsh!");
    // The confirmed write clears the unwritten state, just as a read does.
    EXPECT_FALSE(HoldsUnwrittenChanges(*window)) << "written and read back";

    DeviceConfig file;
    file.deviceIp = Ipv4Value("10.9.8.7");
    file.netmask = Ipv4Value("255.0.0.0");
    file.ampIp = Ipv4Value("172.16.5.9");
    file.ampPort = 1234;
    file.loadingMode = 1;
    ASSERT_TRUE(SaveConfigFile(dir / "other.vntdev", "", file));
    // The recorded file dialog returns this path to the load command.
    dialogs.fileAnswers = {dir / "other.vntdev"};
    window->runCommand(CommandId::LoadConfig);
    ASSERT_TRUE(settle());
    ASSERT_EQ(window->devicePage().deviceIp(), Ipv4Value("10.9.8.7"));
    // The loaded file counts as unwritten even though its amplifier address equals what was just
    // written; loading alone marks the fields.
    EXPECT_TRUE(HoldsUnwrittenChanges(*window)) << "loaded from a file";

    window->runCommand(CommandId::Refresh);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(HoldsUnwrittenChanges(*window)) << "read over";
    Disconnect(core->ctx);
}

// The save answer "site" has no extension, and the file is read back as site.vntdev, so the
// extension is added.
TEST_F(ConfigCommandsTest, SaveWritesWhatTheWindowShows) {
    window->devicePage().setDeviceAddresses(Ipv4Value("192.168.1.10"), Ipv4Value("255.255.255.0"));
    window->devicePage().setAmpIp(Ipv4Value("192.168.1.20"));
    loadingList()->setCurrentIndex(1);
    dialogs.fileAnswers = {dir / "site"};
    window->runCommand(CommandId::SaveConfig);
    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    EXPECT_EQ(dialogs.fileDialogs[0].title, "Brekka Config Vantor | Save AMP config...");
    // As built the port field is empty behind the checked default-port box: the box counts.
    EXPECT_EQ(ReadFile(dir / "site.vntdev"),
              "\xEF\xBB\xBF\r\nDeviceSerial=\r\nDeviceIP=167880896\r\n"
              "DeviceNET=16777215\r\nAMPIP=335653056\r\nAMPPORT=1234\r\nAMPLOADING=15\r\n");
}

// No loading mode chosen stays unchosen through a save and a load, and is not taken
// for "(0x00)".
TEST_F(ConfigCommandsTest, NoLoadingModeChosenSurvivesSaveAndLoad) {
    // An index of -1 is a combo box with no entry selected.
    loadingList()->setCurrentIndex(-1);
    dialogs.fileAnswers = {dir / "none"};
    window->runCommand(CommandId::SaveConfig);
    EXPECT_TRUE(ReadFile(dir / "none.vntdev").ends_with("AMPLOADING=-1\r\n")) << ReadFile(dir / "none.vntdev");

    // The load starts from an unchosen list, so an unchosen mode read from the file must leave it
    // at -1.
    loadingList()->setCurrentIndex(-1);
    dialogs.fileAnswers = {dir / "none.vntdev"};
    window->runCommand(CommandId::LoadConfig);
    ASSERT_TRUE(settle());
    EXPECT_EQ(loadingList()->currentIndex(), -1);
    // The state's loading mode for an unchosen list turns into a command carrying 255, not 0.
    EXPECT_EQ(LoadingCommand(core->state.config().loadingMode, false), "AMPLOADING 255");
}

// The window's saves of a configuration and of a script write through a link to its
// target (the link stays), and refuse a read-only file with the kind's message and
// the reason, leaving the file as it was.
TEST_F(ConfigCommandsTest, SavesWriteThroughALinkAndRefuseAReadOnlyFile) {
    namespace fs = std::filesystem;
    // Each kind pairs a file extension with how its save is triggered and the exact refusal text,
    // which is built from the refused path.
    struct Kind {
        const char* extension;
        std::function<void()> save;
        std::function<std::string(const std::string&)> refusal;
    };
    const Kind kinds[] = {
        {".vntdev", [&] { window->runCommand(CommandId::SaveConfig); },
         [](const std::string& path) { return path + " can't save!\nPermission denied"; }},
        {".vntscr", [&] { click("saveScriptButton"); },
         [](const std::string& path) { return "Can't save script file!\n" + path + ": Permission denied"; }},
    };
    // Both files already exist, so the overwrite question is answered Yes for every save in the
    // loop.
    dialogs.answer = Answer::Yes; // "File exist! Overwritten?"
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.extension);
        const std::string target = dir / (std::string("target") + k.extension);
        const std::string link = dir / (std::string("link") + k.extension);
        const std::string readOnly = dir / (std::string("ro") + k.extension);
        WriteFile(target, "old\r\n");
        // The names carry the kind's extension, so the second pass creates a new link rather than
        // one that already exists.
        fs::create_symlink(target, link);
        WriteFile(readOnly, "old\r\n");
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // Cleared per kind, so each kind's message checks see only its own dialogs.
        dialogs.messages.clear();

        dialogs.fileAnswers = {link};
        k.save();
        // The link is still a link and the target's contents changed: the save wrote through the
        // link instead of replacing it.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_NE(ReadFile(target), "old\r\n");
        EXPECT_TRUE(dialogs.messages.empty());

        dialogs.fileAnswers = {readOnly};
        k.save();
        EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{k.refusal(readOnly)});
        EXPECT_EQ(ReadFile(readOnly), "old\r\n");
        // The refused save also leaves the file's permission bits untouched.
        EXPECT_EQ(fs::status(readOnly).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
}

TEST_F(ConfigCommandsTest, LoadedFileSetsPortRowLoadingListAndScriptingBox) {
    struct Case {
        const char* name;
        int32_t port;
        int32_t loading;
        int listPosition; // after the load; the list starts on position 2
        bool listEnabled;
        bool scripting;
    };
    // Loading code 254 switches scripting on and disables the list at position 0. Code 16 selects
    // position 3. Code 255 has no entry, so the list keeps position 2.
    const Case cases[] = {
        {"scripting", 502, 254, 0, false, true},
        {"default port, list code", 1234, 16, 3, true, false},
        {"a code the list lacks", 1234, 255, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is reset to position 2 for each case, so the case whose code the list lacks can
        // show the selection left alone.
        loadingList()->setCurrentIndex(2);
        DeviceConfig saved;
        saved.ampPort = c.port;
        saved.loadingMode = c.loading;
        ASSERT_TRUE(SaveConfigFile(dir / "load.vntdev", "", saved));
        // Cleared so that only this load's confirmation question is counted.
        dialogs.questions.clear();
        dialogs.fileAnswers = {dir / "load.vntdev"};
        window->runCommand(CommandId::LoadConfig);
        ASSERT_TRUE(settle());
        EXPECT_EQ(questions(), std::vector<std::string>{"Really open a other configuration? You a are overwrite the "
                                                        "current configuration! But not the saved configuration on "
                                                        "hardware."});
        EXPECT_EQ(portField()->text(), QString::number(c.port));
        // The port field shows only when the port differs from the default 1234.
        EXPECT_EQ(Shown(portField()), c.port != 1234);
        EXPECT_EQ(loadingList()->currentIndex(), c.listPosition);
        EXPECT_EQ(loadingList()->isEnabled(), c.listEnabled);
        EXPECT_EQ(scriptingBox()->isChecked(), c.scripting);
        // The script controls follow the scripting box.
        EXPECT_EQ(Shown(child("readScriptButton")), c.scripting);
        EXPECT_TRUE(dialogs.messages.empty());
    }
}

TEST_F(ConfigCommandsTest, ScriptingBoxSwitchesListAndScriptControls) {
    // Not connected: the command is refused by the sender, the controls show anyway.
    scriptingBox()->click();
    EXPECT_FALSE(loadingList()->isEnabled());
    // The box checked without a connection still leaves the state Awaited and shows the script
    // controls. The refusal shows up only as the message.
    EXPECT_EQ(core->state.scripting.load(), Scripting::Awaited);
    EXPECT_TRUE(Shown(child("writeScriptButton")));
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"Sorry, you have no connection"});

    scriptingBox()->click();
    EXPECT_TRUE(loadingList()->isEnabled());
    EXPECT_EQ(core->state.scripting.load(), Scripting::Off);
    EXPECT_FALSE(Shown(child("writeScriptButton")));
    // Unchecking neither sends a command nor raises a message, so the single refusal is the only
    // one.
    EXPECT_EQ(dialogs.messageTexts().size(), 1u) << "unchecking sends nothing";
}

TEST_F(ConfigCommandsTest, CheckingTheScriptingBoxAsksTheDeviceEveryTime) {
    sim::SimOptions options;
    options.baud = 0;
    sim::SimServer server(options);
    ASSERT_TRUE(server.start());
    connectTo(server.portPath());
    // Each round checks the box, waits for the device to confirm and unchecks it. Two rounds must
    // give two "/ss/scripting" lines at the simulated device, so a confirmation is never reused.
    for (int i = 0; i < 2; ++i) {
        scriptingBox()->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                loop->runPass();
                return core->state.scripting.load() == Scripting::Confirmed;
            },
            2000));
        scriptingBox()->click();
    }
    const auto lines = server.received();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "/ss/scripting"), 2);
    Disconnect(core->ctx);
}

} // namespace

// The write question names what the device will change, measured against what was read
// from it in this connection; answering No sends nothing.
TEST_F(ConfigCommandsTest, WriteQuestionListsTheFieldsThatChange) {
    sim::SimOptions options;
    options.baud = 0;
    sim::SimServer server(options);
    ASSERT_TRUE(server.start());
    connectTo(server.portPath());
    const std::string documented = "Really programmed config to device? This can not be reversed. All data on the "
                                   "device will be overwritten!\n\n";
    // Queues a single No answer, clicks program and returns the question asked. No cancels the
    // write, so each call leaves the device as it was.
    auto askedAfterProgram = [&] {
        dialogs.answers = {Answer::No};
        click("programButton");
        return dialogs.questions.back().text;
    };

    // Nothing read yet: the write reads the device first, and the question measures
    // against what it holds.
    const std::size_t asked = dialogs.questions.size();
    // Nothing has been read on this link yet, so the write reads the device before asking.
    // settle() lets that read finish.
    dialogs.answers = {Answer::No};
    click("programButton");
    ASSERT_TRUE(settle());
    ASSERT_EQ(dialogs.questions.size(), asked + 1);
    const std::string first = dialogs.questions.back().text;
    EXPECT_TRUE(first.starts_with(documented)) << first;
    // The question compares against values read from the device, not a note that the values were
    // not read.
    EXPECT_EQ(first.find("were not read"), std::string::npos) << first;
    const std::vector<std::string> lines = server.received();
    // An "AMPIP" line received by the simulated device shows that the read went out before the
    // question.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "AMPIP"), lines.end()) << "read before the question";

    window->runCommand(CommandId::Refresh);
    ASSERT_TRUE(settle());
    // Right after a refresh with no edit, the question reports that nothing would change.
    EXPECT_EQ(askedAfterProgram(), documented + "The device already holds these values.");

    struct Case {
        const char* what;
        std::function<void()> change;
        std::string line;
    };
    // Each case changes one field after a fresh refresh, so the question must hold exactly that
    // field's line after the fixed header.
    const std::vector<Case> cases{
        {"typed address", [&] { window->devicePage().setAmpIp(Ipv4Value("172.16.5.9")); },
         "AMP IP: 192.168.1.60 -> 172.16.5.9"},
        {"port",
         [&] {
             child<QCheckBox>("defaultPortBox")->setChecked(false);
             portField()->setText("5020");
         },
         "AMP PORT: 1234 -> 5020"},
        {"loading mode", [&] { loadingList()->setCurrentIndex(2); },
         "Loading Handling: \"(0x0F) - Mute_All_Channels -> Load_Preset -> Unmute_All_Channels\" -> \"(0x0E) - "
         "Mute_All_Channels -> Load_Preset\""},
    };
    for (const Case& c : cases) {
        // A refresh before each case reads the device's values back over the previous case's
        // change, so changes do not pile up.
        window->runCommand(CommandId::Refresh);
        ASSERT_TRUE(settle());
        c.change();
        EXPECT_EQ(askedAfterProgram(), documented + c.line) << c.what;
    }
    ASSERT_TRUE(settle());
    // Every question was answered No, so the device still holds its original port and amplifier
    // address.
    EXPECT_EQ(server.device().settings().ampPort, 1234) << "No sends nothing";
    EXPECT_EQ(server.device().settings().ampIp, "192.168.1.60");
    Disconnect(core->ctx);
}
