// The "Device history" window in the real main window against the simulator: a write
// from the window and one from vantor-cli in one device folder, their values before and
// after, and a backup loaded back and written.

#include "UiTest.h"

#include "CliProcess.h"
#include "FakeConfigView.h"
#include "SimServer.h"
#include "app/MainLoop.h"
#include "app/SaveSerialSettings.h"
#include "app/SettingsFile.h"
#include "config/ConfigFile.h"
#include "link/Protocol.h"
#include "ui/DevicePage.h"
#include "ui/HistoryWindow.h"
#include "ui/OperatingPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <filesystem>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

struct HistoryWindowTest : MainWindowFixture {
    std::unique_ptr<MainLoop> loop;

    void SetUp() override {
        MainWindowFixture::SetUp();
        core->settings.devicesRoot = dir / "data/devices";
        loop = std::make_unique<MainLoop>(core->ctx);
    }
    void TearDown() override {
        settle();
        MainWindowFixture::TearDown();
    }
    bool settle(std::chrono::milliseconds limit = 6s) {
        const bool ended = WaitForWorkers(core->workers, limit, [this] {
            loop->runPass();
            QCoreApplication::processEvents();
        });
        loop->runPass();
        QCoreApplication::processEvents();
        // The desktop gives the window back its activation when the progress window
        // on top of it goes; the offscreen platform does not.
        if (window && !QApplication::activeModalWidget() && QApplication::activeWindow() != window.get() &&
            !(window->historyWindow() && window->historyWindow()->isVisible()))
            QApplication::setActiveWindow(window.get());
        return ended;
    }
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
        ASSERT_TRUE(settle()); // the automatic read, if any
    }
    void refresh() {
        window->runCommand(CommandId::Refresh);
        ASSERT_TRUE(settle());
        ASSERT_EQ(child<QLabel>("statusText")->text(), "Refresh...finsh!");
    }
    HistoryWindow* history() { return window->historyWindow(); }
    template <class W> W* historyChild(const char* name) {
        W* widget = history() ? history()->findChild<W*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(widget, nullptr) << "no " << name;
        return widget;
    }
    QStringList listed() {
        QStringList lines;
        auto* list = historyChild<QListWidget>("historyWritesList");
        for (int i = 0; list && i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }
};

TEST_F(HistoryWindowTest, WritesOfTheWindowAndOfTheCommandLineAreListedAndAnOldOneIsWrittenBack) {
    sim::SimOptions options;
    options.baud = 0;
    sim::SimServer server(options);
    ASSERT_TRUE(server.start());
    connectTo(server.portPath());
    refresh();

    // The window changes the amplifier port.
    auto* port = child<QLineEdit>("ampPortField");
    child<QCheckBox>("defaultPortBox")->setChecked(false);
    port->setText("5020");
    child<QPushButton>("programButton")->click();
    ASSERT_TRUE(settle());
    ASSERT_EQ(child<QLabel>("statusText")->text(), "Save Config to Device...finsh!");
    ASSERT_EQ(server.device().settings().ampPort, 5020);

    // vantor-cli, on the port the window let go, changes the netmask.
    Disconnect(core->ctx);
    DeviceConfig file;
    file.deviceIp = Ipv4Value("192.168.1.50");
    file.netmask = Ipv4Value("255.255.0.0");
    file.ampIp = Ipv4Value("192.168.1.60");
    file.ampPort = 5020;
    file.loadingMode = 15;
    ASSERT_TRUE(SaveConfigFile(dir / "cli.vntdev", "00012345", file));
    CliProcess cli(VANTOR_CLI_PATH, dir.path(), {"write", server.portPath(), "cli.vntdev"},
                   {"VANTOR_DATA=" + (dir / "data")});
    const CliResult written = cli.finish();
    ASSERT_EQ(written.exit, 0) << written.err;
    ASSERT_EQ(server.device().settings().netmask, "255.255.0.0");

    // One folder holds both backups and the history.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "data/devices/00012345"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_TRUE(names[0].ends_with("-before-write.vntdev")) << names[0];
    EXPECT_TRUE(names[1].ends_with("-before-write.vntdev")) << names[1];
    EXPECT_EQ(names[2], "history.jsonl");

    connectTo(server.portPath());
    refresh();
    window->bindShortcuts();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F6);
    ASSERT_NE(history(), nullptr) << "F6 opens the history";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(history()));
    // A desktop activates a newly shown window; the offscreen platform leaves that to us.
    QApplication::setActiveWindow(history());
    EXPECT_EQ(historyChild<QComboBox>("historyDeviceList")->currentText(), "00012345");
    const QStringList lines = listed();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    // Each line: the time to the second, the program, what changed, how it ended.
    const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  "));
    EXPECT_TRUE(time.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("  vantor-cli write  DeviceNET 255.255.255.0 -> 255.255.0.0  verified"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("  vantor-config  AMPPORT 1234 -> 5020  verified")) << lines[1].toStdString();

    // The window's write beside what the device holds now: the port changed by it, the
    // netmask changed since.
    auto* writes = historyChild<QListWidget>("historyWritesList");
    writes->setFocus();
    QTest::keyClick(writes, Qt::Key_Down);
    ASSERT_EQ(writes->currentRow(), 1);
    const QString detail = historyChild<QPlainTextEdit>("historyDetailText")->toPlainText();
    // The fields first, the files last; the time with its zone.
    EXPECT_TRUE(detail.startsWith("Vantor IP: before 192.168.1.50")) << detail.toStdString();
    EXPECT_TRUE(detail.section('\n', -1).startsWith("Backup: ")) << detail.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\nTime: [-0-9]+ [:0-9]+\\.\\d{3} UTC[-+]\\d\\d:\\d\\d, by "
                                                  "vantor-config"))
                    .match(detail)
                    .hasMatch())
        << detail.toStdString();
    EXPECT_TRUE(detail.contains("AMP PORT: before 1234, after 5020 [changed]; last read 5020\n"))
        << detail.toStdString();
    EXPECT_TRUE(detail.contains("Vantor Netmask: before 255.255.255.0, after 255.255.255.0; last read 255.255.0.0 "
                                "[differs from the last read]"))
        << detail.toStdString();

    // Its backup is what the device held before it: loaded (Enter on the row does what
    // the button does), nothing is sent until the write question is answered. A value
    // typed and not written would be lost: asked first, as "Load other configuration"
    // asks.
    const std::size_t sent = server.received().size();
    ASSERT_TRUE(historyChild<QPushButton>("historyLoadButton")->isEnabled());
    port->setText("777");
    const std::size_t asked = dialogs.questions.size();
    writes->setFocus();
    QTest::keyClick(writes, Qt::Key_Return);
    ASSERT_TRUE(settle());
    ASSERT_EQ(dialogs.questions.size(), asked + 1) << "no question before the typed port was lost";
    EXPECT_EQ(dialogs.questions.back().text, "Really open a other configuration? You a are overwrite the current "
                                             "configuration! But not the saved configuration on hardware.");
    EXPECT_EQ(server.received().size(), sent) << "loading sends nothing";
    EXPECT_EQ(window->devicePage().netmask(), Ipv4Value("255.255.255.0"));
    EXPECT_EQ(port->text(), "1234");
    EXPECT_EQ(child<QLabel>("statusText")->text(), "Loaded the backup of " + lines[1].left(19));
    EXPECT_EQ(QApplication::activeWindow(), window.get()) << "the fields loaded are not in front";

    child<QPushButton>("programButton")->click();
    EXPECT_TRUE(dialogs.questions.back().text.ends_with("Vantor Netmask: 255.255.0.0 -> 255.255.255.0\n"
                                                        "AMP PORT: 5020 -> 1234"))
        << dialogs.questions.back().text;
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.device().settings().ampPort, 1234);
    EXPECT_EQ(server.device().settings().netmask, "255.255.255.0");

    // The history window, open all along, has that write on top, the entry chosen
    // still chosen; F6 again leaves the choice as well.
    const std::string newest =
        "  vantor-config  DeviceNET 255.255.0.0 -> 255.255.255.0, AMPPORT 5020 -> 1234  verified";
    for (const char* how : {"open", "F6 again"}) {
        SCOPED_TRACE(how);
        if (std::string_view(how) == "F6 again")
            window->runCommand(CommandId::DeviceHistory);
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed().size() == 3; }, 5000)) << listed().join('\n').toStdString();
        EXPECT_TRUE(listed()[0].endsWith(QString::fromStdString(newest))) << listed()[0].toStdString();
        EXPECT_EQ(writes->currentRow(), 2);
        EXPECT_EQ(writes->currentItem()->text(), lines[1]);
        EXPECT_TRUE(historyChild<QPlainTextEdit>("historyDetailText")
                        ->toPlainText()
                        .contains("AMP PORT: before 1234, after 5020 [changed]"));
    }
    Disconnect(core->ctx);
}

// A script write and a delete from the window are recorded with the steps before and
// after; the write's backup goes back into the steps list, not to the device.
TEST_F(HistoryWindowTest, ScriptWritesAndDeletesAreRecordedAndTheOldStepsLoadIntoTheList) {
    sim::SimOptions options;
    options.baud = 0;
    sim::SimServer server(options);
    ASSERT_TRUE(server.start());
    server.editDevice([](sim::SimDevice& d) { d.settings().scripts[0][0] = "7 255.255.255.255 12 34 3"; });
    connectTo(server.portPath());
    refresh(); // the serial number names the device's folder
    child<QCheckBox>("scriptingBox")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            loop->runPass();
            return core->state.scripting.load() == Scripting::Confirmed;
        },
        3000));
    window->append("10.0.0.9#mute#ch#2");
    ASSERT_EQ(window->selectedScriptNumber(), 1);
    child<QPushButton>("writeScriptButton")->click();
    ASSERT_TRUE(settle());
    ASSERT_EQ(child<QLabel>("statusText")->text(), "Write Script...finsh!");
    child<QPushButton>("deleteFromDeviceButton")->click();
    ASSERT_TRUE(settle());
    ASSERT_EQ(child<QLabel>("statusText")->text(), "Device Script 1 is delete!");

    window->runCommand(CommandId::DeviceHistory);
    ASSERT_NE(history(), nullptr);
    const QStringList lines = listed();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith("  vantor-config  script 1: deleted  verified")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("  vantor-config  script 1: step 1 changed  verified")) << lines[1].toStdString();
    auto* detail = historyChild<QPlainTextEdit>("historyDetailText");
    EXPECT_TRUE(detail->toPlainText().contains("Step 1: before 10.0.0.9#mute#ch#2, after (empty) [changed]"))
        << detail->toPlainText().toStdString();
    EXPECT_FALSE(historyChild<QPushButton>("historyLoadButton")->isEnabled()) << "the delete kept no backup";

    historyChild<QListWidget>("historyWritesList")->setCurrentRow(1);
    EXPECT_TRUE(detail->toPlainText().contains(
        "Step 1: before 255.255.255.255#presetload#3, after 10.0.0.9#mute#ch#2 [changed]"))
        << detail->toPlainText().toStdString();
    const std::size_t sent = server.received().size();
    historyChild<QPushButton>("historyLoadButton")->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(window->rows(), std::vector<std::string>{"255.255.255.255#presetload#3"});
    EXPECT_EQ(child<QTabWidget>("tabs")->currentWidget(), &window->operatingPage());
    EXPECT_EQ(server.received().size(), sent) << "loading sends nothing";
    Disconnect(core->ctx);
}

// The window is resizable, and comes back at the size it was closed with, kept in the
// program's settings file beside the keys already there.
TEST_F(HistoryWindowTest, TheWindowComesBackAtTheSizeItWasClosedWith) {
    core->settings.filePath = dir / "brk-cfgvnt.cnf";
    ASSERT_TRUE(SaveSerialSettings(core->settings.filePath, core->settings.get()));
    window->runCommand(CommandId::DeviceHistory);
    ASSERT_NE(history(), nullptr);
    EXPECT_NE(history()->minimumSize(), history()->maximumSize()) << "the size is fixed";
    EXPECT_EQ(history()->size(), QSize(720, 470));
    history()->resize(900, 640);
    QTest::mouseClick(historyChild<QPushButton>("historyCloseButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history() == nullptr; }, 2000));
    SettingsFile file;
    ASSERT_TRUE(file.load(core->settings.filePath));
    EXPECT_EQ(file.readString("historywindowsize", ""), "900x640");
    EXPECT_EQ(file.readInt("serialbaud", 0), core->settings.get().serial.baud) << "the other keys are kept";
    window->runCommand(CommandId::DeviceHistory);
    ASSERT_NE(history(), nullptr);
    EXPECT_EQ(history()->size(), QSize(900, 640));
}

} // namespace
