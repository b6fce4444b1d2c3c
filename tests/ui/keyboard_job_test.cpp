// The job from the keyboard alone, with the real window and real message boxes,
// against the simulated device: read, change the address, write.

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

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

// A key as the keyboard gives it: to the open popup, else to the focused gadget of the
// active window.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = QApplication::activePopupWidget();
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
};

} // namespace

TEST_F(KeyboardJobTest, ReadChangeTheAddressAndWriteWithKeysOnly) {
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

    Disconnect(core->ctx); // before the device goes, or its loss is reported
}
