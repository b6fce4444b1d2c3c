// "Settings (F8)" from the main window: the window opens over it, a saved change
// reaches the settings in memory and the file, and counts from the next connect.

#include "PtyPair.h"
#include "UiTest.h"

#include "app/SettingsFile.h"
#include "link/SerialPort.h"
#include "ui/ConnectionPage.h"
#include "ui/SettingsWindow.h"

#include <QComboBox>
#include <QTest>

#include <filesystem>
#include <termios.h>

using namespace vantor;
using namespace vantor::test;

namespace {

// Fixture over the main window with a pseudo-terminal pair whose slave end is the only detected
// port, the current port and the configured one, so both the settings window and a connect open
// that same device.
struct SettingsCommandTest : MainWindowFixture {
    PtyPair device;

    // prepare runs after the base SetUp has built the window and core, so every test starts from
    // the same port, file path and logging state.
    void SetUp() override {
        MainWindowFixture::SetUp();
        prepare();
    }
    // The settings file lies in the test's own folder and nothing creates it up front, so a file
    // there only ever comes from a save; a test that calls build again calls prepare after it as
    // well.
    void prepare() {
        core->settings.filePath = dir / "brk-cfgvnt.cnf";
        core->settings.detectedPorts = {device.slave()};
        core->settings.currentPort = device.slave();
        ProgramSettings settings = core->settings.get();
        settings.serial.port = device.slave(); // as start-up leaves it when the port opened
        core->settings.set(settings);
        // Logging is on so that opening the window writes its steps to core->log, which
        // F8OpensOneWindowAndLogsTheSteps reads back.
        core->state.logging = true;
    }
    // Goes through the main window's Settings command, the same path F8 takes, and returns the
    // window it now holds, or null when none opened.
    SettingsWindow* openWindow() {
        window->runCommand(CommandId::Settings);
        return window->settingsWindow();
    }
};

TEST_F(SettingsCommandTest, F8OpensOneWindowAndLogsTheSteps) {
    SettingsWindow* settings = openWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(openWindow(), settings) << "a second F8 raises the open window";
    auto* ports = settings->findChild<QComboBox*>("portList");
    ASSERT_NE(ports, nullptr);
    // The list must select the configured slave path, and that text must be a real entry at the
    // current index, not just edit text.
    EXPECT_EQ(ports->currentText().toStdString(), device.slave());
    EXPECT_EQ(ports->findText(QString::fromStdString(device.slave())), ports->currentIndex());
    // Each expected line is looked for as a substring of the whole log, so their order is not
    // checked.
    const std::string log = ReadFile(core->log.path());
    for (const char* line : {"User#Open Settings", "OPEN#Window_Settings", "PROCEDURE#SerialPortSettings:...done.",
                             "PROCEDURE#MatchSettings:...done."})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// A configured stable name that was unplugged at start stays on offer, marked, and
// selected: "Yes" keeps it in the file although the next connect uses what the
// search found.
TEST_F(SettingsCommandTest, AnUnpluggedConfiguredPortIsKeptBySaving) {
    const std::string byId = "/dev/serial/by-id/usb-Brekka_Vantor_0042-if00";
    ProgramSettings settings = core->settings.get();
    settings.serial.port = byId;
    core->settings.set(settings);
    SettingsWindow* w = openWindow();
    ASSERT_NE(w, nullptr);
    auto* ports = w->findChild<QComboBox*>("portList");
    // The by-id path is not among the detected ports, so it is listed with kNotPresentMark after
    // it and selected, while the pty slave is still offered beside it.
    EXPECT_EQ(ports->currentText().toStdString(), byId + kNotPresentMark);
    EXPECT_NE(ports->findText(QString::fromStdString(device.slave())), -1);
    dialogs.answer = Answer::Yes;
    // With Yes set as the answer, closing saves; processEvents runs what the close posted before
    // the file is read.
    w->close();
    QCoreApplication::processEvents();
    SettingsFile file;
    ASSERT_TRUE(file.load(core->settings.filePath));
    // The file holds the bare configured path, without the mark shown in the list.
    EXPECT_EQ(file.readString("serialport", ""), byId);
}

TEST_F(SettingsCommandTest, ASavedBaudRateIsUsedByTheNextConnectAndKeptInTheFile) {
    build(2); // the line parameters are shown at the full service level
    prepare();
    SettingsWindow* settings = openWindow();
    ASSERT_NE(settings, nullptr);
    auto* baud = settings->findChild<QComboBox*>("baudList");
    baud->setCurrentIndex(baud->findText("115200"));
    dialogs.answer = Answer::Yes;
    settings->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(core->settings.get().serial.baud, 115200);

    SettingsFile file;
    ASSERT_TRUE(file.load(core->settings.filePath));
    EXPECT_EQ(file.readInt("serialbaud", 0), 115200);
    EXPECT_EQ(file.readString("serialport", ""), device.slave());

    // No wait follows the click: the connect is expected to have finished once processEvents
    // returns.
    QTest::mouseClick(window->findChild<QWidget*>("connectButton"), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(core->state.connected.load());
    termios t{};
    // Reads the line settings of the port the connect opened; an output speed of B115200 shows the
    // saved baud reached the device, not only the settings.
    ASSERT_EQ(tcgetattr(core->link.port()->fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B115200);
    Disconnect(core->ctx);
}

TEST_F(SettingsCommandTest, CancelKeepsTheWindowAndNoChangesNothing) {
    SettingsWindow* settings = openWindow();
    ASSERT_NE(settings, nullptr);
    auto* connectBox = settings->findChild<QWidget*>("directConnectBox");
    // A click 5 pixels from the left at mid-height lands on the box's indicator, so the window has
    // a change to ask about when it closes.
    QTest::mouseClick(connectBox, Qt::LeftButton, {}, QPoint(5, connectBox->height() / 2));
    // Cancel makes the close refuse, which the next check sees as a window still shown.
    dialogs.answer = Answer::Cancel;
    settings->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->settingsWindow() && window->settingsWindow()->isVisible());
    // No closes without saving: directconnect in memory is still 1 and no file was written.
    dialogs.answer = Answer::No;
    window->settingsWindow()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(core->settings.get().directconnect, 1);
    EXPECT_FALSE(std::filesystem::exists(core->settings.filePath));
}

} // namespace
