// The job from the keyboard alone, with the real window, message boxes, file dialog
// and step editor, against the simulated device: read, change the address, write,
// save a configuration file, make a script of two steps and write it.

#include "UiTest.h"

#include "FakeConfigView.h"
#include "SimServer.h"
#include "app/MainLoop.h"
#include "config/ConfigFile.h"
#include "link/Protocol.h"
#include "ui/DevicePage.h"
#include "ui/Ipv4Edit.h"
#include "ui/ProgressWindow.h"
#include "ui/QtDialogs.h"
#include "ui/StepEditorWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

// A key as the keyboard gives it: to the open popup (its list where it has one), else
// to the focused gadget of the active window.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = QApplication::activePopupWidget();
    if (target && target->focusWidget())
        target = target->focusWidget();
    if (!target && QApplication::activeModalWidget())
        target = QApplication::activeModalWidget()->focusWidget();
    if (!target && QApplication::activeWindow())
        target = QApplication::activeWindow()->focusWidget() ? QApplication::activeWindow()->focusWidget()
                                                             : QApplication::activeWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
}

// Once a modal window of kind T is up, `answer` works it with keys: the dialogs run
// their own loop, so the test's keys come from a timer. A window that does not come,
// or one of another kind, fails the test within `limit`, and whatever modal window is
// up then is rejected so that its loop ends.
template <class T> void WhenModal(std::function<void(T&)> answer, std::chrono::milliseconds limit = 5s) {
    auto* timer = new QTimer;
    const auto until = std::chrono::steady_clock::now() + limit;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, until] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* wanted = qobject_cast<T*>(modal)) {
            timer->stop();
            timer->deleteLater();
            answer(*wanted);
        } else if (std::chrono::steady_clock::now() > until) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no " << T::staticMetaObject.className() << " came up; the modal window is "
                          << (modal ? modal->metaObject()->className() : "none");
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        }
    });
    timer->start(10);
}

struct KeyboardJobTest : ::testing::Test {
    TempDir dir;
    QtDialogs dialogs;
    std::unique_ptr<TestApp> core;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainLoop> loop;

    void SetUp() override {
        core = std::make_unique<TestApp>(dialogs, dir.path());
        window = std::make_unique<MainWindow>(core->ctx);
        dialogs.setParentWindow(window.get());
        core->views.setMain(window.get());
        core->views.setProgress(&window->progressView());
        loop = std::make_unique<MainLoop>(core->ctx);
        window->bindShortcuts(); // as at start-up
        window->show();
        window->activateWindow();
        if (QApplication::activeWindow() != window.get())
            QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        settle();
        Disconnect(core->ctx);
        core->views.setMain(nullptr);
        core->views.setProgress(nullptr);
        dialogs.shutdown();
        window.reset();
    }
    // Runs passes and window events until every worker has ended and its calls are shown.
    bool settle(std::chrono::milliseconds limit = 5s) {
        const bool ended = WaitForWorkers(core->workers, limit, [this] {
            loop->runPass();
            QCoreApplication::processEvents();
        });
        loop->runPass();
        QCoreApplication::processEvents();
        // The desktop gives the window back its activation when the progress window
        // on top of it goes; the offscreen platform does not.
        if (window && !QApplication::activeModalWidget() && QApplication::activeWindow() != window.get())
            QApplication::setActiveWindow(window.get());
        return ended;
    }
    template <class W = QWidget> W* child(const char* name) {
        W* widget = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no " << name;
        return widget;
    }
    QString focused() const {
        const QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(nothing)");
    }
    // Presses Tab until the focus is on `name` (or a part of it), at most `limit` times.
    bool tabTo(const char* name, int limit = 30) {
        for (int i = 0; i < limit; ++i) {
            const QWidget* w = QApplication::focusWidget();
            for (; w; w = w->parentWidget())
                if (w->objectName() == QLatin1String(name))
                    return true;
            Press(Qt::Key_Tab);
        }
        return false;
    }
    void type(const QString& text) {
        for (const QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    // Takes `entry` from the focused list as a keyboard user does: Alt+Down opens it,
    // the arrows go to the entry, Enter takes it.
    ::testing::AssertionResult pick(QComboBox& list, const QString& entry) {
        Press(Qt::Key_Down, Qt::AltModifier);
        if (!QTest::qWaitFor([&] { return list.view()->isVisible(); }, 1000))
            return ::testing::AssertionFailure() << "Alt+Down did not open " << list.objectName().toStdString();
        for (int i = 0; i <= list.count() && list.view()->currentIndex().data().toString() != entry; ++i)
            Press(Qt::Key_Down);
        Press(Qt::Key_Return);
        if (!QTest::qWaitFor([&] { return !list.view()->isVisible(); }, 1000))
            return ::testing::AssertionFailure() << "Enter left " << list.objectName().toStdString() << " open";
        if (list.currentText() != entry)
            return ::testing::AssertionFailure()
                   << list.objectName().toStdString() << " shows \"" << list.currentText().toStdString() << "\"";
        return ::testing::AssertionSuccess();
    }
    // The step editor that "Add Step" (Space on the focused button) opens, active.
    StepEditorWindow* openStepEditor() {
        Press(Qt::Key_Space);
        StepEditorWindow* editor = window->stepEditor();
        if (!editor)
            return nullptr;
        // A desktop activates a newly shown window; the offscreen platform leaves a
        // child window inactive.
        if (QApplication::activeWindow() != editor)
            QApplication::setActiveWindow(editor);
        return QTest::qWaitForWindowActive(editor) ? editor : nullptr;
    }
};

} // namespace

TEST_F(KeyboardJobTest, ReadWriteSaveAndScriptWithKeysOnly) {
    sim::SimOptions options;
    options.baud = 0;
    sim::SimServer server(options);
    ASSERT_TRUE(server.start());
    const auto pressEnter = [](QMessageBox& box) {
        QTest::keyClick(box.focusWidget() ? box.focusWidget() : &box, Qt::Key_Return);
    };
    core->settings.detectedPorts = {server.portPath()};
    core->settings.currentPort = server.portPath();
    RefreshConnectionControls(core->ctx);

    // Connect: the Connect button has the focus on the first tab; Space presses it.
    child("connectButton")->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            loop->runPass();
            return core->state.connectionState.load() == ConnectionState::DeviceReady;
        },
        3000));
    ASSERT_TRUE(settle());

    // F5 reads the device once its question is answered with Enter (Yes).
    WhenModal<QMessageBox>(pressEnter);
    Press(Qt::Key_F5);
    ASSERT_TRUE(settle());
    DevicePage& page = window->devicePage();
    ASSERT_EQ(page.deviceIp(), Ipv4Value("192.168.1.50"))
        << child<QLabel>("statusText")->text().toStdString() << " focus " << focused().toStdString() << " active "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "-");

    // Type the new device address: Tab onto the address field, select its first part
    // and type over it, the dots moving on to the next part.
    ASSERT_TRUE(tabTo("deviceIpField")) << focused().toStdString();
    Press(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("10.0.0.7"));
    EXPECT_EQ(page.deviceIp(), Ipv4Value("10.0.0.7"));

    // "PROGRAMMED Config" by Tab and Space; the real question answered with Enter (Yes).
    ASSERT_TRUE(tabTo("programButton")) << focused().toStdString();
    WhenModal<QMessageBox>(pressEnter);
    Press(Qt::Key_Space);
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.device().settings().deviceIp, "10.0.0.7");
    EXPECT_EQ(child<QLabel>("statusText")->text(), "Save Config to Device...finsh!");

    // Save it to a file: Alt+D opens "Datei" on "Save current configuration", Enter
    // runs it, and in the file dialog the name is typed over the proposed one and
    // Enter saves. Qt's own dialog, as a desktop without a native one shows it; a
    // native dialog is not ours to drive.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const std::string saved = dir / "ladder.vntdev";
    bool dialogSeen = false;
    WhenModal<QFileDialog>([&](QFileDialog& dialog) {
        dialogSeen = true;
        EXPECT_EQ(dialog.objectName(), "saveFileDialog");
        const auto* nameField = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == nameField; }, 1000))
            << "the file name field has no focus; " << focused().toStdString() << " has";
        Press(Qt::Key_A, Qt::ControlModifier);
        type(QString::fromStdString(saved));
        Press(Qt::Key_Return); // to the completer's list where it shows, which hands it on
        // A dialog still up after the bounded wait is rejected, so its loop ends.
        if (!QTest::qWaitFor([&] { return !dialog.isVisible(); }, 2000)) {
            ADD_FAILURE() << "Enter did not close the file dialog; focus on " << focused().toStdString();
            dialog.reject();
        }
    });
    Press(Qt::Key_D, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == child("menuDatei"); }, 1000));
    Press(Qt::Key_Return);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
    ASSERT_TRUE(dialogSeen);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(std::filesystem::is_regular_file(saved)) << "no " << saved;
    const ConfigFileLoad file = LoadConfigFile(saved);
    ASSERT_EQ(file.status, ConfigFileLoad::Status::Ok);
    EXPECT_EQ(file.contents.deviceIp, Ipv4Value("10.0.0.7"));
    EXPECT_EQ(QApplication::activeWindow(), window.get()) << "the window has its keyboard back";

    // A script of two steps made in the step editor, written to the device. Ctrl+Tab
    // goes on to the Operating tab, Space on "Scripting actived" switches scripting on.
    Press(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QTabWidget>("tabs")->currentIndex() == 2; }, 1000));
    ASSERT_TRUE(tabTo("scriptingBox")) << focused().toStdString();
    Press(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            loop->runPass();
            return core->state.scripting.load() == Scripting::Confirmed;
        },
        3000));

    // First step: "Mute Channel", channel 2, on one amplifier whose address is typed
    // once "@all" is off (which empties the field).
    ASSERT_TRUE(tabTo("addStepButton")) << focused().toStdString();
    StepEditorWindow* editor = openStepEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(tabTo("actionList")) << focused().toStdString();
    ASSERT_TRUE(pick(*editor->actionList(), QStringLiteral("Mute Channel")));
    ASSERT_TRUE(tabTo("allAmplifiersBox")) << focused().toStdString();
    Press(Qt::Key_Space);
    ASSERT_TRUE(tabTo("addressField")) << focused().toStdString();
    type(QStringLiteral("10.0.0.9"));
    EXPECT_EQ(editor->addressField()->value(), Ipv4Value("10.0.0.9"));
    ASSERT_TRUE(tabTo("parameterList")) << focused().toStdString();
    ASSERT_TRUE(pick(*editor->parameterList(), QStringLiteral("2")));
    ASSERT_TRUE(tabTo("confirmButton")) << focused().toStdString();
    Press(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->stepEditor() == nullptr; }, 1000)) << "the editor stays open";
    ASSERT_TRUE(settle());

    // Second step: "Load Preset" 3 on every amplifier ("@all" stays on); Enter confirms.
    ASSERT_TRUE(tabTo("addStepButton")) << focused().toStdString();
    editor = openStepEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(tabTo("actionList")) << focused().toStdString();
    ASSERT_TRUE(pick(*editor->actionList(), QStringLiteral("Load Preset")));
    ASSERT_TRUE(tabTo("parameterList")) << focused().toStdString();
    ASSERT_TRUE(pick(*editor->parameterList(), QStringLiteral("3")));
    ASSERT_TRUE(tabTo("confirmButton")) << focused().toStdString();
    Press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->stepEditor() == nullptr; }, 1000)) << "the editor stays open";
    ASSERT_TRUE(settle());
    EXPECT_EQ(window->rows(), (std::vector<std::string>{"10.0.0.9#mute#ch#2", "255.255.255.255#presetload#3"}));

    // "Write Script" by Tab and Space, its question answered with Enter (Yes).
    ASSERT_TRUE(tabTo("writeScriptButton")) << focused().toStdString();
    WhenModal<QMessageBox>(pressEnter);
    Press(Qt::Key_Space);
    ASSERT_TRUE(settle());
    EXPECT_EQ(child<QLabel>("statusText")->text(), "Write Script...finsh!");
    // Script 1, the number the list shows, holds the two steps and nothing else.
    std::array<std::string, sim::kScriptSteps> slot;
    slot[0] = "3 10.0.0.9 12 34 2 1";
    slot[1] = "7 255.255.255.255 12 34 3";
    EXPECT_EQ(server.device().settings().scripts[0], slot);

    Disconnect(core->ctx); // before the device goes, or its loss is reported
}
