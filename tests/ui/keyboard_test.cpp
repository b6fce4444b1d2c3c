// The windows worked from the keyboard alone: menus, Tab order, Enter, Space and
// Escape, the steps list, the step editor's lists, and where the focus goes.

#include "UiTest.h"

#include "ui/AboutWindow.h"
#include "ui/ConnectionPage.h"
#include "ui/HistoryWindow.h"
#include "ui/OperatingPage.h"
#include "ui/ProgressWindow.h"
#include "ui/QtDialogs.h"
#include "ui/SettingsWindow.h"
#include "ui/StepEditorWindow.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

using namespace vantor;
using namespace vantor::test;

namespace {

// The gadget a name stands for: the address field for any of its four boxes.
QString FocusName(const QWidget* w) {
    // With no widget, as when no window is active, the name reads "(nothing)", so a failure
    // message still prints something.
    if (!w)
        return QStringLiteral("(nothing)");
    // Each of the four boxes is named from "octet", and its parent is the field. A focus on any of
    // them reports the field's name, so a Tab list holds the field once.
    if (w->objectName().startsWith(QLatin1String("octet")))
        return w->parentWidget()->objectName();
    return w->objectName();
}

// Each test starts with the main window raised and active, so the keys that press() sends reach it
// and not some earlier window.
struct KeyboardTest : MainWindowFixture {
    void SetUp() override {
        MainWindowFixture::SetUp();
        activate(*window);
    }
    static void activate(QWidget& w) {
        w.raise();
        w.activateWindow();
        // The offscreen platform leaves a child window inactive; a desktop activates it.
        if (QApplication::activeWindow() != &w)
            QApplication::setActiveWindow(&w);
        // EXPECT rather than ASSERT: a window that will not become active is reported with both
        // names, and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w)) << FocusName(&w).toStdString() << " is not active, "
                                                     << FocusName(QApplication::activeWindow()).toStdString() << " is";
    }
    // A key as the keyboard gives it: to the open popup, else to the active window's
    // focused gadget.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        // An open popup, such as a menu or a list's drop-down, takes the key first, as it does
        // under a real keyboard grab.
        QWidget* target = QApplication::activePopupWidget();
        // With no popup, the key goes to the active window's focused gadget. If nothing in it has
        // focus, the key goes to the window itself.
        if (!target && QApplication::activeWindow())
            target = QApplication::activeWindow()->focusWidget() ? QApplication::activeWindow()->focusWidget()
                                                                 : QApplication::activeWindow();
        // ASSERT here only leaves press(); the calling test goes on unless it checks for a fatal
        // failure.
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, modifiers);
    }
    // The gadgets that Tab visits from `first` on, as many as `count`.
    static QStringList tabStops(QWidget* first, int count) {
        // The first stop is set directly, and Tab is pressed count-1 times. For example, count 3
        // records `first` and then two more stops. A Tab that wraps round simply records a name
        // twice.
        first->setFocus(Qt::TabFocusReason);
        // The focus is read from `first`'s own window. press() sends to the active window, so that
        // window must be activated beforehand.
        QWidget& window = *first->window();
        QStringList stops{FocusName(window.focusWidget())};
        while (stops.size() < count) {
            press(Qt::Key_Tab);
            stops << FocusName(window.focusWidget());
        }
        return stops;
    }
    static void expectFocusUsable(const char* when) {
        // The short wait lets queued focus moves run before the focus is judged.
        QTest::qWait(20);
        const QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << when;
        // `when` names the step in the failure, and FocusName tells which gadget was left holding
        // the focus.
        EXPECT_TRUE(focused->isVisible() && focused->isEnabled()) << when << ": " << FocusName(focused).toStdString();
    }
    OperatingPage& operating() { return window->operatingPage(); }
    QListWidget& steps() { return *operating().steps(); }
    void setRows(const QStringList& rows) {
        // Clearing first makes the list hold exactly `rows`, whatever the page put there before.
        steps().clear();
        steps().addItems(rows);
    }
};

} // namespace

// Each menu is opened with Alt and its letter, then closed, and the next opens from a closed bar.
TEST_F(KeyboardTest, AltAndALetterOpenEachMenuWithItsFirstItemChosen) {
    const struct {
        Qt::Key key;
        const char* menu;
        const char* first;
    } cases[] = {{Qt::Key_D, "menuDatei", "Save current configuration"},
                 {Qt::Key_E, "menuDevice", "Refresh data (F5)"},
                 {Qt::Key_Question, "menuHelp", "About"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menu);
        press(c.key, Qt::AltModifier);
        auto* menu = child<QMenu>(c.menu);
        // The wait is for this menu in particular to be the popup: another popup, or none, fails
        // the case.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == menu; }, 1000));
        ASSERT_NE(menu->activeAction(), nullptr);
        EXPECT_EQ(menu->activeAction()->text(), c.first);
        // The menu's accessible name must equal its title, without the mnemonic.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(menu)->text(QAccessible::Name), menu->title());
        // The first Escape closes the popup, and the second leaves the menu bar. The wait below
        // checks that no popup is left before the next letter.
        press(Qt::Key_Escape);
        press(Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 1000));
    }
    // The titles stay the texts they were: no mnemonic mark in them. A screen reader
    // hears each title as shown, and its key with it.
    QStringList titles, names, keys;
    // The bar's accessible children are read beside its actions, so the names a screen reader
    // hears are compared with the visible titles.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(window->menuBar());
    ASSERT_NE(bar, nullptr);
    for (const QAction* action : window->menuBar()->actions())
        titles << action->text();
    // The children are taken in the bar's order, so the three lists line up index by index with
    // the titles.
    for (int i = 0; i < bar->childCount(); ++i) {
        QAccessibleInterface* item = bar->child(i);
        ASSERT_NE(item, nullptr) << i;
        names << item->text(QAccessible::Name);
        keys << item->text(QAccessible::Accelerator);
    }
    EXPECT_EQ(titles, (QStringList{"Datei", "Device", "?"}));
    EXPECT_EQ(names, titles);
    // The question-mark menu is reached with Alt+?, the same key the first case pressed.
    EXPECT_EQ(keys, (QStringList{"Alt+D", "Alt+E", "Alt+?"}));

    // And a chosen item runs with Enter.
    press(Qt::Key_Question, Qt::AltModifier);
    // The loop above showed "About" as the chosen first item of this menu, so Enter runs it.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 1000));
    press(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([this] { return window->aboutWindow() != nullptr; }, 1000));
}

namespace {

// Holds every key as Qt's accessibility bridge does while a screen reader runs: the
// reader is asked first, and the key reaches the window once it has answered, late.
// A key that Qt takes as a shortcut is not held.
struct ScreenReaderKeyQueue : QObject {
    // Each held key is a copy, paired with its window under a QPointer. A window destroyed before
    // delivery reads as null, and its key is then dropped rather than posted.
    std::vector<std::pair<QPointer<QWindow>, QKeyEvent*>> held;
    bool eventFilter(QObject* target, QEvent* event) override {
        // Only spontaneous key events are held. The keys that deliver() posts are not spontaneous,
        // so they pass through the filter instead of being caught again. Shortcut overrides are a
        // different event type and are not held either.
        if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !event->spontaneous())
            return false;
        // Keys aimed straight at a QWindow rather than a widget pass untouched.
        auto* widget = qobject_cast<QWidget*>(target);
        if (!widget)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The original event belongs to its sender, so a new event with the same type, key,
        // modifiers and text is kept. It is addressed to the target's top-level window, where a
        // late key would arrive.
        held.emplace_back(widget->window()->windowHandle(),
                          new QKeyEvent(key->type(), key->key(), key->modifiers(), key->text()));
        // Returning true swallows the original, so the widget sees nothing until deliver().
        return true;
    }
    // The reader answers: the keys go on to the window, in their order.
    void deliver() {
        // postEvent takes ownership of each posted key. A key whose window is gone is deleted
        // here, so every copy is freed either way.
        for (auto& [window, key] : held)
            if (window)
                QCoreApplication::postEvent(window, key);
            else
                delete key;
        held.clear();
        // Posted events run only in the event loop. The wait lets them be processed before the
        // test looks.
        QTest::qWait(20);
    }
};

} // namespace

TEST_F(KeyboardTest, AMenuOpenedByItsKeysComesAfterTheKeysTypedBeforeThem) {
    // Connected, on the "Connection" tab, "Disconnect" focused: Alt+? and Enter must
    // run "About" however late a screen reader lets the keys through.
    window->showConnectionControls({"/dev/ttyS0"}, 0, true);
    QTest::qWait(20);
    // Index 0 is the "Connection" tab, where Disconnect sits.
    window->findChild<QTabWidget*>()->setCurrentIndex(0);
    auto* disconnect = child<QPushButton>("disconnectButton");
    ASSERT_TRUE(disconnect->isEnabled());
    disconnect->setFocus();
    // Any click on Disconnect is counted. Neither Alt+? nor Enter may land on it, even though it
    // has the focus.
    QSignalSpy pressed(disconnect, &QPushButton::clicked);

    ScreenReaderKeyQueue reader;
    // The filter is installed on the application, so it sees the key events of every object,
    // whichever has the focus.
    qApp->installEventFilter(&reader);
    // Alt down, ? down and up, Alt up: all four are held until deliver().
    QTest::keyPress(disconnect, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyPress(disconnect, Qt::Key_Question, Qt::AltModifier);
    QTest::keyRelease(disconnect, Qt::Key_Question, Qt::AltModifier);
    QTest::keyRelease(disconnect, Qt::Key_Alt);
    reader.deliver();
    auto* help = child<QMenu>("menuHelp");
    ASSERT_TRUE(QTest::qWaitFor([help] { return QApplication::activePopupWidget() == help; }, 1000));
    ASSERT_NE(help->activeAction(), nullptr);
    EXPECT_EQ(help->activeAction()->text(), "About");
    // Enter is sent to the open menu, but it too is spontaneous and is held until the second
    // deliver().
    QTest::keyClick(help, Qt::Key_Return);
    reader.deliver();
    // The filter goes before the checks, so no later key is held.
    qApp->removeEventFilter(&reader);

    EXPECT_TRUE(QTest::qWaitFor([this] { return window->aboutWindow() != nullptr; }, 1000));
    // Zero clicks: the keys went to the menu, not to the focused button.
    EXPECT_EQ(pressed.count(), 0);
}

TEST_F(KeyboardTest, TabVisitsTheGadgetsOfEachTabInReadingOrder) {
    build(2);
    activate(*window);
    // The script controls are made active so the operating tab's gadgets are in the Tab order.
    operating().setScriptControlsActive(true);
    // With the box unchecked, the expected order has ampPortField right after defaultPortBox.
    child<QCheckBox>("defaultPortBox")->setChecked(false);
    auto* tabs = child<QTabWidget>("tabs");

    tabs->setCurrentIndex(0);
    EXPECT_EQ(tabStops(child("connectButton"), 3), (QStringList{"connectButton", "portList", "disconnectButton"}));
    tabs->setCurrentIndex(1);
    EXPECT_EQ(tabStops(child("deviceIpField"), 8),
              (QStringList{"deviceIpField", "netmaskField", "ampIpField", "defaultPortBox", "ampPortField",
                           "reloadButton", "programButton", "monitor"}));
    tabs->setCurrentIndex(2);
    EXPECT_EQ(tabStops(child("loadingModeList"), 13),
              (QStringList{"loadingModeList", "scriptingBox", "stepsList", "addStepButton", "deleteStepButton",
                           "clearScriptButton", "directEditingButton", "scriptNumberList", "readScriptButton",
                           "writeScriptButton", "deleteFromDeviceButton", "openScriptButton", "saveScriptButton"}));

    window->runCommand(CommandId::Settings);
    SettingsWindow* settings = window->settingsWindow();
    activate(*settings);
    EXPECT_EQ(tabStops(settings->findChild<QWidget*>("portList"), 8),
              (QStringList{"portList", "directConnectBox", "directRefreshBox", "baudList", "dataBitsList",
                           "stopBitsList", "parityList", "handshakeList"}));
    // The settings window is hidden, so the step editor opened next becomes the window in front.
    settings->hide();

    QTest::mouseClick(child("addStepButton"), Qt::LeftButton);
    StepEditorWindow* editor = window->stepEditor();
    activate(*editor);
    EXPECT_EQ(tabStops(editor->actionList(), 3), (QStringList{"actionList", "allAmplifiersBox", "confirmButton"}))
        << "the disabled address field is passed over";
    // Unchecking "all amplifiers" and choosing the first action add addressField and parameterList
    // to the order, between the lists and the button.
    editor->allAmplifiersBox()->setChecked(false);
    editor->actionList()->setCurrentIndex(0);
    EXPECT_EQ(tabStops(editor->actionList(), 5),
              (QStringList{"actionList", "addressField", "allAmplifiersBox", "parameterList", "confirmButton"}));
}

TEST_F(KeyboardTest, EnterAndSpacePressTheFocusedButtonAndAltDownOpensAList) {
    operating().setScriptControlsActive(true);
    child<QTabWidget>("tabs")->setCurrentIndex(2);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        // The two rows are put back before each key, so each key is judged on its own Clear.
        setRows({"a", "b"});
        child("clearScriptButton")->setFocus();
        press(key);
        EXPECT_EQ(steps().count(), 1) << "Clear Script leaves one empty row";
    }

    QTest::mouseClick(child("addStepButton"), Qt::LeftButton);
    StepEditorWindow* editor = window->stepEditor();
    activate(*editor);
    for (QComboBox* list : {editor->actionList(), editor->parameterList()}) {
        // The first action is chosen before each list, so the parameter list is worked under the
        // same action every time.
        editor->actionList()->setCurrentIndex(0);
        list->setFocus();
        press(Qt::Key_Down, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([list] { return list->view()->isVisible(); }, 1000))
            << FocusName(list).toStdString();
        // press() gives Escape to the open drop-down, the active popup, and not to the editor.
        press(Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([list] { return !list->view()->isVisible(); }, 1000));
        EXPECT_TRUE(editor->isVisible()) << "Escape closes the open list first, not its window";
    }
}

TEST_F(KeyboardTest, EscapeClosesAWindowAsItsCloseBoxWould) {
    // The settings window asks first, as on its close box; Cancel keeps it open.
    window->runCommand(CommandId::Settings);
    SettingsWindow* settings = window->settingsWindow();
    activate(*settings);
    dialogs.answer = Answer::Cancel;
    press(Qt::Key_Escape);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(dialogs.questions.back().text, "Current Setting save?");
    dialogs.answer = Answer::No;
    press(Qt::Key_Escape);
    // The window is dropped once it closes, so its accessor reads null.
    EXPECT_TRUE(QTest::qWaitFor([this] { return window->settingsWindow() == nullptr; }, 1000));

    // The step editor closes and adds nothing.
    operating().setScriptControlsActive(true);
    QTest::mouseClick(child("addStepButton"), Qt::LeftButton);
    activate(*window->stepEditor());
    // An action is chosen, so there is a step under way to lose. Escape must still add nothing.
    window->stepEditor()->actionList()->setCurrentIndex(1);
    press(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([this] { return window->stepEditor() == nullptr; }, 1000));
    // The list keeps exactly the one empty row it had.
    EXPECT_EQ(steps().count(), 1);
    EXPECT_EQ(steps().item(0)->text(), "");

    // The borderless progress window closes as its close event would: the transfer is
    // told the user left.
    window->progressWindow().openWith("Read Script from the device...", false, "Abort");
    activate(window->progressWindow());
    // The count is read first, so exactly one abort is expected from the one Escape.
    const uint64_t aborts = core->state.transferAborts;
    press(Qt::Key_Escape);
    EXPECT_FALSE(window->progressWindow().isVisible());
    EXPECT_EQ(core->state.transferAborts, aborts + 1);

    // The About window has no close box and keeps to its "Close" button.
    window->runCommand(CommandId::About);
    activate(*window->aboutWindow());
    press(Qt::Key_Escape);
    // Both checks are needed: the window must still exist and still be shown.
    EXPECT_TRUE(window->aboutWindow() && window->aboutWindow()->isVisible());
}

// Escape on an open list closes the list and nothing else: the settings window does not
// ask to save, the step editor keeps the step being entered. The key is delivered as
// the window system delivers it (to the list's window, offered as a shortcut first),
// which is where it used to reach the window's own Escape as well.
TEST_F(KeyboardTest, EscapeOnAnOpenListClosesOnlyTheList) {
    build(1); // the settings window's line lists show
    activate(*window);
    struct Case {
        const char* what;
        // open() is called afresh for each run, so each run starts from the window's command or
        // button.
        std::function<QComboBox*()> open; // opens the window, returns the list to work
        std::function<QWidget*()> shown;  // the window that must stay
    };
    const Case cases[] = {
        {"settings window, port list",
         [this] {
             // Two ports are set up so the port list has entries to drop down.
             core->settings.detectedPorts = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
             window->runCommand(CommandId::Settings);
             activate(*window->settingsWindow());
             return window->settingsWindow()->findChild<QComboBox*>("portList");
         },
         [this]() -> QWidget* { return window->settingsWindow(); }},
        {"settings window, baud list",
         [this] {
             window->runCommand(CommandId::Settings);
             activate(*window->settingsWindow());
             return window->settingsWindow()->findChild<QComboBox*>("baudList");
         },
         [this]() -> QWidget* { return window->settingsWindow(); }},
        {"history window",
         [this] {
             // Two device folders, each with an empty history file, give the history list two
             // entries.
             const std::filesystem::path root = std::filesystem::path(dir.path()) / "devices";
             for (const char* serial : {"00012345", "00067890"}) {
                 std::filesystem::create_directories(root / serial);
                 std::ofstream(root / serial / "history.jsonl");
             }
             core->settings.devicesRoot = root.string();
             window->runCommand(CommandId::DeviceHistory);
             activate(*window->historyWindow());
             return window->historyWindow()->findChild<QComboBox*>("historyDeviceList");
         },
         [this]() -> QWidget* { return window->historyWindow(); }},
        {"step editor",
         [this] {
             operating().setScriptControlsActive(true);
             QTest::mouseClick(child("addStepButton"), Qt::LeftButton);
             activate(*window->stepEditor());
             window->stepEditor()->actionList()->setCurrentIndex(2); // "Load Preset"
             return window->stepEditor()->parameterList();
         },
         [this]() -> QWidget* { return window->stepEditor(); }},
    };
    for (const Case& c : cases)
        for (const bool byMouse : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byMouse ? ", opened by a click" : ", opened by Alt+Down"));
            QComboBox* list = c.open();
            ASSERT_NE(list, nullptr);
            list->setFocus();
            if (byMouse)
                QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(list->width() - 5, list->height() / 2));
            else
                press(Qt::Key_Down, Qt::AltModifier);
            ASSERT_TRUE(QTest::qWaitFor([list] { return list->view()->isVisible(); }, 1000));
            QWidget* popup = QApplication::activePopupWidget();
            ASSERT_NE(popup, nullptr);
            // Under X11 the external tool sends Escape through the X server to the popup's window.
            // On other platforms, keyClick on the popup's QWindow takes the window-system path,
            // not the widget one.
            if (QGuiApplication::platformName() == QLatin1String("xcb")) {
                QProcess xdotool;
                xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
                ASSERT_TRUE(xdotool.waitForFinished(5000));
            } else {
                QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
            }
            EXPECT_TRUE(QTest::qWaitFor([list] { return !list->view()->isVisible(); }, 1000));
            // The extra wait gives a late Escape to the window time to close it before the window
            // is checked.
            QTest::qWait(50);
            ASSERT_NE(c.shown(), nullptr) << "Escape closed the window too";
            EXPECT_TRUE(c.shown()->isVisible());
            // gtest reads the message only when the check fails, so front() is called only when
            // the list has a question in it.
            EXPECT_TRUE(dialogs.questions.empty()) << dialogs.questions.front().text;
        }
    // After both runs with Escape, the step editor still shows the action chosen when it opened.
    EXPECT_EQ(window->stepEditor()->actionList()->currentText(), "Load Preset");
}

TEST(KeyboardBoxTest, EscapeAnswersARealMessageBoxAsItsCloseBoxWould) {
    QtDialogs dialogs;
    // askYesNo and the others block in the box's own loop. A timer armed beforehand polls every 5
    // ms for the box to be the active modal widget, presses Escape once, and then stops and
    // deletes itself.
    const auto escapeWhenOpen = [] {
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, timer, [timer] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                QTest::keyClick(box, Qt::Key_Escape);
            }
        });
        timer->start(5);
    };
    escapeWhenOpen();
    // Escape on a yes/no box answers No.
    EXPECT_EQ(dialogs.askYesNo("Really?", Icon::Warning), Answer::No);
    escapeWhenOpen();
    // On a box with Cancel, Escape answers Cancel.
    EXPECT_EQ(dialogs.askYesNoCancel("Current Setting save?", Icon::None), Answer::Cancel);
    escapeWhenOpen();
    dialogs.message("Not supported!", Icon::Error); // returns: Escape closed it
}

TEST_F(KeyboardTest, StepsListIsWorkedWithArrowsEnterInsertAndDeleteWhileDirectEditingIsOn) {
    operating().setScriptControlsActive(true);
    child<QTabWidget>("tabs")->setCurrentIndex(2);
    setRows({"a", "b"});
    steps().setCurrentRow(0);
    steps().setFocus();

    // Direct editing is off, so Delete and Insert open neither a question nor a prompt.
    press(Qt::Key_Delete);
    press(Qt::Key_Insert);
    EXPECT_TRUE(dialogs.questions.empty() && dialogs.prompts.empty()) << "without direct editing the keys do nothing";

    operating().directEditingButton()->setChecked(true);
    press(Qt::Key_Down);
    EXPECT_EQ(steps().currentRow(), 1);
    // The queued answer is what the prompt returns for the step's new text.
    dialogs.promptAnswers = {std::string("255.255.255.255#mute#all")};
    // Enter edits the current row, row 1, which held "b".
    press(Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(steps().item(1)->text(), "255.255.255.255#mute#all");

    dialogs.promptAnswers = {std::string("255.255.255.255#remote#on")};
    // The new step lands at row 2, which here is both the row after the current one and the end.
    press(Qt::Key_Insert);
    QTest::qWait(20);
    ASSERT_EQ(steps().count(), 3);
    EXPECT_EQ(steps().item(2)->text(), "255.255.255.255#remote#on");

    steps().setCurrentRow(0);
    dialogs.answer = Answer::Yes;
    press(Qt::Key_Delete);
    QTest::qWait(20);
    ASSERT_FALSE(dialogs.questions.empty());
    // The question names the step's text, "a" in row 0.
    EXPECT_EQ(dialogs.questions.back().text, "Really delete the step (a) on this script?");
    // 3 rows less the deleted one: 2.
    EXPECT_EQ(steps().count(), 2);
}

TEST_F(KeyboardTest, CtrlTabChangesTheTabFromEveryKindOfGadget) {
    auto* tabs = child<QTabWidget>("tabs");
    operating().setScriptControlsActive(true);
    const struct {
        int tab;
        const char* gadget;
    } cases[] = {{2, "loadingModeList"}, {2, "scriptNumberList"}, {2, "stepsList"},
                 {1, "ampPortField"},    {1, "deviceIpField"},    {0, "portList"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gadget);
        tabs->setCurrentIndex(c.tab);
        QTest::qWait(20);
        child(c.gadget)->setFocus();
        // A list's text is noted beforehand, and other gadgets get an empty string. Ctrl+Tab must
        // neither search a list nor drop it down.
        const QString entry =
            qobject_cast<QComboBox*>(child(c.gadget)) ? child<QComboBox>(c.gadget)->currentText() : QString();
        press(Qt::Key_Tab, Qt::ControlModifier);
        // Ctrl+Tab goes to the next tab and wraps: from tab 2 to (2+1)%3 = 0.
        EXPECT_EQ(tabs->currentIndex(), (c.tab + 1) % 3);
        if (auto* list = qobject_cast<QComboBox*>(child(c.gadget))) {
            EXPECT_EQ(list->currentText(), entry) << "the list took the key as a search";
            EXPECT_FALSE(list->view()->isVisible());
        }
        // The tab and the focus are set back, so Ctrl+Shift+Tab starts from the same gadget.
        tabs->setCurrentIndex(c.tab);
        QTest::qWait(20);
        child(c.gadget)->setFocus();
        press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        // Ctrl+Shift+Tab goes to the previous tab: from tab 0 to (0+2)%3 = 2.
        EXPECT_EQ(tabs->currentIndex(), (c.tab + 2) % 3);
    }
}

TEST_F(KeyboardTest, FocusIsNeverLeftOnAHiddenOrDisabledGadget) {
    auto* tabs = child<QTabWidget>("tabs");
    tabs->setCurrentIndex(0);
    child("connectButton")->setFocus();
    // Connecting disables the page's gadgets and brings "Main" to the front.
    window->showConnectionControls({"/dev/ttyACM0"}, 0, true);
    expectFocusUsable("after connecting");

    tabs->setCurrentIndex(2);
    operating().setScriptControlsActive(true);
    QTest::qWait(20);
    child("readScriptButton")->setFocus();
    // The focused readScriptButton goes with the script controls.
    operating().setScriptControlsActive(false);
    expectFocusUsable("after the script controls went");

    press(Qt::Key_Tab, Qt::ControlModifier);
    expectFocusUsable("after Ctrl+Tab");

    tabs->setCurrentIndex(1);
    child("reloadButton")->setFocus();
    window->runCommand(CommandId::Settings);
    activate(*window->settingsWindow());
    // reloadButton, the last focus on the main window, is disabled while the settings window
    // covers it.
    window->setConfigButtonsEnabled(false); // a disconnect while the window is open
    dialogs.answer = Answer::No;
    // Escape asks to save, and No lets the settings window close.
    press(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->settingsWindow() == nullptr; }, 1000));
    activate(*window); // as the desktop does when a window on top of it closes
    expectFocusUsable("after the settings window closed");
}
