// The main window: its gadgets as built, its menus and shortcuts, the display rules
// through the MainView interface, and the commands it runs itself.

#include "UiTest.h"

#include "config/DeviceDisplay.h"

#include "SimServer.h"
#include "ui/AboutWindow.h"
#include "ui/DevicePage.h"
#include "ui/Fonts.h"
#include "ui/Ipv4Edit.h"
#include "ui/LoopDriver.h"
#include "ui/MonitorView.h"
#include "ui/QtStartupUi.h"
#include "ui/SettingsWindow.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <thread>

using namespace vantor;
using namespace vantor::test;

namespace {

// Gadgets marked with this role are expected in QApplication::font(); every other role is compared
// against ProgramFont.
constexpr FontRole kDefault = FontRole::Default; // the toolkit's default font

// One expected gadget: its object name, the object name of its parent page, the text it shows, its
// place, its font role, and whether it is shown at service levels 0 and 2.
struct Gadget {
    const char* name;
    const char* page;
    const char* text;
    QRect geometry;
    FontRole font;
    bool shownAtLevel0;
    bool shownAtLevel2;
};

// The table differs between the two levels only in the temperature, internal name, chip and clock
// labels and the monitor, which are shown at level 2 alone. The AMP port row is hidden at both
// levels while the default port box is checked.
const Gadget kGadgets[] = {
    {"portList", "connectionPage", "", {170, 10, 250, 25}, FontRole::Gadget, true, true},
    {"connectButton", "connectionPage", "Connect", {10, 10, 150, 25}, FontRole::Gadget, true, true},
    {"disconnectButton", "connectionPage", "Disconnect", {10, 40, 150, 25}, FontRole::Gadget, true, true},
    {"deviceIpField", "mainPage", "", {190, 10, 170, 25}, FontRole::Gadget, true, true},
    {"deviceIpLabel", "mainPage", "Vantor IP", {20, 10, 160, 30}, FontRole::Label, true, true},
    {"netmaskLabel", "mainPage", "Vantor Netmask", {380, 10, 180, 30}, FontRole::Label, true, true},
    {"netmaskField", "mainPage", "", {570, 10, 170, 25}, FontRole::Gadget, true, true},
    {"ampIpLabel", "mainPage", "AMP IP", {20, 90, 160, 30}, FontRole::Label, true, true},
    {"ampIpField", "mainPage", "", {190, 90, 170, 25}, FontRole::Gadget, true, true},
    {"defaultPortBox", "mainPage", "AMP default port", {190, 120, 170, 25}, FontRole::Gadget, true, true},
    {"ampPortLabel", "mainPage", "AMP PORT", {380, 120, 180, 30}, FontRole::Label, false, false},
    {"ampPortField", "mainPage", "", {570, 120, 170, 25}, FontRole::Gadget, false, false},
    {"ampFrame", "mainPage", "Amplifier Settings", {10, 60, 740, 100}, kDefault, true, true},
    {"reloadButton", "mainPage", "Reload Config", {10, 240, 220, 40}, FontRole::Gadget, true, true},
    {"programButton", "mainPage", "PROGRAMMED Config", {670, 240, 220, 40}, FontRole::Gadget, true, true},
    {"serialLabel", "mainPage", "Serial: ", {10, 290, 150, 20}, kDefault, true, true},
    {"firmwareLabel", "mainPage", "Firmware: ", {10, 310, 150, 20}, kDefault, true, true},
    {"hardwareLabel", "mainPage", "Hardware: ", {165, 310, 150, 20}, kDefault, true, true},
    {"temperatureLabel", "mainPage", "Board Temp: -C", {320, 310, 150, 20}, kDefault, false, true},
    {"internalNameLabel", "mainPage", "Intername", {10, 330, 150, 20}, kDefault, false, true},
    {"chipLabel", "mainPage", "Chip:", {165, 330, 150, 20}, kDefault, false, true},
    {"clockLabel", "mainPage", "CPU Clock:", {320, 330, 150, 20}, kDefault, false, true},
    {"monitor", "mainPage", "", {10, 355, 890, 140}, kDefault, false, true},
    {"loadingModeList", "operatingPage", "", {190, 50, 700, 30}, FontRole::Gadget, true, true},
    {"loadingModeLabel", "operatingPage", "Loading Handling", {20, 50, 160, 30}, FontRole::Label, true, true},
    {"scriptingBox", "operatingPage", "Scripting actived", {190, 100, 150, 20}, FontRole::Gadget, true, true},
    {"stepsList", "operatingPage", "", {10, 150, 600, 250}, FontRole::Gadget, true, true},
    {"addStepButton", "operatingPage", "Add Step", {620, 150, 80, 25}, kDefault, true, true},
    {"deleteStepButton", "operatingPage", "Delete Step", {620, 210, 80, 25}, kDefault, true, true},
    {"clearScriptButton", "operatingPage", "Clear Script", {620, 260, 80, 25}, kDefault, true, true},
    {"directEditingButton", "operatingPage", "Direct editing", {620, 375, 80, 25}, kDefault, true, true},
    {"scriptNumberLabel", "operatingPage", "Script ", {790, 155, 45, 25}, FontRole::Gadget, true, true},
    {"scriptNumberList", "operatingPage", "", {840, 150, 50, 30}, FontRole::Gadget, true, true},
    {"readScriptButton", "operatingPage", "Read Script", {770, 190, 120, 30}, kDefault, true, true},
    {"writeScriptButton", "operatingPage", "Write Script", {770, 230, 120, 30}, kDefault, true, true},
    {"deleteFromDeviceButton", "operatingPage", "Delete from Device", {770, 270, 120, 30}, kDefault, true, true},
    {"openScriptButton", "operatingPage", "Open local Script", {770, 330, 120, 30}, kDefault, true, true},
    {"saveScriptButton", "operatingPage", "Script local save", {770, 370, 120, 30}, kDefault, true, true},
};

// The twelve gadgets that setScriptControlsActive shows and enables together; the other
// operating-page gadgets are checked to be left alone.
const char* const kScriptControls[] = {
    "stepsList",           "addStepButton",          "deleteStepButton", "clearScriptButton",
    "directEditingButton", "scriptNumberLabel",      "scriptNumberList", "readScriptButton",
    "writeScriptButton",   "deleteFromDeviceButton", "openScriptButton", "saveScriptButton",
};

// Separators are listed as "-", so one list compares the item order and where the separators fall.
QStringList ActionTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Separators are skipped, so the list is shorter than ActionTexts for the same menu: the five
// entries of the file menu give four ids.
QList<int> ActionIds(const QMenu* menu) {
    QList<int> ids;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            ids << action->data().toInt();
    return ids;
}

using MainWindowTest = MainWindowFixture;

} // namespace

TEST_F(MainWindowTest, WindowIsAFixedClientWithTitleAndNoMaximiseButton) {
    EXPECT_EQ(window->objectName(), "Window_0");
    EXPECT_EQ(window->windowTitle(), "Brekka Config Vantor");
    EXPECT_EQ(child("clientArea")->size(), QSize(910, 570));
    // Equal minimum and maximum sizes are what keep the window at one size.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window must not be resizable";
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    auto* tabs = child<QTabWidget>("tabs");
    EXPECT_EQ(tabs->geometry(), QRect(0, 0, 910, 530));
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Connection");
    EXPECT_EQ(tabs->tabText(1), "Main");
    EXPECT_EQ(tabs->tabText(2), "Operating");
}

// Builds its own core and start-up UI rather than using the fixture, because what is checked is
// where QtStartupUi places the window it opens.
TEST(MainWindowPlacementTest, StartUpCentresTheWindowOnTheScreen) {
    TempDir dir;
    RecordingDialogs dialogs;
    TestApp core(dialogs, dir.path());
    QtStartupUi ui(core.ctx);
    ui.openMainWindow();
    MainWindow* window = ui.mainWindow();
    const QPoint screenCentre = window->screen()->availableGeometry().center();
    const QRect frame = window->frameGeometry();
    // The frame is not known before the window is first shown: allow for its width.
    const int slack = std::max(frame.width() - window->width(), frame.height() - window->height()) + 1;
    EXPECT_LE(std::abs(frame.center().x() - screenCentre.x()), slack) << frame.center().x() << " " << screenCentre.x();
    EXPECT_LE(std::abs(frame.center().y() - screenCentre.y()), slack) << frame.center().y() << " " << screenCentre.y();
    ui.closeMainWindow();
}

TEST_F(MainWindowTest, StatusTextStartsRightAlignedAndLaterTextsAreLeftAligned) {
    auto* status = child<QLabel>("statusText");
    EXPECT_EQ(status->text(), "CFG-Vantor");
    EXPECT_TRUE(status->alignment() & Qt::AlignRight);
    EXPECT_GE(status->width(), window->width() - 20) << "the field takes the full width";

    window->setStatusText("<b>Device Script 3 is delete!</b>");
    EXPECT_EQ(status->text(), "<b>Device Script 3 is delete!</b>");
    // Plain text format means the <b> tags are shown literally rather than as bold.
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    EXPECT_TRUE(status->alignment() & Qt::AlignLeft);
}

TEST_F(MainWindowTest, ChangingTextsAreReadFromOutsideAsShown) {
    auto* status = child<QLabel>("statusText");
    // Reads the text that assistive tools get, which must follow each change to the label.
    const auto outsideName = [](QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    EXPECT_EQ(outsideName(status), "CFG-Vantor");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Description), "Status");
    window->setStatusText("Hardware don't support scripting!");
    EXPECT_EQ(outsideName(status), "Hardware don't support scripting!");

    build(2);
    ChipInfo chip;
    chip.serial = "VN-0042";
    chip.firmware = "1.7";
    chip.hardware = "B";
    chip.chipset = "ESP32";
    chip.cpuClock = "240MHz";
    chip.internalName = "Tarvel-9";
    // The label texts come from DeviceDisplayFor with a default DeviceConfig; its chip prefix
    // "Chipsatz: " differs from the "Chip:" the label shows when built.
    window->devicePage().setInfoTexts(DeviceDisplayFor(DeviceConfig{}, chip).info);
    window->devicePage().setTemperatureText("Board Temp: 41.5C");
    const std::pair<const char*, const char*> labels[] = {
        {"serialLabel", "Serial: VN-0042"},        {"firmwareLabel", "Firmware: 1.7"},
        {"hardwareLabel", "Hardware: B"},          {"chipLabel", "Chipsatz: ESP32"},
        {"clockLabel", "CPU Clock: 240MHz"},       {"internalNameLabel", "Tarvel-9"},
        {"temperatureLabel", "Board Temp: 41.5C"},
    };
    for (const auto& [name, shown] : labels)
        EXPECT_EQ(outsideName(child(name)), shown) << name;
}

TEST_F(MainWindowTest, StatusTextAfterTheHandshakeIsReadFromOutside) {
    TempDir simDir;
    sim::SimOptions options;
    options.linkPath = simDir.file("vantor");
    sim::SimServer device(options);
    std::string error;
    ASSERT_TRUE(device.start(&error)) << error;
    // Setting both the detected list and the current port lets RefreshConnectionControls select
    // the simulator's port before Connect is clicked.
    core->settings.detectedPorts = {device.portPath()};
    core->settings.currentPort = device.portPath();
    RefreshConnectionControls(core->ctx);
    LoopDriver driver(core->ctx);

    QTest::mouseClick(child("connectButton"), Qt::LeftButton);
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(child("statusText"));
    // qWaitFor keeps processing events while polling, so the handshake answer can reach the label
    // within five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text(QAccessible::Name) == "Device in servicemode!"; }, 5000))
        << status->text(QAccessible::Name).toStdString();
    // Closes the link before the simulated device is destroyed at the end of the scope.
    Disconnect(core->ctx);
}

// The window is rebuilt for each level, so each pass checks a freshly built window.
TEST_F(MainWindowTest, GadgetsHaveTheirTextGeometryFontAndVisibilityAtServiceLevels0And2) {
    for (int level : {0, 2}) {
        build(level);
        for (const Gadget& g : kGadgets) {
            SCOPED_TRACE(testing::Message() << g.name << " at service level " << level);
            QWidget* w = child(g.name);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->parentWidget()->objectName(), g.page);
            EXPECT_EQ(ShownText(w), g.text);
            EXPECT_TRUE(HoldsPlace(w->geometry(), g.geometry));
            const QFont expected = g.font == kDefault ? QApplication::font() : ProgramFont(g.font);
            EXPECT_EQ(w->font().family(), expected.family());
            EXPECT_EQ(w->font().pointSize(), expected.pointSize());
            EXPECT_EQ(w->font().weight(), expected.weight());
            EXPECT_EQ(Shown(w), level == 0 ? g.shownAtLevel0 : g.shownAtLevel2);
            EXPECT_TRUE(w->isEnabled());
            // Every gadget other than a label must have an accessible name, while a label is
            // checked only if it sets one. Where the table gives a text, the accessible name must
            // equal it.
            if (qobject_cast<QLabel*>(w) == nullptr || w->accessibleName().size() > 0) {
                EXPECT_FALSE(w->accessibleName().isEmpty());
                if (*g.text) {
                    EXPECT_EQ(w->accessibleName(), g.text);
                }
            }
        }
    }
}

// No label may interpret markup, so any text set on one is shown exactly as written.
TEST_F(MainWindowTest, EveryLabelShowsPlainText) {
    for (const QLabel* label : window->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

TEST_F(MainWindowTest, ListsAndSwitchesStartAsBuilt) {
    EXPECT_TRUE(child<QCheckBox>("defaultPortBox")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("scriptingBox")->isChecked());
    auto* direct = child<QPushButton>("directEditingButton");
    EXPECT_TRUE(direct->isCheckable());
    EXPECT_FALSE(direct->isChecked());

    auto* steps = child<QListWidget>("stepsList");
    // The list starts with one empty item, so appended steps follow it at index 1 onward.
    ASSERT_EQ(steps->count(), 1);
    EXPECT_EQ(steps->item(0)->text(), "");
    EXPECT_EQ(steps->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(steps->toolTip(),
              "If direct editing on, double left click to editing a step. Right click to add new step");

    auto* numbers = child<QComboBox>("scriptNumberList");
    ASSERT_EQ(numbers->count(), 6);
    // Both text and data run from 1 to 6: index i holds i + 1.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(numbers->itemText(i), QString::number(i + 1));
        EXPECT_EQ(numbers->itemData(i).toInt(), i + 1);
    }
    EXPECT_EQ(numbers->currentText(), "1");
    EXPECT_EQ(window->selectedScriptNumber(), 1);

    auto* modes = child<QComboBox>("loadingModeList");
    const std::pair<const char*, int> expected[] = {
        {"(0x00)", 0x00},
        {"(0x0F) - Mute_All_Channels -> Load_Preset -> Unmute_All_Channels", 0x0F},
        {"(0x0E) - Mute_All_Channels -> Load_Preset", 0x0E},
        {"(0x10) - Mute_All_Channels -> Remote_On -> Load_Preset -> Unmute_All_Channels", 0x10},
        {"(0x11) - Mute_All_Channels -> Remote_On -> Load_Preset", 0x11},
    };
    ASSERT_EQ(modes->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(modes->itemText(i), expected[i].first);
        EXPECT_EQ(modes->itemData(i).toInt(), expected[i].second);
    }
    // An index of -1 means no loading mode is selected when the window is built.
    EXPECT_EQ(modes->currentIndex(), -1);
    for (const char* name : {"portList", "loadingModeList", "scriptNumberList"})
        EXPECT_FALSE(child<QComboBox>(name)->isEditable()) << name;

    EXPECT_TRUE(child<Ipv4Edit>("deviceIpField")->isBlank());
    EXPECT_EQ(child<QLineEdit>("ampPortField")->toolTip(), "Communication port from Tarvel to AMP");
}

TEST_F(MainWindowTest, AmplifierPortFieldTakesDigitsOnly) {
    // Unchecking the default port box makes the port row take input before typing into it.
    child<QCheckBox>("defaultPortBox")->setChecked(false);
    auto* field = child<QLineEdit>("ampPortField");
    QTest::keyClicks(field, "5a0-2 x");
    // Only the digits of "5a0-2 x" are kept, giving "502".
    EXPECT_EQ(field->text(), "502");
}

// Starting from the first octet box of the device address, six Tab presses are expected to leave
// each address field after one stop, so Tab never walks from octet to octet.
TEST_F(MainWindowTest, MainTabIsWalkedWithOneTabStopPerAddress) {
    build(1);
    child<QTabWidget>("tabs")->setCurrentIndex(1);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    child<Ipv4Edit>("deviceIpField")->box(0)->setFocus();
    QStringList walked;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        // An octet box stands for its address field.
        walked << (qobject_cast<Ipv4Edit*>(focused->parentWidget()) ? focused->parentWidget() : focused)->objectName();
    }
    EXPECT_EQ(walked, (QStringList{"netmaskField", "ampIpField", "defaultPortBox", "reloadButton", "programButton",
                                   "monitor"}));
}

TEST_F(MainWindowTest, DefaultPortBoxShowsThePortRowAndCheckingWritesTheDefaultPort) {
    auto* box = child<QCheckBox>("defaultPortBox");
    auto* label = child("ampPortLabel");
    auto* field = child<QLineEdit>("ampPortField");
    // The Main tab is made current first, because isVisible is true only for gadgets on the page
    // being shown.
    window->findChild<QTabWidget*>("tabs")->setCurrentIndex(1);

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(field->isVisible());

    field->setText("502");
    QTest::mouseClick(box, Qt::LeftButton);
    // Checking the box overwrites the typed 502 with 1234 and hides the row again.
    EXPECT_EQ(field->text(), "1234");
    EXPECT_FALSE(label->isVisible());
    EXPECT_FALSE(field->isVisible());
}

// Per the cases, the firmware update item is present when likefwupd is 1 or the service level at
// build is 2; at level 1 with likefwupd 0 it is absent.
TEST_F(MainWindowTest, FirmwareUpdateItemDependsOnLikefwupdAndServiceLevelAtBuild) {
    struct Case {
        uint8_t likefwupd;
        int level;
        bool item;
    };
    for (const Case& c : {Case{0, 0, false}, Case{0, 1, false}, Case{1, 0, true}, Case{0, 2, true}, Case{1, 2, true}}) {
        SCOPED_TRACE(testing::Message() << "likefwupd " << int(c.likefwupd) << ", level " << c.level);
        build(c.level, c.likefwupd);
        auto* device = window->findChild<QMenu*>("menuDevice");
        ASSERT_NE(device, nullptr);
        QStringList expected{"Refresh data (F5)", "Device history (F6)", "Devices...", "-", "Device restart"};
        // Four ids for five entries, because the separator carries none; the update item adds id 6
        // at the end.
        QList<int> ids{4, 11, 12, 5};
        if (c.item) {
            expected << "Device Firmware Update";
            ids << 6;
        }
        EXPECT_EQ(ActionTexts(device), expected);
        EXPECT_EQ(ActionIds(device), ids);
    }
}

TEST_F(MainWindowTest, MenusCarryTheirItemsIdsAndSeparators) {
    QStringList titles;
    for (const QAction* action : window->menuBar()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Datei", "Device", "?"}));

    auto* file = window->findChild<QMenu*>("menuDatei");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ActionTexts(file), (QStringList{"Save current configuration", "Load other configuration", "-",
                                              "Settings (F8)", "Exit (Alt + F4)"}));
    // The four non-separator items carry ids 0 to 3 in menu order, so Settings has 2 and Exit has
    // 3.
    EXPECT_EQ(ActionIds(file), (QList<int>{0, 1, 2, 3}));
    auto* help = window->findChild<QMenu*>("menuHelp");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(ActionTexts(help), QStringList{"About"});
    EXPECT_EQ(ActionIds(help), QList<int>{7});
    // The command keys are the window's own shortcuts, not the items': no key twice.
    // Only a title carries a key, the one that opens its menu.
    window->bindShortcuts();
    // Every action with a shortcut must open a menu, and only the three menu titles may carry one.
    QList<QKeySequence> titleKeys;
    for (const QAction* action : window->findChildren<QAction*>()) {
        if (action->shortcut().isEmpty())
            continue;
        EXPECT_NE(action->menu<QMenu*>(), nullptr) << action->text().toStdString();
        titleKeys << action->shortcut();
    }
    EXPECT_EQ(titleKeys, (QList<QKeySequence>{QKeySequence(Qt::ALT | Qt::Key_D), QKeySequence(Qt::ALT | Qt::Key_E),
                                              QKeySequence(Qt::ALT | Qt::Key_Question)}));
    // No window shortcut may reuse a menu title's key.
    for (const QShortcut* shortcut : window->findChildren<QShortcut*>())
        EXPECT_FALSE(titleKeys.contains(shortcut->key())) << shortcut->key().toString().toStdString();
}

TEST_F(MainWindowTest, EachShortcutKeyRunsItsCommandOnceBoundAndNotBefore) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const auto level = [this] { return static_cast<int>(core->state.serviceLevel.load()); };
    const auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(window.get(), key, modifiers);
    };
    press(Qt::Key_F8);
    press(Qt::Key_F9, Qt::ControlModifier);
    press(Qt::Key_F10, Qt::ShiftModifier);
    // Before bindShortcuts none of the three keys has any effect: no settings window and no level
    // change.
    EXPECT_EQ(window->settingsWindow(), nullptr) << "no key works before the shortcuts are bound";
    EXPECT_EQ(level(), 0);

    window->bindShortcuts();
    // The second call must not add a second shortcut for any key, which the count of 7 below
    // checks.
    window->bindShortcuts(); // bound twice, a key would be ambiguous and run nothing
    const QKeySequence order[] = {QKeySequence(Qt::Key_F5),  QKeySequence(Qt::CTRL | Qt::Key_F9),
                                  QKeySequence(Qt::Key_F11), QKeySequence(Qt::SHIFT | Qt::Key_F10),
                                  QKeySequence(Qt::Key_F8),  QKeySequence(Qt::Key_F6),
                                  QKeySequence(Qt::Key_F7)};
    // The window's other keys (menus, Escape of its child windows) are not commands.
    const QList<QShortcut*> all = window->findChildren<QShortcut*>();
    // Counts the window's shortcuts whose key is one of the seven commands; 7 means each command
    // key is present once.
    const auto commandKeys = std::count_if(all.begin(), all.end(), [&order](const QShortcut* s) {
        return std::find(std::begin(order), std::end(order), s->key()) != std::end(order);
    });
    EXPECT_EQ(commandKeys, 7);
    // shortcuts() holds the seven commands in the order listed above, each active anywhere in the
    // window.
    ASSERT_EQ(window->shortcuts().size(), std::size(order));
    for (std::size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(window->shortcuts()[i]->key(), order[i]) << i;
        EXPECT_EQ(window->shortcuts()[i]->context(), Qt::WindowShortcut) << i;
    }

    press(Qt::Key_F9, Qt::ControlModifier); // armed: F11 and Shift+F10 would now change the level
    press(Qt::Key_F5);
    EXPECT_EQ(level(), 0) << "F5 runs no service view";
    EXPECT_EQ(window->settingsWindow(), nullptr) << "F5 opens no settings";
    // Without a link, F5 may only show the refusal message, and it asks no question.
    for (const std::string& text : dialogs.messageTexts())
        EXPECT_EQ(text, "Sorry, you are not connected to device!") << "F5 may only refuse: no link";
    EXPECT_TRUE(dialogs.questions.empty());

    // Once armed, F11 toggles the level between 0 and 1 and Shift+F10 raises it to 2.
    press(Qt::Key_F11);
    EXPECT_EQ(level(), 1);
    press(Qt::Key_F11); // the extended view toggles
    EXPECT_EQ(level(), 0);
    press(Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(level(), 2);

    // F8 opens a visible settings window and leaves the service level at 2.
    press(Qt::Key_F8);
    ASSERT_NE(window->settingsWindow(), nullptr);
    EXPECT_TRUE(window->settingsWindow()->isVisible());
    EXPECT_EQ(level(), 2);
}

TEST_F(MainWindowTest, ServiceKeysArmAndRaiseTheServiceView) {
    window->bindShortcuts();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* monitor = child("monitor");
    auto* chip = child("chipLabel");

    // Without Ctrl+F9 first, F11 leaves the level at 0 and the monitor hidden.
    QTest::keyClick(window.get(), Qt::Key_F11); // not armed yet
    EXPECT_EQ(static_cast<int>(core->state.serviceLevel.load()), 0);
    EXPECT_FALSE(Shown(monitor));

    QTest::keyClick(window.get(), Qt::Key_F9, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_F11);
    EXPECT_EQ(static_cast<int>(core->state.serviceLevel.load()), 1);
    EXPECT_TRUE(Shown(monitor));
    // Level 1 shows the monitor but not the level-2 labels, such as the chip label.
    EXPECT_FALSE(Shown(chip));

    QTest::keyClick(window.get(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(static_cast<int>(core->state.serviceLevel.load()), 2);
    EXPECT_TRUE(Shown(chip));
    // At level 2, F11 no longer toggles, so the level and the monitor stay.
    QTest::keyClick(window.get(), Qt::Key_F11); // level 2 stays
    EXPECT_EQ(static_cast<int>(core->state.serviceLevel.load()), 2);
    EXPECT_TRUE(Shown(monitor));
}

// Each case applies its levels in turn to a fresh level-0 window. The monitor and the temperature
// label follow the last level, shown at 1 or 2. The chip, clock and internal name labels stay
// shown once level 2 has been reached, even after 0 or 1: {2, 0} hides the monitor but keeps those
// labels.
TEST_F(MainWindowTest, ServiceLevelRuleShowsMonitorAtOneAndNeverHidesTheFullServiceLabels) {
    struct Case {
        std::vector<int> levels;
        bool monitorShown;
        bool fullLabelsShown;
    };
    const Case cases[] = {
        {{1}, true, false}, {{1, 0}, false, false}, {{2}, true, true}, {{2, 0}, false, true}, {{2, 1}, true, true},
    };
    for (const Case& c : cases) {
        build(0);
        for (int level : c.levels)
            window->showServiceLevel(static_cast<ServiceLevel>(level));
        SCOPED_TRACE(testing::Message() << "last level " << c.levels.back());
        EXPECT_EQ(Shown(child("monitor")), c.monitorShown);
        EXPECT_EQ(Shown(child("temperatureLabel")), c.monitorShown);
        for (const char* name : {"internalNameLabel", "chipLabel", "clockLabel"})
            EXPECT_EQ(Shown(child(name)), c.fullLabelsShown) << name;
    }
}

TEST_F(MainWindowTest, ConnectionControlsSelectTheCurrentPortAndFollowTheLink) {
    struct Case {
        std::vector<std::string> ports;
        std::string current;
        ConnectionState state;
        int selected;
        // An empty value means the list must show exactly the detected ports.
        std::vector<std::string> shown; // the list's entries, when not `ports`
    };
    const std::vector<std::string> ab{"/dev/ttyACM0", "/dev/ttyUSB0"};
    const Case cases[] = {
        // The port in use, though the start-up search did not find it, is offered and selected.
        {ab,
         "/dev/serial/by-id/usb-x",
         ConnectionState::DeviceReady,
         2,
         {"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/serial/by-id/usb-x"}},
        {ab, "/dev/ttyUSB0", ConnectionState::NotConnected, 1, {}},
        {ab, "/dev/ttyACM0", ConnectionState::WaitingForDevice, 0, {}},
        {ab, "", ConnectionState::DeviceReady, -1, {}},
        {{}, "/dev/ttyACM0", ConnectionState::NotConnected, 0, {"/dev/ttyACM0"}},
    };
    auto* tabs = child<QTabWidget>("tabs");
    auto* list = child<QComboBox>("portList");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ports.size() << " ports, current " << c.current << ", state "
                                        << static_cast<int>(c.state));
        tabs->setCurrentIndex(0);
        core->settings.detectedPorts = c.ports;
        core->settings.currentPort = c.current;
        core->state.connectionState = c.state;
        RefreshConnectionControls(core->ctx);
        // Any state other than NotConnected counts as an open link. Then the list and Connect are
        // disabled, Disconnect is enabled, and the Main tab (index 1) is made current.
        const bool linkOpen = c.state != ConnectionState::NotConnected;
        const std::vector<std::string>& shown = c.shown.empty() ? c.ports : c.shown;
        ASSERT_EQ(list->count(), static_cast<int>(shown.size()));
        for (int i = 0; i < list->count(); ++i)
            EXPECT_EQ(list->itemText(i).toStdString(), shown[static_cast<std::size_t>(i)]);
        EXPECT_EQ(list->currentIndex(), c.selected);
        EXPECT_EQ(list->isEnabled(), !linkOpen);
        EXPECT_EQ(child("connectButton")->isEnabled(), !linkOpen);
        EXPECT_EQ(child("disconnectButton")->isEnabled(), linkOpen);
        EXPECT_EQ(tabs->currentIndex(), linkOpen ? 1 : 0);
    }
}

// The device plugged in after start-up found no port: "Connect" finds it.
TEST_F(MainWindowTest, ConnectButtonFindsADevicePluggedInAfterStartUp) {
    ::setenv("VANTOR_SCAN_PREFIXES", (dir / "tty").c_str(), 1);
    auto* list = child<QComboBox>("portList");
    auto* connectButton = child<QPushButton>("connectButton");
    RefreshConnectionControls(core->ctx);
    connectButton->click(); // the search runs off the window's thread
    // With nothing at that name yet, the first click ends in exactly one message and an empty
    // list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.messageTexts().size() == 1u; }, 5000));
    EXPECT_EQ(list->count(), 0);

    sim::SimOptions options;
    options.baud = 0;
    options.linkPath = dir / "tty0";
    sim::SimServer server(options);
    ASSERT_TRUE(server.start());
    connectButton->click();
    ::unsetenv("VANTOR_SCAN_PREFIXES");
    EXPECT_TRUE(QTest::qWaitFor([&] { return core->state.connected.load(); }, 5000));
    ASSERT_EQ(list->count(), 1);
    // The found port becomes the single list entry and the current one.
    EXPECT_EQ(list->currentText().toStdString(), dir / "tty0");
    EXPECT_FALSE(connectButton->isEnabled());
    // Still one message: the successful connect adds none.
    EXPECT_EQ(dialogs.messageTexts().size(), 1u);
    Disconnect(core->ctx);
}

TEST_F(MainWindowTest, ConfigButtonsAndScriptControlsFollowTheirRules) {
    // Both configuration buttons are switched off and on together.
    window->setConfigButtonsEnabled(false);
    EXPECT_FALSE(child("reloadButton")->isEnabled());
    EXPECT_FALSE(child("programButton")->isEnabled());
    window->setConfigButtonsEnabled(true);
    EXPECT_TRUE(child("reloadButton")->isEnabled());
    EXPECT_TRUE(child("programButton")->isEnabled());

    for (bool active : {false, true}) {
        window->setScriptControlsActive(active);
        for (const char* name : kScriptControls) {
            EXPECT_EQ(Shown(child(name)), active) << name;
            EXPECT_EQ(child(name)->isEnabled(), active) << name;
        }
        // Not script controls: left alone.
        for (const char* name : {"loadingModeList", "loadingModeLabel", "scriptingBox"}) {
            // These three operating-page gadgets stay shown and enabled whichever way the script
            // controls are set.
            EXPECT_TRUE(Shown(child(name))) << name;
            EXPECT_TRUE(child(name)->isEnabled()) << name;
        }
    }
}

TEST_F(MainWindowTest, UncheckScriptingRaisesNoEventAndStepsAreAppended) {
    auto* box = child<QCheckBox>("scriptingBox");
    box->setChecked(true);
    QSignalSpy toggled(box, &QCheckBox::toggled);
    // The toggled signal count stays at 0, so unchecking through the window raises no event,
    // unlike a user's click.
    window->uncheckScripting();
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(toggled.count(), 0);

    window->appendStep("255.255.255.255#mute#all");
    auto* steps = child<QListWidget>("stepsList");
    ASSERT_EQ(steps->count(), 2);
    // The step lands at index 1, after the empty item the list holds when built.
    EXPECT_EQ(steps->item(1)->text(), "255.255.255.255#mute#all");
}

TEST_F(MainWindowTest, ViewCallsFromAWorkerReachTheWindowAndStopAfterShutdown) {
    auto* numbers = child<QComboBox>("scriptNumberList");
    numbers->setCurrentIndex(3);
    int fromWorker = 0;
    std::atomic<bool> done{false};
    // The worker calls the window from another thread; because selectedScriptNumber waits for the
    // GUI thread, the main thread must keep processing events in qWaitFor, not block in join, or
    // the worker would never finish.
    std::thread worker([&] {
        window->setStatusText("from a worker");
        fromWorker = window->selectedScriptNumber(); // waits for the GUI thread
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }));
    worker.join();
    // Index 3 holds script number 4, since each item's data is its index plus one.
    EXPECT_EQ(fromWorker, 4);
    EXPECT_EQ(child<QLabel>("statusText")->text(), "from a worker");

    numbers->setCurrentIndex(-1);
    // With nothing selected, the number is -1.
    EXPECT_EQ(window->selectedScriptNumber(), -1);

    window->shutdown();
    std::thread late([&] {
        window->setStatusText("too late");
        window->addMonitorLine("too late");
        // After shutdown, selectedScriptNumber must return at once, so join cannot block while the
        // GUI thread is parked in it.
        fromWorker = window->selectedScriptNumber(); // must not wait for anybody
    });
    late.join();
    // Processing events and waiting 150 ms gives any queued call time to arrive, so the unchanged
    // label and empty monitor show that none was queued.
    QCoreApplication::processEvents();
    QTest::qWait(150);
    EXPECT_EQ(fromWorker, -1);
    EXPECT_EQ(child<QLabel>("statusText")->text(), "from a worker");
    EXPECT_EQ(window->monitor().lineCount(), 0u);
}

TEST_F(MainWindowTest, ExitAndTheCloseEventEndTheProgram) {
    QSignalSpy closed(window.get(), &MainWindow::closed);
    // Both the Exit action and a plain close must emit closed exactly once; build() gives a fresh
    // window for the second check.
    window->findChild<QAction*>("actionExit")->trigger();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window->isVisible());

    build();
    QSignalSpy closedAgain(window.get(), &MainWindow::closed);
    window->close();
    EXPECT_EQ(closedAgain.count(), 1);
}

TEST_F(MainWindowTest, AboutOpensOnceAndIsRaisedWhileOpen) {
    window->findChild<QAction*>("actionAbout")->trigger();
    AboutWindow* about = window->aboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    // A second request through runCommand reuses the open About window rather than creating
    // another child.
    window->runCommand(CommandId::About);
    EXPECT_EQ(window->aboutWindow(), about);
    EXPECT_EQ(window->findChildren<AboutWindow*>().size(), 1);
}

TEST_F(MainWindowTest, RestartAsksWithAWarningAndOnYesMeetsTheMissingLink) {
    // Each answer gets a fresh window and emptied dialog records. No ends with no message; Yes
    // reaches the sending, which refuses with an error because no port is open.
    for (Answer answer : {Answer::No, Answer::Yes}) {
        build();
        dialogs.messages.clear();
        dialogs.questions.clear();
        dialogs.answer = answer;
        window->findChild<QAction*>("actionRestart")->trigger();
        ASSERT_EQ(dialogs.questions.size(), 1u);
        EXPECT_EQ(dialogs.questions[0].text, "You really do reset the Vantor Device?");
        EXPECT_EQ(dialogs.questions[0].icon, Icon::Warning);
        if (answer == Answer::No) {
            EXPECT_TRUE(dialogs.messages.empty());
            continue;
        }
        // "RESET" goes out only over an open port: without one the sending refuses.
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, "Sorry, you have no connection");
        EXPECT_EQ(dialogs.messages[0].icon, Icon::Error);
    }
}

TEST_F(MainWindowTest, FirmwareUpdateNeedsAConnectionAndOnYesEndsInNotSupported) {
    // Without a connection, the update is refused before any question is asked.
    build(0, 1);
    dialogs.answer = Answer::Yes;
    window->findChild<QAction*>("actionFirmwareUpdate")->trigger();
    EXPECT_TRUE(dialogs.questions.empty());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Sorry, you are not connected to device!");
    EXPECT_EQ(dialogs.messages[0].icon, Icon::Error);

    // The connected flag is set by hand, with no real link, and cleared again at the end so it
    // does not outlive the test.
    core->state.connected = true;
    for (Answer answer : {Answer::No, Answer::Yes}) {
        dialogs.messages.clear();
        dialogs.questions.clear();
        dialogs.answer = answer;
        window->findChild<QAction*>("actionFirmwareUpdate")->trigger();
        ASSERT_EQ(dialogs.questions.size(), 1u);
        EXPECT_EQ(dialogs.questions[0].text, "You are sure?");
        EXPECT_EQ(dialogs.questions[0].icon, Icon::Warning);
        // The answer's outcome can come from a background worker, so the test waits for all
        // workers to finish before checking the messages.
        ASSERT_TRUE(QTest::qWaitFor([&] { return core->workers.running() == 0; }, 5000));
        if (answer == Answer::No) {
            EXPECT_TRUE(dialogs.messages.empty());
            continue;
        }
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, "Not supported!");
        EXPECT_EQ(dialogs.messages[0].icon, Icon::Error);
    }
    core->state.connected = false;
}

TEST_F(MainWindowTest, ConnectOpensTheCurrentPortAndDisconnectClosesIt) {
    TempDir simDir;
    sim::SimOptions options;
    options.linkPath = simDir.file("vantor");
    sim::SimServer device(options);
    std::string error;
    ASSERT_TRUE(device.start(&error)) << error;

    core->settings.detectedPorts = {device.portPath()};
    core->settings.currentPort = device.portPath();
    RefreshConnectionControls(core->ctx);
    auto* tabs = child<QTabWidget>("tabs");
    EXPECT_EQ(tabs->currentIndex(), 0);

    QTest::mouseClick(child("connectButton"), Qt::LeftButton);
    // The state is already changed when the click returns: the link is open but still waiting for
    // the device, and the Main tab is current.
    EXPECT_TRUE(core->state.connected.load());
    EXPECT_EQ(core->state.connectionState.load(), ConnectionState::WaitingForDevice);
    EXPECT_FALSE(child("connectButton")->isEnabled());
    EXPECT_TRUE(child("disconnectButton")->isEnabled());
    EXPECT_TRUE(child("reloadButton")->isEnabled());
    EXPECT_EQ(tabs->currentIndex(), 1);

    // The Connection tab is made current again before Disconnect is clicked.
    tabs->setCurrentIndex(0);
    QTest::mouseClick(child("disconnectButton"), Qt::LeftButton);
    EXPECT_FALSE(core->state.connected.load());
    EXPECT_EQ(core->state.connectionState.load(), ConnectionState::NotConnected);
    EXPECT_TRUE(child("connectButton")->isEnabled());
    EXPECT_FALSE(child("disconnectButton")->isEnabled());
    EXPECT_FALSE(child("reloadButton")->isEnabled());
    // After disconnecting, the list still holds the port, selected at index 0.
    EXPECT_EQ(child<QComboBox>("portList")->currentIndex(), 0);
}
