// Renders the windows to PNG files for the documentation. Runs only when
// VANTOR_SCREENSHOT_DIR names the folder to write to (tools/screenshots.sh does).

#include "UiTest.h"

#include "app/Logo.h"
#include "ui/AboutWindow.h"
#include "ui/FirstStartWindow.h"
#include "ui/Ipv4Edit.h"
#include "ui/ProgressWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>
#include <QTest>

using namespace vantor;
using namespace vantor::test;

namespace {

// Read on every call; an empty or unset variable makes SetUp skip the test.
QString ShotDir() {
    return qEnvironmentVariable("VANTOR_SCREENSHOT_DIR");
}

void Save(QWidget& widget, const QString& name) {
    // The image is written as the name plus ".png" into the screenshot folder; a failed save fails
    // the test but the other shots still run.
    QTest::qWait(50); // let queued view calls and the first paint happen
    const QString path = QDir(ShotDir()).filePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

// SetUp creates the folder with any missing parents but builds no window; atStart() does that, and
// the window tests need it first.
struct ScreenshotTest : MainWindowFixture {
    void SetUp() override {
        if (ShotDir().isEmpty())
            GTEST_SKIP() << "VANTOR_SCREENSHOT_DIR not set";
        QDir().mkpath(ShotDir());
    }

    // The state start-up leaves: not connected, no scripting.
    void atStart(int level) {
        // Two ports are put in as if detected, with the first as current; the three update calls
        // then bring the link, connection and script controls in line with them.
        build(level);
        core->settings.detectedPorts = {"/dev/ttyACM0", "/dev/ttyUSB0"};
        core->settings.currentPort = "/dev/ttyACM0";
        UpdateLinkButtons(core->ctx);
        RefreshConnectionControls(core->ctx);
        UpdateScriptControls(core->ctx);
    }
    // Tab indexes 0 to 2 go with the names in order, so each file is the prefix plus that tab's
    // name.
    void saveTabs(const QString& prefix) {
        auto* tabs = child<QTabWidget>("tabs");
        const char* names[] = {"connection", "main", "operating"};
        for (int i = 0; i < 3; ++i) {
            tabs->setCurrentIndex(i);
            Save(*window, prefix + QString::fromLatin1(names[i]));
        }
    }
};

} // namespace

TEST_F(ScreenshotTest, MainWindowAtServiceLevel0) {
    atStart(0);
    saveTabs(QStringLiteral("main-level0-"));
}

TEST_F(ScreenshotTest, MainWindowAtServiceLevel2WithADeviceShown) {
    atStart(2);
    window->showConnectionControls(core->settings.detectedPorts, 0, true);
    window->setConfigButtonsEnabled(true);
    window->setScriptControlsActive(true);
    window->setStatusText("Refresh...finsh!");
    child<Ipv4Edit>("deviceIpField")->setValue(0x0A00A8C0);
    child<Ipv4Edit>("netmaskField")->setValue(0x00FFFFFF);
    child<Ipv4Edit>("ampIpField")->setValue(0x1400A8C0);
    child<QComboBox>("loadingModeList")->setCurrentIndex(1);
    child<QCheckBox>("scriptingBox")->setChecked(true);
    const char* lines[] = {"[SEND]: /ss/check", "/ss/check/ok", "[SEND]: IP", "MY IP: 192.168.0.10",
                           "[SEND]: NET", "NETMASK: 255.255.255.0", "[SEND]: AMPIP", "AMPIP: 1 192.168.0.20",
                           "[SEND]: TEMP", "TEMP: 41.5C"};
    // The counter gives each line a timestamp one second later, from 10:15:10 on.
    int second = 0;
    for (const char* line : lines)
        window->addMonitorLine("10:15:" + std::to_string(10 + second++) + ": " + line);
    window->appendStep("255.255.255.255#mute#all");
    window->appendStep("192.168.1.20#presetload#3");
    // The monitor is flushed so all ten lines are on screen before the tabs are saved.
    window->flushMonitor();
    saveTabs(QStringLiteral("main-level2-"));
}

// The first start window is shown on its own, before any main window exists, and saved once for
// each of its first two answers.
TEST_F(ScreenshotTest, FirstStartAboutAndProgressWindows) {
    FirstStartWindow first(LoadPngImage(VANTOR_SOURCE_DIR "/assets/prog_logo3.png"));
    first.show();
    Save(first, QStringLiteral("first-start"));
    first.findChild<QComboBox*>("firstStartAnswers")->setCurrentIndex(1);
    Save(first, QStringLiteral("first-start-demo"));

    atStart(0);
    // The about window is opened the way its command opens it, then saved from the window's own
    // pointer to it.
    window->runCommand(CommandId::About);
    Save(*window->aboutWindow(), QStringLiteral("about"));

    window->progressView().open({.message = "Read Script from the device...", .buttonEnabled = true});
    // The progress window is set to 40 before it is saved.
    window->progressView().update(40, false);
    Save(window->progressWindow(), QStringLiteral("progress"));
}
