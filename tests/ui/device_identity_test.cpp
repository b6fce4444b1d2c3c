// Which device a write goes to, as the person at the window meets it: another device
// back on the same port, a write with nothing read first, a write cut by a pulled
// cable, two devices answering at start. Real window, real boxes, real loop driver,
// simulated devices with serial numbers of their own.

#include "LinkWindow.h"

#include "TempDir.h"
#include "app/DeviceHistory.h"
#include "app/SettingsFile.h"
#include "app/Startup.h"
#include "config/ConfigFile.h"
#include "config/ConfigFileCommands.h"
#include "config/ConfigHistory.h"
#include "link/Protocol.h"
#include "ui/DevicePage.h"
#include "ui/HistoryWindow.h"
#include "ui/QtStartupUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

using namespace vantor;
using namespace vantor::test;

namespace {

struct DeviceIdentityTest : LinkWindowFixture {
    void SetUp() override {
        LinkWindowFixture::SetUp();
        core->settings.devicesRoot = dir.file("data/devices");
    }
    // Plugs in the device `serial` on the port, holding `memory` when given.
    bool plugInDevice(const std::string& serial, const sim::SimDevice* memory = nullptr) {
        if (device)
            unplug();
        options.chip[5] = serial;
        device = std::make_unique<sim::SimServer>(options);
        if (memory)
            device->editDevice([memory](sim::SimDevice& d) { d = *memory; });
        return device->start();
    }
    std::string root() const { return core->settings.devicesRoot; }
    DeviceHistory history(const std::string& serial) const { return ReadDeviceHistory(root(), serial); }
    std::vector<std::string> folders() const {
        std::vector<std::string> names;
        if (std::filesystem::exists(root()))
            for (const auto& entry : std::filesystem::directory_iterator(root()))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool idle() { return core->workers.running() == 0 && !boxes.open(); }
    // The Main tab's fields as a person leaves them: a new amplifier port.
    void changeAmpPort(const char* port) {
        child<QCheckBox>("defaultPortBox")->setChecked(false);
        child<QLineEdit>("ampPortField")->setText(QString::fromLatin1(port));
    }
    const HistoryField* field(const HistoryEntry& entry, const std::string& name) {
        for (const HistoryField& f : entry.fields)
            if (f.name == name)
                return &f;
        return nullptr;
    }
};

// Another device comes back on the port: the window says so, and a write asks naming
// both, goes to the new one and is filed under its serial alone.
TEST_F(DeviceIdentityTest, AWriteAfterAnotherDeviceCameBackIsFiledUnderThatDevice) {
    ASSERT_TRUE(plugInDevice("00070001"));
    ASSERT_TRUE(connectByButton());
    window->runCommand(CommandId::Refresh);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && status() == "Refresh...finsh!"; }, 8000));

    const QString another = "Another device is connected now: 00070002; the values shown were read from 00070001";
    unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core->state.connected.load() && idle(); }, 5000));
    ASSERT_TRUE(plugInDevice("00070002"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == another && idle(); }, 8000)) << status().toStdString();
    EXPECT_TRUE(boxes.texts().back().startsWith(another)) << boxes.texts().back().toStdString();
    EXPECT_EQ(core->state.identity(), "00070002");

    changeAmpPort("5020");
    const qsizetype before = boxes.texts().size();
    click("programButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && status() == "Save Config to Device...finsh!"; }, 10000))
        << status().toStdString();
    ASSERT_GT(boxes.texts().size(), before);
    const QString question = boxes.texts()[before];
    EXPECT_TRUE(question.contains("00070001") && question.contains("00070002")) << question.toStdString();
    EXPECT_EQ(device->device().settings().ampPort, 5020);

    const DeviceHistory written = history("00070002");
    ASSERT_EQ(written.entries.size(), 1u);
    EXPECT_EQ(written.entries[0].result, kResultVerified);
    EXPECT_FALSE(written.entries[0].backup.empty());
    EXPECT_TRUE(history("00070001").entries.empty()) << "nothing is filed under the device that left";

    // F6 opens on the device connected now.
    window->runCommand(CommandId::DeviceHistory);
    ASSERT_NE(window->historyWindow(), nullptr);
    EXPECT_EQ(window->historyWindow()->findChild<QComboBox*>("historyDeviceList")->currentText(), "00070002");
    window->historyWindow()->close();
}

// A file loaded and written with nothing read on this link: the write reads the device
// first, keeps a backup under its serial, files the write there and marks only what
// changed; no guessed device.
TEST_F(DeviceIdentityTest, AWriteWithNothingReadReadsFirstAndKeepsABackup) {
    ASSERT_TRUE(plugInDevice("00070001"));
    ASSERT_TRUE(connectByButton());
    DeviceConfig file; // the device's values but the amplifier port
    file.deviceIp = Ipv4Value("192.168.1.50");
    file.netmask = Ipv4Value("255.255.255.0");
    file.ampIp = Ipv4Value("192.168.1.60");
    file.ampPort = 5020;
    file.loadingMode = 15;
    ASSERT_TRUE(SaveConfigFile(dir.file("f.vntdev"), "00070001", file));
    ASSERT_TRUE(QTest::qWaitFor([&] { return core->state.identity().has_value(); }, 5000));
    ASSERT_TRUE(LoadConfigFromFile(core->ctx, *window, dir.file("f.vntdev")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 5000));
    click("programButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && status() == "Save Config to Device...finsh!"; }, 10000))
        << status().toStdString();

    EXPECT_EQ(folders(), std::vector<std::string>{"00070001"});
    const DeviceHistory written = history("00070001");
    ASSERT_EQ(written.entries.size(), 1u);
    const HistoryEntry& entry = written.entries[0];
    ASSERT_FALSE(entry.backup.empty());
    EXPECT_TRUE(std::filesystem::exists(entry.backup)) << entry.backup;
    for (const HistoryField& f : entry.fields) {
        ASSERT_TRUE(f.before.has_value()) << f.name;
        EXPECT_EQ(*f.before != f.after, f.name == "AMPPORT") << f.name << ": " << *f.before << " -> " << f.after;
    }
    // The question showed the one change against what the device held.
    EXPECT_TRUE(boxes.texts().front().endsWith("AMP PORT: 1234 -> 5020")) << boxes.texts().front().toStdString();
}

// The cable goes after the address and the netmask went out: one box, naming the fields
// as the Main tab does; once the device is back it is read, and the write is filed
// half-programmed with what it holds, at the time the write ended. The focus is back
// where it was.
TEST_F(DeviceIdentityTest, AWriteCutByALostLinkIsSettledOnceTheDeviceIsBack) {
    ASSERT_TRUE(plugInDevice("00070001"));
    ASSERT_TRUE(connectByButton());
    window->runCommand(CommandId::Refresh);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && status() == "Refresh...finsh!"; }, 8000));
    const qsizetype boxesBefore = boxes.texts().size();

    window->devicePage().setAddresses(Ipv4Value("10.0.0.9"), Ipv4Value("255.0.0.0"), Ipv4Value("10.0.0.60"));
    auto* program = child<QPushButton>("programButton");
    program->setFocus(Qt::TabFocusReason);
    // The cable goes once the device took the netmask.
    QTimer cut;
    sim::SimDevice held;
    std::string writeEnded;
    QObject::connect(&cut, &QTimer::timeout, [&] {
        const std::vector<std::string> lines = device->received();
        if (std::find(lines.begin(), lines.end(), "NET 255.0.0.0") == lines.end())
            return;
        cut.stop();
        held = device->device();
        unplug();
    });
    cut.start(1);
    click("programButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cut.isActive() && core->state.unsettledWrite().has_value(); }, 10000));
    writeEnded = core->state.unsettledWrite()->entry.time;
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 8000));
    ASSERT_EQ(boxes.texts().size(), boxesBefore + 2) << boxes.texts().join("\n---\n").toStdString(); // question, loss
    const QString lost = boxes.texts().back();
    EXPECT_TRUE(lost.startsWith("Connection to the device lost!\nSave Config to Device failed")) << lost.toStdString();
    EXPECT_TRUE(lost.contains("Vantor IP, Vantor Netmask")) << lost.toStdString();
    EXPECT_FALSE(lost.contains("AMPIP")) << lost.toStdString();
    EXPECT_TRUE(history("00070001").entries.empty()) << "filed once settled";

    ASSERT_TRUE(plugInDevice("00070001", &held));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core->state.unsettledWrite() && idle(); }, 10000));
    const DeviceHistory settled = history("00070001");
    ASSERT_EQ(settled.entries.size(), 1u);
    const HistoryEntry& entry = settled.entries[0];
    EXPECT_EQ(entry.result, kResultHalfProgrammed);
    EXPECT_EQ(entry.time, writeEnded);
    EXPECT_TRUE(entry.message.find("Vantor IP 10.0.0.9 (written)") != std::string::npos) << entry.message;
    EXPECT_TRUE(entry.message.find("AMP IP 192.168.1.60 (as before)") != std::string::npos) << entry.message;
    ASSERT_EQ(boxes.texts().size(), boxesBefore + 3);
    EXPECT_TRUE(boxes.texts().back().contains("half-programmed")) << boxes.texts().back().toStdString();
    QTest::qWait(100); // the queued focus keeping runs
    EXPECT_EQ(QApplication::focusWidget(), program);
}

// Two devices answer at start: the one on the configured port is used and the settings
// name it; F6 opens on it.
TEST(DeviceIdentityStartup, TheConfiguredPortIsUsedWhenItAnswers) {
    TempDir dir;
    ::setenv("VANTOR_SCAN_PREFIXES", dir.file("ttyVNT").c_str(), 1);
    std::vector<std::unique_ptr<sim::SimServer>> devices;
    for (const char* serial : {"00070001", "00070002"}) {
        sim::SimOptions options;
        options.linkPath = dir.file(std::string("ttyVNT") + (serial[7] == '1' ? "1" : "2"));
        options.baud = 0;
        options.chip[5] = serial;
        devices.push_back(std::make_unique<sim::SimServer>(options));
        ASSERT_TRUE(devices.back()->start());
    }
    SettingsFile file;
    ProgramSettings saved;
    saved.firststart = 0;
    saved.directconnect = 1;
    saved.serial.port = dir.file("ttyVNT1");
    saved.serial.baud = 115200;
    for (SettingKey key : AllSettingKeys())
        WriteSetting(file, key, saved);
    ASSERT_TRUE(static_cast<bool>(file.save(dir.file(kSettingsFileName))));

    QtDialogs dialogs;
    TestApp core(dialogs, dir.path());
    QtStartupUi ui(core.ctx);
    std::string connectedTo;
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([&] { return core.state.identity().has_value(); }, 8000);
        connectedTo = core.link.portName();
        ui.requestQuit();
    });
    EXPECT_EQ(RunProgram(core.ctx, ui, {}, dir.path()), 0);
    dialogs.shutdown();
    ::unsetenv("VANTOR_SCAN_PREFIXES");
    EXPECT_EQ(connectedTo, dir.file("ttyVNT1"));
    EXPECT_EQ(core.settings.currentPort, dir.file("ttyVNT1"));
}

} // namespace
