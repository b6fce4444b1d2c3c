// The link as the person at the window meets it: a device that goes away and comes
// back, a port another program holds, "Disconnect". Real window, real message boxes,
// real loop driver, simulated device.

#include "LinkWindow.h"

#include "link/SerialPort.h"
#include "ui/SettingsWindow.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QTabWidget>

using namespace vantor;
using namespace vantor::test;

namespace {

using LinkWindowTest = LinkWindowFixture;

constexpr int kOperatingTab = 2;

// The box about the lost link waits for the person; the device that comes back in
// the meantime is connected again under it, not only once OK is pressed.
TEST_F(LinkWindowTest, ReconnectsWhileTheLostBoxIsOpen) {
    ASSERT_TRUE(plugIn());
    ASSERT_TRUE(connectByButton());
    QTest::qWait(800); // what the connect scheduled has run: the device is away for long

    bool replugged = false;
    bool backUnderTheBox = false;
    QDeadlineTimer patience;
    boxes.answer([&](QMessageBox& box) -> QAbstractButton* {
        if (box.text() != "Connection to the device lost!")
            return BoxWatch::Accept(box);
        if (!replugged) {
            replugged = true;
            patience.setRemainingTime(8000);
            EXPECT_TRUE(plugIn());
        }
        if (ready())
            backUnderTheBox = true;
        return backUnderTheBox || patience.hasExpired() ? BoxWatch::Accept(box) : nullptr;
    });
    unplug();
    // The box's own loop runs the watch: this wait ends once the box is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return replugged && !boxes.open(); }, 15000));
    EXPECT_TRUE(backUnderTheBox) << "no reconnect while the box was open";
    EXPECT_EQ(boxes.texts(), QStringList{"Connection to the device lost!"});
}

// F8 and "Yes" make an absent stable name the port to use; the device the search
// finds under its own name is still connected again when it comes back.
TEST_F(LinkWindowTest, ReplugReconnectsWhenTheSavedPortIsAbsent) {
    const std::string byId = dir.file("usb-Brekka_Vantor_0042-if00-port0");
    ProgramSettings settings = core->settings.get();
    settings.serial.port = byId;
    core->settings.set(settings);
    ASSERT_TRUE(plugIn());
    ASSERT_TRUE(connectByButton());

    QTest::keyClick(window.get(), Qt::Key_F8);
    SettingsWindow* settingsWindow = window->settingsWindow();
    ASSERT_NE(settingsWindow, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow));
    QTest::keyClick(settingsWindow, Qt::Key_Escape); // "Current Setting save?" Yes
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->settingsWindow() == nullptr; }, 5000));
    ASSERT_EQ(core->settings.currentPort, byId);

    unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core->state.connected.load() && !boxes.open(); }, 5000));
    ASSERT_TRUE(plugIn());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ready(); }, 8000)) << "not connected again";
    EXPECT_EQ(core->settings.currentPort, portPath());
}

// Another program holds the device's port: Connect says so, not that no port is there.
TEST_F(LinkWindowTest, ConnectToABusyPortSaysItIsInUse) {
    ASSERT_TRUE(plugIn());
    // What the start-up search leaves when it finds no port it can open.
    core->settings.currentPort.clear();
    core->settings.detectedPorts.clear();
    ProgramSettings settings = core->settings.get();
    settings.serial.port.clear();
    core->settings.set(settings);
    std::unique_ptr<SerialPort> otherProgram = SerialPort::open(portPath(), settings.serial);
    ASSERT_NE(otherProgram, nullptr);

    click("connectButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts().isEmpty() && !boxes.open(); }, 8000));
    ASSERT_EQ(boxes.texts().size(), 1);
    const QString said = boxes.texts().front();
    EXPECT_TRUE(said.contains("in use by another program")) << said.toStdString();
    EXPECT_FALSE(said.contains("No serial port was found")) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromStdString(portPath()))) << said.toStdString();
    EXPECT_FALSE(core->state.connected.load());
}

// A reconnect happens while the person works elsewhere: their tab and their gadget
// stay theirs.
TEST_F(LinkWindowTest, ReconnectLeavesTheTabAndTheFocus) {
    ASSERT_TRUE(plugIn());
    ASSERT_TRUE(connectByButton());
    auto* tabs = child<QTabWidget>("tabs");
    tabs->setCurrentIndex(kOperatingTab);
    auto* loadingMode = child<QComboBox>("loadingModeList");
    loadingMode->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == loadingMode; }, 2000));

    unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core->state.connected.load() && !boxes.open(); }, 5000));
    // The box is gone: the person is back where they were.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == loadingMode; }, 2000));
    ASSERT_TRUE(plugIn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready(); }, 8000));
    QTest::qWait(100); // the queued focus keeping runs
    EXPECT_EQ(tabs->currentIndex(), kOperatingTab);
    const QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(focused, loadingMode) << (focused ? focused->objectName().toStdString() : "(nothing)");
}

// The status line tells what "Disconnect" did.
TEST_F(LinkWindowTest, DisconnectSaysTheDeviceIsDisconnected) {
    ASSERT_TRUE(plugIn());
    ASSERT_TRUE(connectByButton());
    click("disconnectButton");
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == "Device disconnected!"; }, 2000)) << status().toStdString();
    EXPECT_FALSE(core->state.connected.load());
    EXPECT_TRUE(boxes.texts().isEmpty());
}

} // namespace
