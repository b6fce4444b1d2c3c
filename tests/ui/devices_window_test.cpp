// The Devices window over simulated devices on ptys: what each row says, a port held by
// another program, a port nothing answers on, the window kept responsive while it
// reads, and opening a row with the keyboard.

#include "LinkWindow.h"

#include "config/ConfigTransfer.h"
#include "link/Protocol.h"
#include "link/SerialPort.h"
#include "ui/DeviceListModel.h"
#include "ui/DevicePage.h"
#include "ui/DevicesWindow.h"
#include "ui/Ipv4Edit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>

namespace vantor::test {
namespace {

struct DevicesWindowTest : LinkWindowFixture {
    std::vector<std::unique_ptr<sim::SimServer>> devices;

    std::string port(int n) const { return dir.file("ttyVNT" + std::to_string(n)); }

    // A device on ttyVNT<n> with its own serial number and address.
    void addDevice(int n, const std::string& serial, const std::string& address, bool silent = false) {
        sim::SimOptions own = options;
        own.linkPath = port(n);
        own.chip[5] = serial;
        own.silent = silent;
        auto server = std::make_unique<sim::SimServer>(own);
        ASSERT_TRUE(server->start());
        server->editDevice([&](sim::SimDevice& d) { d.settings().deviceIp = address; });
        devices.push_back(std::move(server));
    }

    // Opens the window with the real F7 key.
    DevicesWindow* openWithF7() {
        QTest::keyClick(window.get(), Qt::Key_F7);
        return window->devicesWindow();
    }
    static bool WaitDone(DevicesWindow& devices) {
        return !devices.reading() || QSignalSpy(&devices, &DevicesWindow::readingDone).wait(15000);
    }
    // The cell of `column` in the row of `port` as the table shows it; "(no row)" when absent.
    static QString Cell(DevicesWindow& devices, const std::string& port, int column) {
        QAbstractItemModel* shown = devices.table().model();
        for (int row = 0; row < shown->rowCount(); ++row)
            if (shown->index(row, DeviceListModel::PortColumn).data().toString() == QString::fromStdString(port))
                return shown->index(row, column).data().toString();
        return QStringLiteral("(no row)");
    }
};

TEST_F(DevicesWindowTest, ListsEveryPortWithWhatItsDeviceHolds) {
    ProgramSettings settings = core->settings.get();
    settings.serial.port.clear(); // nothing configured: every row comes from the search
    core->settings.set(settings);
    core->settings.currentPort.clear();
    addDevice(1, "VNT-1001", "10.0.0.11");
    addDevice(2, "VNT-1002", "10.0.0.12");
    addDevice(3, "VNT-1003", "10.0.0.13");       // held by another program below
    addDevice(4, "VNT-1004", "10.0.0.14", true); // nothing answers: a port of the machine's own
    std::unique_ptr<SerialPort> otherProgram = SerialPort::open(port(3), settings.serial);
    ASSERT_NE(otherProgram, nullptr);

    // The window's thread goes on while the ports are read: a timer fires meanwhile.
    bool firedWhileReading = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (DevicesWindow* open = window->devicesWindow(); open && open->reading())
            firedWhileReading = true;
    });
    tick.start(5);
    DevicesWindow* devicesWindow = openWithF7();
    ASSERT_NE(devicesWindow, nullptr);
    ASSERT_TRUE(WaitDone(*devicesWindow));
    EXPECT_TRUE(firedWhileReading);

    struct Row {
        int n;
        const char* state;
        const char* serial;
        const char* address;
    };
    const Row rows[] = {
        {1, "answers", "VNT-1001", "10.0.0.11"},        {2, "answers", "VNT-1002", "10.0.0.12"},
        {3, "busy: in use by another program", "", ""}, {4, "(no row)", "(no row)", "(no row)"},
        {5, "(no row)", "(no row)", "(no row)"}, // no such port
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(port(row.n));
        const QString state = Cell(*devicesWindow, port(row.n), DeviceListModel::StateColumn);
        EXPECT_TRUE(state.startsWith(QString::fromLatin1(row.state))) << state.toStdString();
        EXPECT_EQ(Cell(*devicesWindow, port(row.n), DeviceListModel::SerialColumn), QString::fromLatin1(row.serial));
        EXPECT_EQ(Cell(*devicesWindow, port(row.n), DeviceListModel::DeviceAddressColumn),
                  QString::fromLatin1(row.address));
    }
    EXPECT_EQ(Cell(*devicesWindow, port(1), DeviceListModel::LoadingModeColumn),
              "(0x0F) - Mute_All_Channels -> Load_Preset -> Unmute_All_Channels");
    // The device the main window never opened was left alone by the reading too.
    EXPECT_FALSE(core->state.connected.load());
}

TEST_F(DevicesWindowTest, EnterOnARowConnectsTheMainWindowToThatPort) {
    addDevice(1, "VNT-2001", "10.0.1.11");
    addDevice(2, "VNT-2002", "10.0.1.12");
    DevicesWindow* devicesWindow = openWithF7();
    ASSERT_NE(devicesWindow, nullptr);
    ASSERT_TRUE(WaitDone(*devicesWindow));

    // Typed into the filter: only the second device's row stays.
    auto* filter = devicesWindow->findChild<QLineEdit*>(QStringLiteral("devicesFilterEdit"));
    ASSERT_NE(filter, nullptr);
    QTest::keyClicks(filter, QStringLiteral("vnt-2002"));
    ASSERT_EQ(devicesWindow->table().model()->rowCount(), 1);
    devicesWindow->table().setFocus();
    devicesWindow->table().setCurrentIndex(devicesWindow->table().model()->index(0, 0));
    QTest::keyClick(&devicesWindow->table(), Qt::Key_Return);

    ASSERT_TRUE(QTest::qWaitFor([&] { return ready() && core->state.lastRead().has_value(); }, 10000));
    EXPECT_EQ(core->link.portName(), port(2));
    EXPECT_EQ(core->state.lastRead()->serial, "VNT-2002");
    EXPECT_EQ(core->state.lastRead()->config.deviceIp, Ipv4Value("10.0.1.12"));

    // Read again, the port the main window holds is shown as its own, not opened twice.
    ASSERT_TRUE(WaitDone(*devicesWindow));
    filter->clear();
    EXPECT_EQ(Cell(*devicesWindow, port(2), DeviceListModel::StateColumn), "connected");
    // What the main window read of it, once its read has ended.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Cell(*devicesWindow, port(2), DeviceListModel::DeviceAddressColumn) == "10.0.1.12"; }, 5000));
    EXPECT_EQ(Cell(*devicesWindow, port(2), DeviceListModel::SerialColumn), "VNT-2002");
    EXPECT_EQ(Cell(*devicesWindow, port(1), DeviceListModel::StateColumn), "answers");
    EXPECT_TRUE(ready());

    // Let go by the main window, the port is read as any other again.
    click("disconnectButton");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Cell(*devicesWindow, port(2), DeviceListModel::StateColumn) == "answers"; }, 10000));
    EXPECT_EQ(Cell(*devicesWindow, port(2), DeviceListModel::SerialColumn), "VNT-2002");
}

// Each gadget is named by the text it shows (a label by its gadget's), and Escape closes.
TEST_F(DevicesWindowTest, GadgetsAreNamedByTheirTextsAndEscapeCloses) {
    DevicesWindow* devicesWindow = openWithF7();
    ASSERT_NE(devicesWindow, nullptr);
    for (QPushButton* button : devicesWindow->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->text().isEmpty()) << button->objectName().toStdString();
        EXPECT_EQ(button->accessibleName(), button->text()) << button->objectName().toStdString();
    }
    const std::pair<const char*, const char*> labelled[] = {{"devicesFilterLabel", "devicesFilterEdit"},
                                                            {"devicesTableLabel", "devicesTable"}};
    for (const auto& [labelName, gadgetName] : labelled) {
        auto* label = devicesWindow->findChild<QLabel*>(QString::fromLatin1(labelName));
        ASSERT_NE(label, nullptr) << labelName;
        ASSERT_NE(label->buddy(), nullptr) << labelName;
        EXPECT_EQ(label->buddy()->objectName(), QString::fromLatin1(gadgetName));
        EXPECT_EQ(label->buddy()->accessibleName(), label->text());
    }
    EXPECT_EQ(devicesWindow->table().model()->headerData(DeviceListModel::SerialColumn, Qt::Horizontal).toString(),
              "Serial");
    ASSERT_TRUE(WaitDone(*devicesWindow));
    devicesWindow->activateWindow();
    QTest::keyClick(&devicesWindow->table(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->devicesWindow() == nullptr; }, 5000));
}

// Changes typed on the Main tab are not replaced unasked: No leaves the main window as it was.
TEST_F(DevicesWindowTest, OpeningARowAsksBeforeTypedChangesAreReplaced) {
    addDevice(1, "VNT-3001", "10.0.2.11");
    child<QTabWidget>("tabs")->setCurrentWidget(&window->devicePage());
    child<Ipv4Edit>("ampIpField")->box(0)->setFocus(Qt::TabFocusReason);
    for (QChar key : QStringLiteral("172.16.5.9"))
        QTest::keyClick(window->focusWidget(), key.toLatin1());
    ASSERT_TRUE(HoldsUnwrittenChanges(*window));
    DevicesWindow* devicesWindow = openWithF7();
    ASSERT_NE(devicesWindow, nullptr);
    ASSERT_TRUE(WaitDone(*devicesWindow));
    QTest::keyClicks(devicesWindow->findChild<QLineEdit*>(QStringLiteral("devicesFilterEdit")), "VNT-3001");
    ASSERT_EQ(devicesWindow->table().model()->rowCount(), 1);
    boxes.answer([](QMessageBox& box) { return box.button(QMessageBox::No); });
    devicesWindow->table().setFocus();
    QTest::keyClick(&devicesWindow->table(), Qt::Key_Enter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts().isEmpty() && !boxes.open(); }, 5000));
    EXPECT_TRUE(boxes.texts().front().contains("changes not written")) << boxes.texts().front().toStdString();
    EXPECT_FALSE(core->state.connected.load());
    EXPECT_TRUE(HoldsUnwrittenChanges(*window));
}

// "Connect" with the port to use gone searches the ports while the window goes on.
TEST_F(DevicesWindowTest, ConnectSearchesThePortsOffTheWindowsThread) {
    addDevice(0, "VNT-4000", "10.0.3.10", true); // a silent port: the search waits out its answer
    addDevice(1, "VNT-4001", "10.0.3.11");       // the last name that opens: the one connected
    core->settings.currentPort = dir.file("gone");
    bool firedWhileSearching = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (status() == "Searching the ports...")
            firedWhileSearching = true;
    });
    tick.start(1);
    click("connectButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready(); }, 8000));
    EXPECT_TRUE(firedWhileSearching);
    EXPECT_EQ(core->link.portName(), port(1));
}

} // namespace
} // namespace vantor::test
