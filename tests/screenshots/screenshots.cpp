// Renders the windows to PNG files for the documentation: the main window's three tabs
// at service level 0 and, after a read from the simulator with a script built in the
// step editor, at level 2; the step editor; the serial settings window at each level;
// the first-start, About and progress windows. A program of its own, not a test: tools/screenshots.sh runs it
// under a virtual X screen.
// Usage: screenshots <folder>

#include "FakeViews.h"
#include "TempDir.h"
#include "TestApp.h"

#include "SimServer.h"
#include "app/DisplayRules.h"
#include "app/Session.h"
#include "ui/AboutWindow.h"
#include "ui/FirstStartWindow.h"
#include "ui/Ipv4Edit.h"
#include "ui/LoopDriver.h"
#include "ui/MainWindow.h"
#include "ui/ProgressWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/StepEditorWindow.h"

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

// Runs the event loop until `done` holds or `ms` have passed.
template <class F> bool WaitFor(F done, int ms) { return QTest::qWaitFor(done, ms); }

// The full service view after a real read ("Refresh data (F5)") from the simulator,
// with a script built in the step editor.
void MainWindowAtLevel2WithADeviceShown(Shooter& shooter) {
    TempDir simDir;
    sim::SimOptions options;
    options.linkPath = simDir.file("ttyVNT0");
    sim::SimServer device(options);
    if (!device.start()) {
        std::fprintf(stderr, "simulator did not start\n");
        return;
    }
    Scene scene(2);
    MainWindow& window = *scene.window;
    scene.core.settings.detectedPorts = {options.linkPath};
    scene.core.settings.currentPort = options.linkPath;
    LoopDriver driver(scene.core.ctx);
    SerialParams params;
    params.port = options.linkPath;
    ConnectDevice(scene.core.ctx, params);
    WaitFor([&] { return scene.core.state.connectionState.load() == ConnectionState::DeviceReady; }, 3000);
    scene.dialogs.answer = Answer::Yes;
    window.runCommand(CommandId::Refresh);
    WaitFor([&] { return !scene.window->progressWindow().isVisible() && scene.dialogs.questions.size() == 1; }, 5000);
    QTest::qWait(400);

    // Scripting switched on (the simulator confirms it), then a script of three steps
    // through the editor.
    QTest::mouseClick(scene.child("scriptingBox"), Qt::LeftButton, {}, QPoint(5, 10));
    WaitFor([&] { return scene.core.state.scripting.load() == Scripting::Confirmed; }, 2000);
    struct Step {
        int action;    // position in the action list: "Mute AMP", "Load Preset", "Unmute AMP"
        int parameter; // preset number, -1 for none
    };
    for (const Step& step : {Step{1, -1}, Step{2, 12}, Step{4, -1}}) {
        const auto [action, parameter] = step;
        QTest::mouseClick(scene.child("addStepButton"), Qt::LeftButton);
        StepEditorWindow* editor = window.stepEditor();
        if (!editor)
            break;
        editor->actionList()->setCurrentIndex(action);
        if (parameter >= 0)
            editor->parameterList()->setCurrentIndex(parameter - 1);
        editor->confirm();
        QTest::qWait(20);
    }
    window.flushMonitor();
    scene.saveTabs(shooter, QStringLiteral("main-level2-"));

    QTest::mouseClick(scene.child("addStepButton"), Qt::LeftButton);
    if (StepEditorWindow* editor = window.stepEditor()) {
        editor->actionList()->setCurrentIndex(2);
        editor->parameterList()->setCurrentIndex(11);
        shooter.save(*editor, QStringLiteral("step-editor"));
        editor->close();
    }
    Disconnect(scene.core.ctx);
}

// The serial settings window at each service level.
void SettingsWindows(Shooter& shooter) {
    for (int level = 0; level <= 2; ++level) {
        Scene scene(level);
        scene.window->runCommand(CommandId::Settings);
        if (SettingsWindow* settings = scene.window->settingsWindow()) {
            shooter.save(*settings, QStringLiteral("settings-level%1").arg(level));
            scene.dialogs.answer = Answer::No;
            settings->close();
        }
    }
}

void FirstStartAboutAndProgressWindows(Shooter& shooter) {
    FirstStartWindow first(QStringLiteral(VANTOR_SOURCE_DIR "/assets/prog_logo3.png"));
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
    SettingsWindows(shooter);
    FirstStartAboutAndProgressWindows(shooter);
    return shooter.failures() == 0 ? 0 : 1;
}
