// What a screen reader is told as it happens: the status line's new text, the progress
// window's message and value, a message box as an alert. Qt tells assistive tools only
// while its accessibility bridge is on, which needs an X screen and the accessibility
// bus; the recording test runs in such a session that the other test starts.

#include "UiTest.h"

#include "ui/OperatingPage.h"
#include "ui/ProgressWindow.h"
#include "ui/QtDialogs.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace vantor;
using namespace vantor::test;

namespace {

struct Heard {
    QAccessible::Event type;
    QString object; // objectName, or the class where there is none
    QString text;   // the name; for a value change the new value; for an alert every text
};

std::vector<Heard>& HeardEvents() {
    static std::vector<Heard> heard;
    return heard;
}

void Record(QAccessibleEvent* event) {
    const QAccessible::Event type = event->type();
    if (type != QAccessible::NameChanged && type != QAccessible::ValueChanged && type != QAccessible::Alert &&
        type != QAccessible::ObjectShow && type != QAccessible::TextInserted && type != QAccessible::TextUpdated &&
        type != QAccessible::Focus)
        return;
    QObject* object = event->object();
    QAccessibleInterface* iface = event->accessibleInterface();
    if (!object || !iface)
        return;
    QString text;
    if (type == QAccessible::ValueChanged)
        text = static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
    else if (type == QAccessible::TextInserted)
        text = static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
    else if (type == QAccessible::TextUpdated)
        text = static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
    else if (type == QAccessible::ObjectShow)
        text = iface->role() == QAccessible::Notification ? iface->text(QAccessible::Name) : QString();
    else if (type == QAccessible::NameChanged || type == QAccessible::Focus)
        text = iface->text(QAccessible::Name);
    else
        for (const QAccessible::Text what : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
            text += iface->text(what) + QLatin1Char('\n');
    const QString name =
        object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className()) : object->objectName();
    HeardEvents().push_back({type, name, text});
}

::testing::AssertionResult WasHeard(QAccessible::Event type, const QString& object, const QString& text) {
    QStringList all;
    for (const Heard& h : HeardEvents()) {
        if (h.type == type && h.object == object && h.text.contains(text))
            return ::testing::AssertionSuccess();
        all << QStringLiteral("%1 %2 \"%3\"").arg(int(h.type), 0, 16).arg(h.object, h.text.trimmed());
    }
    return ::testing::AssertionFailure() << "no event " << std::hex << int(type) << " on " << object.toStdString()
                                         << " with \"" << text.toStdString() << "\"; heard:\n"
                                         << all.join(QLatin1Char('\n')).toStdString();
}

int TimesHeard(QAccessible::Event type, const QString& object, const QString& text) {
    int times = 0;
    for (const Heard& h : HeardEvents())
        times += h.type == type && h.object == object && h.text == text;
    return times;
}

struct AnnouncementTest : MainWindowFixture {
    void SetUp() override {
        // The bridge goes on once the accessibility bus answers, a few turns of the loop in.
        QAccessible::installUpdateHandler(Record);
        if (!qEnvironmentVariableIsSet("VANTOR_A11Y_SESSION"))
            GTEST_SKIP() << "no accessibility bus here; AnnouncementSession runs this test in one";
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 3000))
            << "the accessibility bridge did not come on";
        MainWindowFixture::SetUp();
        HeardEvents().clear();
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        QAccessible::installUpdateHandler(nullptr);
    }
};

} // namespace

// A window as the window manager shows it: with the keys.
::testing::AssertionResult Activated(QWidget& window) {
    window.activateWindow();
    if (QTest::qWaitFor([&window] { return QApplication::activeWindow() == &window; }, 3000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << window.objectName().toStdString() << " did not become active";
}

// Where a notification stands among what was told, or -1.
int PlaceOf(QAccessible::Event type, const QString& object, const QString& text) {
    const std::vector<Heard>& heard = HeardEvents();
    for (std::size_t i = 0; i < heard.size(); ++i)
        if (heard[i].type == type && heard[i].object == object && heard[i].text == text)
            return static_cast<int>(i);
    return -1;
}

TEST_F(AnnouncementTest, StatusProgressAndMessageBoxesReachAScreenReaderAsTheyChange) {
    ASSERT_TRUE(Activated(*window));
    window->setStatusText("Config read");
    QTest::qWait(20);
    EXPECT_TRUE(WasHeard(QAccessible::NameChanged, "statusText", "Config read"));
    window->setStatusText("Device in servicemode!");
    QTest::qWait(20);
    EXPECT_TRUE(WasHeard(QAccessible::NameChanged, "statusText", "Device in servicemode!"));
    // The same status again (a second write) is told again.
    window->setStatusText("Device in servicemode!");
    QTest::qWait(20);
    EXPECT_EQ(TimesHeard(QAccessible::NameChanged, "statusText", "Device in servicemode!"), 2);
    // A screen reader reads a label's change only where its focus is: the status comes
    // as a notification that appears, each time.
    EXPECT_EQ(TimesHeard(QAccessible::ObjectShow, "announcer", "Device in servicemode!"), 2);
    EXPECT_TRUE(WasHeard(QAccessible::ObjectShow, "announcer", "Config read"));

    ProgressWindow& progress = window->progressWindow();
    // The window manager gives the progress window the keys, and gives them back to
    // the main window when it closes.
    const auto open = [&progress](const char* message) {
        progress.openWith(message, false, "Abort");
        ASSERT_TRUE(Activated(progress));
        QTest::qWait(20);
    };
    const auto close = [this, &progress] {
        progress.closeWindow();
        ASSERT_TRUE(Activated(*window));
    };
    open("Read Config from the device...");
    progress.applyUpdate(40, false);
    progress.applyUpdate(100, true);
    EXPECT_TRUE(WasHeard(QAccessible::NameChanged, "progressMessage", "Read Config from the device..."));
    EXPECT_TRUE(WasHeard(QAccessible::ValueChanged, "progressBar", "40"));
    EXPECT_TRUE(WasHeard(QAccessible::ValueChanged, "progressBar", "100"));
    close();
    // Each transfer's message is told, a new one and the same again (the window is
    // built once and only hidden between transfers).
    open("Write Script to the device...");
    close();
    open("Write Script to the device...");
    close();
    EXPECT_EQ(TimesHeard(QAccessible::NameChanged, "progressMessage", "Write Script to the device..."), 2);
    EXPECT_EQ(TimesHeard(QAccessible::ObjectShow, "announcer", "Write Script to the device..."), 2);

    // A real message box, answered once it is up.
    QtDialogs boxes;
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    timer->start(5);
    boxes.message("Not supported!", Icon::Error);
    EXPECT_TRUE(WasHeard(QAccessible::Alert, "QMessageBox", "Not supported!"));
}

// A reader that hears of one window going and another coming stops speaking and drops
// what it had queued: news set while a transfer's window has the keys waits until the
// main window has them back, and comes after the gadget that has the focus again.
TEST_F(AnnouncementTest, NewsWhileAnotherWindowHasTheKeysIsToldOnceTheWindowHasThemBack) {
    ASSERT_TRUE(Activated(*window));
    ProgressWindow& progress = window->progressWindow();
    progress.openWith("Read from device...", false, "Abort");
    ASSERT_TRUE(Activated(progress));
    HeardEvents().clear();
    window->setStatusText("Receive CHIP Data...");
    window->setStatusText("Refresh...finsh!");
    QTest::qWait(50);
    // The status line itself changes at once.
    EXPECT_TRUE(WasHeard(QAccessible::NameChanged, "statusText", "Refresh...finsh!"));
    EXPECT_EQ(PlaceOf(QAccessible::ObjectShow, "announcer", "Refresh...finsh!"), -1);

    progress.closeWindow();
    ASSERT_TRUE(Activated(*window));
    ASSERT_TRUE(
        QTest::qWaitFor([] { return PlaceOf(QAccessible::ObjectShow, "announcer", "Refresh...finsh!") >= 0; }, 2000))
        << WasHeard(QAccessible::ObjectShow, "announcer", "Refresh...finsh!").message();
    // Once, the latest news only, and after the focus.
    EXPECT_EQ(TimesHeard(QAccessible::ObjectShow, "announcer", "Refresh...finsh!"), 1);
    EXPECT_EQ(PlaceOf(QAccessible::ObjectShow, "announcer", "Receive CHIP Data..."), -1);
    const auto focus = std::find_if(HeardEvents().begin(), HeardEvents().end(),
                                    [](const Heard& h) { return h.type == QAccessible::Focus; });
    if (focus != HeardEvents().end()) {
        EXPECT_LT(focus - HeardEvents().begin(), PlaceOf(QAccessible::ObjectShow, "announcer", "Refresh...finsh!"));
    }

    // Active already: told at once.
    window->setStatusText("Device in servicemode!");
    QTest::qWait(20);
    EXPECT_EQ(TimesHeard(QAccessible::ObjectShow, "announcer", "Device in servicemode!"), 1);

    // A transfer's window that closes before it had the keys takes its message along.
    HeardEvents().clear();
    progress.openWith("Save to device...", false, "Abort");
    progress.closeWindow();
    QTest::qWait(50);
    EXPECT_EQ(PlaceOf(QAccessible::ObjectShow, "announcer", "Save to device..."), -1);

    // A window that does not get the keys back (no window manager to give them) has
    // its news told all the same, a few seconds late.
    progress.openWith("Save to device...", false, "Abort");
    ASSERT_TRUE(Activated(progress));
    window->setStatusText("Save Config to Device...finsh!");
    QTest::qWait(20);
    EXPECT_EQ(PlaceOf(QAccessible::ObjectShow, "announcer", "Save Config to Device...finsh!"), -1);
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return PlaceOf(QAccessible::ObjectShow, "announcer", "Save Config to Device...finsh!") >= 0; }, 10000));
    progress.closeWindow();
}

// Orca 43 says nothing of an open Qt menu itself, only of its chosen item: each menu
// is told by its title as it opens, before that item, the menu bar's by their keys
// and the communication monitor's context menu alike.
TEST_F(AnnouncementTest, EachMenuIsToldByItsTitleAsItOpensBeforeItsFirstItem) {
    ASSERT_TRUE(Activated(*window));
    window->findChild<QWidget*>("connectButton")->setFocus(Qt::TabFocusReason);
    const struct {
        Qt::Key key;
        const char* menu;
        const char* told;
        const char* first;
    } cases[] = {{Qt::Key_D, "menuDatei", "Datei menu", "Save current configuration"},
                 {Qt::Key_E, "menuDevice", "Device menu", "Refresh data (F5)"},
                 {Qt::Key_Question, "menuHelp", "? menu", "About"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menu);
        HeardEvents().clear();
        QTest::keyClick(QApplication::focusWidget(), c.key, Qt::AltModifier);
        auto* menu = window->findChild<QMenu*>(c.menu);
        ASSERT_TRUE(QTest::qWaitFor([menu] { return QApplication::activePopupWidget() == menu; }, 2000));
        QTest::qWait(20);
        const int told = PlaceOf(QAccessible::ObjectShow, "announcer", c.told);
        EXPECT_GE(told, 0) << WasHeard(QAccessible::ObjectShow, "announcer", c.told).message();
        const int first = PlaceOf(QAccessible::Focus, c.menu, c.first);
        EXPECT_GE(first, 0) << WasHeard(QAccessible::Focus, c.menu, c.first).message();
        EXPECT_LT(told, first);
        QTest::keyClick(menu, Qt::Key_Escape);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
    }

    // Right goes on to the next menu: told by its title, and the last focus told is its
    // first item, not the gadget under the menus that Qt reports on the way.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    HeardEvents().clear();
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Right);
    auto* device = window->findChild<QMenu*>("menuDevice");
    ASSERT_TRUE(QTest::qWaitFor([device] { return QApplication::activePopupWidget() == device; }, 2000));
    QTest::qWait(100);
    EXPECT_TRUE(WasHeard(QAccessible::ObjectShow, "announcer", "Device menu"));
    const auto lastFocus = std::find_if(HeardEvents().rbegin(), HeardEvents().rend(),
                                        [](const Heard& h) { return h.type == QAccessible::Focus; });
    ASSERT_NE(lastFocus, HeardEvents().rend());
    EXPECT_EQ(lastFocus->object.toStdString(), "menuDevice");
    EXPECT_EQ(lastFocus->text.toStdString(), "Refresh data (F5)");
    QTest::keyClick(device, Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));

    // The monitor's menu, opened by the keyboard's menu key.
    auto* monitor = window->findChild<QWidget*>("monitor");
    ASSERT_NE(monitor, nullptr);
    HeardEvents().clear();
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5), monitor->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(monitor, &key);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    EXPECT_EQ(QApplication::activePopupWidget()->objectName(), "monitorMenu");
    EXPECT_TRUE(WasHeard(QAccessible::ObjectShow, "announcer", "Communication monitor menu"));
    QApplication::activePopupWidget()->close();
}

// A file dialog that closes leaves the focus where it was before; a screen reader is
// told where that is, or the person does not know where the keys go now.
TEST_F(AnnouncementTest, TheFocusIsToldWhenAFileDialogCloses) {
    QtDialogs boxes;
    boxes.setParentWindow(window.get());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QWidget* connect = window->findChild<QWidget*>("connectButton");
    connect->setFocus(Qt::TabFocusReason);
    bool closed = false;
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &closed] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            HeardEvents().clear();
            closed = true;
            dialog->reject();
        }
    });
    timer->start(5);
    EXPECT_EQ(boxes.openFile({"Brekka Config Vantor | Open AMP config...", "", "All Data(*.*) |*.*", 0}), "");
    ASSERT_TRUE(closed);
    // The window manager gives the window its activation back.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([] { return WasHeard(QAccessible::Focus, "connectButton", "Connect"); }, 3000))
        << WasHeard(QAccessible::Focus, "connectButton", "Connect").message();
    boxes.shutdown();
}

TEST_F(AnnouncementTest, AListBoxChangedByTheKeysIsToldAsItsNewEntry) {
    auto* list = window->findChild<QComboBox*>(QStringLiteral("scriptNumberList"));
    ASSERT_NE(list, nullptr);
    window->operatingPage().setScriptControlsActive(true);
    window->findChild<QTabWidget*>()->setCurrentWidget(&window->operatingPage());
    window->activateWindow();
    list->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->hasFocus(); }, 2000));
    QAccessible::queryAccessibleInterface(list); // as a reader asks when the focus comes
    HeardEvents().clear();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentText(), "2");
    EXPECT_TRUE(WasHeard(QAccessible::TextInserted, "scriptNumberList", "2"));
    // Set by the program (a read shows the device's entry), not by the user: the
    // reader hears it when the focus comes.
    HeardEvents().clear();
    list->clearFocus();
    list->setCurrentIndex(4);
    EXPECT_EQ(TimesHeard(QAccessible::TextInserted, "scriptNumberList", "5"), 0);
}

TEST_F(AnnouncementTest, TheStepsListTellsTheRowTheArrowsChoose) {
    OperatingPage& page = window->operatingPage();
    page.setScriptControlsActive(true);
    window->findChild<QTabWidget*>()->setCurrentWidget(&page);
    QListWidget& steps = *page.steps();
    steps.clear();
    steps.addItems({"192.168.1.20#mute#all", "192.168.1.20#unmute#all"});
    ASSERT_TRUE(Activated(*window));
    steps.setFocus();
    steps.setCurrentRow(0);
    ASSERT_TRUE(QTest::qWaitFor([&steps] { return steps.hasFocus(); }, 2000));
    HeardEvents().clear();
    QTest::keyClick(&steps, Qt::Key_Down);
    EXPECT_TRUE(WasHeard(QAccessible::Focus, "stepsList", "192.168.1.20#unmute#all"));
}

TEST_F(AnnouncementTest, AReadShowingTheSameValuesAgainTellsNothingNew) {
    // A read sets every field at once; a screen reader drops what comes in a flood,
    // the status among it, so fields that keep their values stay quiet.
    const uint32_t ip = 192u | 168u << 8 | 1u << 16 | 50u << 24;
    window->showDeviceAddresses(ip, 0x00FFFFFFu);
    window->showAmplifier(ip + (10u << 24), "4321", false);
    QTest::qWait(20);
    EXPECT_TRUE(WasHeard(QAccessible::TextInserted, "octet4", "50"));
    HeardEvents().clear();
    window->showDeviceAddresses(ip, 0x00FFFFFFu);
    window->showAmplifier(ip + (10u << 24), "4321", false);
    QTest::qWait(20);
    EXPECT_EQ(std::count_if(HeardEvents().begin(), HeardEvents().end(),
                            [](const Heard& h) {
                                return h.type == QAccessible::TextUpdated || h.type == QAccessible::TextInserted;
                            }),
              0);
    // A field that changes is told.
    window->showDeviceAddresses(ip + (27u << 24), 0x00FFFFFFu);
    QTest::qWait(20);
    EXPECT_TRUE(WasHeard(QAccessible::TextUpdated, "octet4", "77"));
}

// Runs the recording tests above under a virtual X screen with the accessibility bus,
// where Qt's bridge is on as it is for a screen reader.
TEST(AnnouncementSession, RecordingTestPassesWithTheAccessibilityBridgeOn) {
    if (qEnvironmentVariableIsSet("VANTOR_A11Y_SESSION"))
        GTEST_SKIP() << "already inside the session";
    for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/dbus-run-session", "/usr/libexec/at-spi-bus-launcher"})
        if (!std::filesystem::exists(tool))
            GTEST_SKIP() << tool << " is not installed";
    const std::string command =
        std::string("QT_SCALE_FACTOR= ") + VANTOR_SOURCE_DIR + "/tests/support/a11y-session.sh " +
        std::filesystem::read_symlink("/proc/self/exe").string() + " --gtest_filter=AnnouncementTest.* 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 7 tests"), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}
