// What reaches the device is what the person typed: a read or a loaded file leaves the
// cursor where the next key goes, the amplifier port stays within 1 to 65535, and the
// questions whose Yes loses something start on No. The real window against the
// simulated device; the questions through real message boxes where their keys count.

#include "UiTest.h"

#include "FakeConfigView.h"
#include "SimServer.h"
#include "app/MainLoop.h"
#include "config/ConfigFile.h"
#include "link/Protocol.h"
#include "ui/DevicePage.h"
#include "ui/Ipv4Edit.h"
#include "ui/OperatingPage.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

// The main window over `dialogs`, connected to a fresh simulated device.
struct DeviceWindow {
    explicit DeviceWindow(Dialogs& dialogs, const std::string& folder) : core(dialogs, folder) {
        sim::SimOptions options;
        options.baud = 0;
        server = std::make_unique<sim::SimServer>(options);
        window = std::make_unique<MainWindow>(core.ctx);
        core.views.setMain(window.get());
        core.views.setProgress(&window->progressView());
        loop = std::make_unique<MainLoop>(core.ctx);
        window->bindShortcuts();
        window->show();
        activate();
    }
    ~DeviceWindow() {
        settle();
        Disconnect(core.ctx);
        core.views.setMain(nullptr);
        core.views.setProgress(nullptr);
    }
    ::testing::AssertionResult connect() {
        if (!server->start())
            return ::testing::AssertionFailure() << "the simulator did not start";
        SerialParams params;
        params.port = server->portPath();
        ConnectDevice(core.ctx, params);
        if (!QTest::qWaitFor(
                [&] {
                    loop->runPass();
                    return core.state.connectionState.load() == ConnectionState::DeviceReady;
                },
                3000))
            return ::testing::AssertionFailure() << "no handshake";
        settle();
        return ::testing::AssertionSuccess();
    }
    // A desktop gives the window its activation back when a window on top goes; the
    // offscreen platform does not.
    void activate() {
        window->activateWindow();
        if (QApplication::activeWindow() != window.get())
            QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Runs passes and window events until every worker has ended and its calls are shown.
    bool settle() {
        const bool ended = WaitForWorkers(core.workers, 5s, [this] {
            loop->runPass();
            QCoreApplication::processEvents();
        });
        loop->runPass();
        QCoreApplication::processEvents();
        return ended;
    }
    template <class W = QWidget> W* child(const char* name) {
        W* widget = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no " << name;
        return widget;
    }
    // The lines the device was sent that begin with `prefix`.
    long sent(const std::string& prefix) const {
        const std::vector<std::string> lines = server->received();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    TestApp core;
    std::unique_ptr<sim::SimServer> server;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainLoop> loop;
};

// Each key goes to whichever gadget has the focus at that moment.
void Type(const QString& keys) {
    for (const QChar key : keys) {
        if (key == QLatin1Char('\x7f'))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        else
            QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
    }
}

// Once a message box is up, `act` works it; a box that never comes fails the test.
void WhenBoxOpens(std::function<void(QMessageBox&)> act) {
    auto* timer = new QTimer;
    const auto until = std::chrono::steady_clock::now() + 5s;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, until] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*box);
        } else if (std::chrono::steady_clock::now() > until) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no message box came up";
        }
    });
    timer->start(10);
}

// The key a person presses on a box: to the button that has its focus.
void PressOn(QMessageBox& box, Qt::Key key) { QTest::keyClick(box.focusWidget() ? box.focusWidget() : &box, key); }

} // namespace

// F5 or "Load other configuration" fills the fields while the cursor sits in one: the
// cursor (or the selection) stays where the person sees it, so the next key lands
// there. The fill used to put the cursor at the end of every box, and a digit typed
// then went into the next box.
TEST(TypedValuesTest, FillingTheFieldsLeavesTheCursorWhereTheNextKeyGoes) {
    enum class Fill { Read, Load };
    enum class Place { SelectBox, AfterFirstDigit };
    struct Case {
        const char* what;
        Fill fill;
        const char* field;
        int box;
        Place place;
        const char* keys; // \x7f is Delete
        const char* text; // the field afterwards
    };
    const Case cases[] = {
        {"F5 over a selected box", Fill::Read, "deviceIpField", 0, Place::SelectBox, "7", "7.168.1.50"},
        {"F5, cursor inside a box", Fill::Read, "netmaskField", 1, Place::AfterFirstDigit,
         "\x7f\x7f"
         "4",
         "255.24.255.0"},
        {"a load over a selected box", Fill::Load, "deviceIpField", 0, Place::SelectBox, "7", "7.0.0.7"},
        {"a load, cursor inside a box", Fill::Load, "netmaskField", 1, Place::AfterFirstDigit,
         "\x7f\x7f"
         "4",
         "255.24.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RecordingDialogs dialogs;
        DeviceWindow device(dialogs, dir.path());
        ASSERT_TRUE(device.connect());
        device.child<QTabWidget>("tabs")->setCurrentIndex(1);
        device.window->runCommand(CommandId::Refresh);
        ASSERT_TRUE(device.settle());
        device.activate();

        auto* field = device.child<Ipv4Edit>(c.field);
        OctetBox* box = field->box(c.box);
        if (c.place == Place::SelectBox) {
            QTest::mouseDClick(box, Qt::LeftButton);
        } else {
            QTest::mouseClick(box, Qt::LeftButton);
            QTest::keyClick(box, Qt::Key_Home);
            QTest::keyClick(box, Qt::Key_Right);
        }
        ASSERT_EQ(QApplication::focusWidget(), box);

        if (c.fill == Fill::Read) {
            QTest::keyClick(box, Qt::Key_F5);
        } else {
            DeviceConfig file;
            file.deviceIp = Ipv4Value("10.0.0.7");
            file.netmask = Ipv4Value("255.255.0.0");
            file.ampPort = 1234;
            file.loadingMode = 15;
            ASSERT_TRUE(SaveConfigFile(dir / "other.vntdev", "", file));
            dialogs.fileAnswers = {dir / "other.vntdev"};
            device.window->runCommand(CommandId::LoadConfig);
        }
        ASSERT_TRUE(device.settle());
        device.activate();
        EXPECT_EQ(QApplication::focusWidget(), box) << "the fill moved the focus";
        Type(QString::fromLatin1(c.keys));
        EXPECT_EQ(field->text().toStdString(), c.text);
        EXPECT_TRUE(dialogs.messages.empty());
    }
}

// The port field takes 1 to 65535 as it is typed; a port outside that, however it got
// into the field (typed 0, emptied, a file), is refused before anything is asked or
// sent.
TEST(TypedValuesTest, AmpPortTakesOneTo65535AndAWriteOutsideIsRefusedFirst) {
    TempDir dir;
    RecordingDialogs dialogs;
    DeviceWindow device(dialogs, dir.path());
    ASSERT_TRUE(device.connect());
    device.child<QTabWidget>("tabs")->setCurrentIndex(1);
    device.activate();
    device.child<QCheckBox>("defaultPortBox")->click();
    auto* field = device.child<QLineEdit>("ampPortField");
    const struct {
        const char* keys;
        const char* text;
    } typing[] = {{"99999", "9999"}, {"70000", "7000"}, {"65535", "65535"}, {"0", "0"}, {"080", "080"}};
    field->setFocus(Qt::TabFocusReason);
    for (const auto& t : typing) {
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier); // over what the field holds
        QTest::keyClicks(field, QString::fromLatin1(t.keys));
        EXPECT_EQ(field->text().toStdString(), t.text) << t.keys;
    }

    struct Case {
        const char* what;
        std::function<void()> put;
    };
    const Case cases[] = {
        {"typed 0",
         [&] {
             QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(field, Qt::Key_0);
         }},
        {"emptied",
         [&] {
             QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(field, Qt::Key_Delete);
         }},
        {"a file's 99999",
         [&] {
             DeviceConfig file;
             file.deviceIp = Ipv4Value("192.168.1.50");
             file.netmask = Ipv4Value("255.255.255.0");
             file.ampPort = 99999;
             file.loadingMode = 15;
             ASSERT_TRUE(SaveConfigFile(dir / "port.vntdev", "", file));
             dialogs.fileAnswers = {dir / "port.vntdev"};
             device.window->runCommand(CommandId::LoadConfig);
             ASSERT_TRUE(device.settle());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.put();
        dialogs.questions.clear();
        dialogs.messages.clear();
        const long before = device.server->received().size();
        device.child<QPushButton>("programButton")->click();
        ASSERT_TRUE(device.settle());
        EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"The AMP PORT must be a number from 1 to 65535!"});
        EXPECT_TRUE(dialogs.questions.empty());
        EXPECT_EQ(static_cast<long>(device.server->received().size()), before) << "something was sent";
    }
    EXPECT_EQ(device.sent("AMPPORT "), 0);
    EXPECT_EQ(device.server->device().settings().ampPort, 1234);
}

// After a read of a silent device the addresses are 0.0.0.0. Enter on the write
// question and Enter again on the warning that follows must not program zeros.
TEST(TypedValuesTest, EnterOnTheZeroAddressWarningAnswersNo) {
    TempDir dir;
    QtDialogs dialogs;
    {
        DeviceWindow device(dialogs, dir.path());
        dialogs.setParentWindow(device.window.get());
        ASSERT_TRUE(device.connect());
        device.window->devicePage().setDeviceAddresses(0, 0); // what a silent device leaves
        QString warning;
        bool startsOnNo = false;
        WhenBoxOpens([&](QMessageBox& question) {
            WhenBoxOpens([&](QMessageBox& box) {
                warning = box.text();
                startsOnNo = box.defaultButton() == box.button(QMessageBox::No);
                PressOn(box, Qt::Key_Return);
            });
            PressOn(question, Qt::Key_Return);
        });
        device.child<QPushButton>("programButton")->click();
        ASSERT_TRUE(device.settle());
        EXPECT_TRUE(warning.contains(QStringLiteral("0.0.0.0"))) << warning.toStdString();
        EXPECT_TRUE(startsOnNo);
        EXPECT_EQ(device.sent("IP "), 0);
        EXPECT_EQ(device.server->device().settings().deviceIp, "192.168.1.50");
    }
    dialogs.shutdown();
}

// "Clear Script" asks first, as the other buttons that throw something away do, and the
// question starts on No: a Space too many (after a Tab too far) keeps the steps.
TEST(TypedValuesTest, ClearScriptAsksAndASecondSpaceKeepsTheSteps) {
    TempDir dir;
    QtDialogs dialogs;
    {
        DeviceWindow device(dialogs, dir.path());
        dialogs.setParentWindow(device.window.get());
        OperatingPage& page = device.window->operatingPage();
        page.setScriptControlsActive(true);
        device.child<QTabWidget>("tabs")->setCurrentIndex(2);
        QListWidget& steps = *page.steps();
        steps.clear();
        steps.addItems({"192.168.1.20#mute#all", "192.168.1.20#presetload#12"});
        auto* clear = device.child<QPushButton>("clearScriptButton");

        QString asked;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        WhenBoxOpens([&](QMessageBox& box) {
            asked = box.text();
            icon = box.icon();
            PressOn(box, Qt::Key_Space);
        });
        clear->setFocus(Qt::TabFocusReason);
        QTest::keyClick(clear, Qt::Key_Space);
        EXPECT_EQ(asked, "Really clear the script? All steps in the list will be removed!");
        EXPECT_EQ(icon, QMessageBox::Warning);
        EXPECT_EQ(steps.count(), 2);

        WhenBoxOpens([](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); });
        QTest::keyClick(clear, Qt::Key_Space);
        ASSERT_EQ(steps.count(), 1);
        EXPECT_EQ(steps.item(0)->text(), "");
    }
    dialogs.shutdown();
}
