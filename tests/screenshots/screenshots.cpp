// Renders the windows to PNG files for the documentation: the main window's three tabs
// at service level 0 and, with a device shown, at level 2, the first-start, About and
// progress windows. A program of its own, not a test: tools/screenshots.sh runs it
// under a virtual X screen.
// Usage: screenshots <folder>

#include "FakeViews.h"
#include "TempDir.h"
#include "TestApp.h"

#include "app/DisplayRules.h"
#include "app/Logo.h"
#include "ui/AboutWindow.h"
#include "ui/FirstStartWindow.h"
#include "ui/Ipv4Edit.h"
#include "ui/MainWindow.h"
#include "ui/ProgressWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace vantor;
using namespace vantor::test;

namespace {

class Shooter {
public:
    explicit Shooter(QString folder) : folder_(std::move(folder)) {}

    // Writes `widget` as it is on screen now; a file that cannot be written is counted.
    void save(QWidget& widget, const QString& name) {
        QTest::qWait(50); // let queued view calls and the first paint happen
        const QString path = QDir(folder_).filePath(name + QStringLiteral(".png"));
        if (widget.grab().save(path)) {
            std::printf("%s\n", qPrintable(path));
        } else {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures_;
        }
    }
    int failures() const { return failures_; }

private:
    QString folder_;
    int failures_ = 0;
};

// A main window over a core of its own in the state start-up leaves: not connected,
// no scripting.
struct Scene {
    explicit Scene(int level) {
        core.state.serviceLevel = static_cast<ServiceLevel>(level);
        window = std::make_unique<MainWindow>(core.ctx);
        core.views.setMain(window.get());
        core.views.setProgress(&window->progressView());
        window->show();
        core.settings.detectedPorts = {"/dev/ttyACM0", "/dev/ttyUSB0"};
        core.settings.currentPort = "/dev/ttyACM0";
        UpdateLinkButtons(core.ctx);
        RefreshConnectionControls(core.ctx);
        UpdateScriptControls(core.ctx);
    }
    ~Scene() {
        core.views.setMain(nullptr);
        core.views.setProgress(nullptr);
        window.reset();
    }
    template <class W = QWidget> W* child(const char* name) { return window->findChild<W*>(QString::fromLatin1(name)); }
    void saveTabs(Shooter& shooter, const QString& prefix) {
        auto* tabs = child<QTabWidget>("tabs");
        const char* names[] = {"connection", "main", "operating"};
        for (int i = 0; i < 3; ++i) {
            tabs->setCurrentIndex(i);
            shooter.save(*window, prefix + QString::fromLatin1(names[i]));
        }
    }

    TempDir dir;
    RecordingDialogs dialogs;
    TestApp core{dialogs, dir.path()};
    std::unique_ptr<MainWindow> window;
};

void MainWindowAtLevel0(Shooter& shooter) {
    Scene scene(0);
    scene.saveTabs(shooter, QStringLiteral("main-level0-"));
}

void MainWindowAtLevel2WithADeviceShown(Shooter& shooter) {
    Scene scene(2);
    MainWindow& window = *scene.window;
    window.showConnectionControls(scene.core.settings.detectedPorts, 0, true);
    window.setConfigButtonsEnabled(true);
    window.setScriptControlsActive(true);
    window.setStatusText("Refresh...finsh!");
    scene.child<Ipv4Edit>("deviceIpField")->setValue(0x0A00A8C0);
    scene.child<Ipv4Edit>("netmaskField")->setValue(0x00FFFFFF);
    scene.child<Ipv4Edit>("ampIpField")->setValue(0x1400A8C0);
    scene.child<QComboBox>("loadingModeList")->setCurrentIndex(1);
    scene.child<QCheckBox>("scriptingBox")->setChecked(true);
    const char* lines[] = {"[SEND]: /ss/check", "/ss/check/ok", "[SEND]: IP", "MY IP: 192.168.0.10",
                           "[SEND]: NET", "NETMASK: 255.255.255.0", "[SEND]: AMPIP", "AMPIP: 1 192.168.0.20",
                           "[SEND]: TEMP", "TEMP: 41.5C"};
    int second = 0;
    for (const char* line : lines)
        window.addMonitorLine("10:15:" + std::to_string(10 + second++) + ": " + line);
    window.appendStep("255.255.255.255#mute#all");
    window.appendStep("192.168.1.20#presetload#3");
    window.flushMonitor();
    scene.saveTabs(shooter, QStringLiteral("main-level2-"));
}

void FirstStartAboutAndProgressWindows(Shooter& shooter) {
    FirstStartWindow first(LoadPngImage(VANTOR_SOURCE_DIR "/assets/prog_logo3.png"));
    first.show();
    shooter.save(first, QStringLiteral("first-start"));
    first.findChild<QComboBox*>("firstStartAnswers")->setCurrentIndex(1);
    shooter.save(first, QStringLiteral("first-start-demo"));

    Scene scene(0);
    scene.window->runCommand(CommandId::About);
    shooter.save(*scene.window->aboutWindow(), QStringLiteral("about"));
    scene.window->progressView().open({.message = "Read Script from the device...", .buttonEnabled = true});
    scene.window->progressView().update(40, false);
    shooter.save(scene.window->progressWindow(), QStringLiteral("progress"));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: screenshots <folder>\n");
        return 2;
    }
    if (!QDir().mkpath(args[1])) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(args[1]));
        return 1;
    }
    Shooter shooter(args[1]);
    MainWindowAtLevel0(shooter);
    MainWindowAtLevel2WithADeviceShown(shooter);
    FirstStartAboutAndProgressWindows(shooter);
    return shooter.failures() == 0 ? 0 : 1;
}
