#pragma once
// The real main window with its real message boxes and the real loop driver, on a
// simulated device that can be unplugged and plugged in again under the same path.

#include "UiTest.h"

#include "SimServer.h"
#include "ui/LoopDriver.h"
#include "ui/QtDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace vantor::test {

// Watches the message boxes as they come up: keeps each one's text, in order, and
// presses the button its rule names (none: the box stays open for now). The boxes run
// their own event loop, so the watch is a timer.
class BoxWatch {
public:
    using Rule = std::function<QAbstractButton*(QMessageBox&)>;
    BoxWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start(5);
    }
    // The rule for the boxes from now on.
    void answer(Rule rule) { rule_ = std::move(rule); }
    // OK or Yes, whatever the box says.
    static QAbstractButton* Accept(QMessageBox& box) {
        QAbstractButton* ok = box.button(QMessageBox::Ok);
        return ok ? ok : box.button(QMessageBox::Yes);
    }
    const QStringList& texts() const { return texts_; }
    QMessageBox* open() const { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

private:
    void look() {
        QMessageBox* box = open();
        if (!box)
            return;
        if (box != last_) {
            last_ = box;
            texts_ << box->text();
        }
        if (QAbstractButton* press = rule_ ? rule_(*box) : nullptr)
            QTest::mouseClick(press, Qt::LeftButton);
    }
    QTimer timer_;
    Rule rule_ = Accept;
    QPointer<QMessageBox> last_;
    QStringList texts_;
};

struct LinkWindowFixture : ::testing::Test {
    TempDir dir;
    QtDialogs dialogs;
    std::unique_ptr<TestApp> core;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<LoopDriver> driver;
    std::unique_ptr<sim::SimServer> device;
    std::vector<std::unique_ptr<sim::SimServer>> unplugged;
    sim::SimOptions options;
    BoxWatch boxes;

    // The device's path is one the port search finds.
    std::string portPath() const { return dir.file("ttyVNT0"); }

    void SetUp() override {
        ::setenv("VANTOR_SCAN_PREFIXES", dir.file("ttyVNT").c_str(), 1);
        options.linkPath = portPath();
        options.baud = 0;
        core = std::make_unique<TestApp>(dialogs, dir.path());
        ProgramSettings settings = core->settings.get();
        settings.directconnect = 1; // a port that comes back is connected again
        settings.directrefresh = 0;
        settings.serial.baud = 115200;
        settings.serial.port = portPath();
        core->settings.set(settings);
        core->settings.currentPort = portPath();
        core->settings.detectedPorts = {portPath()};
        window = std::make_unique<MainWindow>(core->ctx);
        dialogs.setParentWindow(window.get());
        core->views.setMain(window.get());
        core->views.setProgress(&window->progressView());
        window->bindShortcuts();
        RefreshConnectionControls(core->ctx);
        window->show();
        window->activateWindow();
        if (QApplication::activeWindow() != window.get())
            QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        driver = std::make_unique<LoopDriver>(core->ctx);
    }
    void TearDown() override {
        boxes.answer(BoxWatch::Accept);
        (void)QTest::qWaitFor([&] { return core->workers.running() == 0 && !boxes.open(); }, 10000);
        Disconnect(core->ctx);
        driver.reset();
        core->views.setMain(nullptr);
        core->views.setProgress(nullptr);
        dialogs.shutdown();
        window.reset();
        ::unsetenv("VANTOR_SCAN_PREFIXES");
    }

    bool plugIn() {
        if (device)
            unplug();
        device = std::make_unique<sim::SimServer>(options);
        return device->start();
    }
    void unplug() {
        device->stop();
        unplugged.push_back(std::move(device));
    }

    template <class W = QWidget> W* child(const char* name) {
        W* widget = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no " << name;
        return widget;
    }
    void click(const char* name) { QTest::mouseClick(child(name), Qt::LeftButton); }
    QString status() { return child<QLabel>("statusText")->text(); }
    bool ready() const { return core->state.connectionState.load() == ConnectionState::DeviceReady; }
    // Connects with the real button and waits for the handshake.
    bool connectByButton() {
        click("connectButton");
        return QTest::qWaitFor([&] { return ready() && status() == "Device in servicemode!"; }, 5000);
    }
};

} // namespace vantor::test
