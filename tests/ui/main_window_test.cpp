// The main window: its gadgets as built, its menus and shortcuts, the display rules
// through the MainView interface, and the commands it runs itself.

#include "UiTest.h"

#include "SimServer.h"
#include "ui/AboutWindow.h"
#include "ui/Fonts.h"
#include "ui/Ipv4Edit.h"
#include "ui/MonitorView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <thread>

using namespace vantor;
using namespace vantor::test;

namespace {

constexpr FontRole kDefault = FontRole::Default; // the toolkit's default font

struct Gadget {
    const char* name;
    const char* page;
    const char* text;
    QRect geometry;
    FontRole font;
    bool shownAtLevel0;
    bool shownAtLevel2;
};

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

const char* const kScriptControls[] = {
    "stepsList",         "addStepButton",    "deleteStepButton",       "clearScriptButton",
    "directEditingButton", "scriptNumberLabel", "scriptNumberList",     "readScriptButton",
    "writeScriptButton", "deleteFromDeviceButton", "openScriptButton", "saveScriptButton",
};

QStringList ActionTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

QList<int> ActionIds(const QMenu* menu) {
    QList<int> ids;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            ids << action->data().toInt();
    return ids;
}

using MainWindowTest = MainWindowFixture;

} // namespace

TEST_F(MainWindowTest, WindowIsFixedCentredClientWithTitleAndNoMaximiseButton) {
    EXPECT_EQ(window->objectName(), "Window_0");
    EXPECT_EQ(window->windowTitle(), "Brekka Config Vantor");
    EXPECT_EQ(window->centralWidget()->size(), QSize(910, 570));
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

TEST_F(MainWindowTest, StatusTextStartsRightAlignedAndLaterTextsAreLeftAligned) {
    auto* status = child<QLabel>("statusText");
    EXPECT_EQ(status->text(), "CFG-Vantor");
    EXPECT_TRUE(status->alignment() & Qt::AlignRight);
    EXPECT_GE(status->width(), window->width() - 20) << "the field takes the full width";

    window->setStatusText("<b>Device Script 3 is delete!</b>");
    EXPECT_EQ(status->text(), "<b>Device Script 3 is delete!</b>");
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    EXPECT_TRUE(status->alignment() & Qt::AlignLeft);
}

TEST_F(MainWindowTest, GadgetsHaveTheirTextGeometryFontAndVisibilityAtServiceLevels0And2) {
    for (int level : {0, 2}) {
        build(level);
        for (const Gadget& g : kGadgets) {
            SCOPED_TRACE(testing::Message() << g.name << " at service level " << level);
            QWidget* w = child(g.name);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->parentWidget()->objectName(), g.page);
            EXPECT_EQ(ShownText(w), g.text);
            EXPECT_EQ(w->geometry(), g.geometry);
            const QFont expected = g.font == kDefault ? QApplication::font() : ProgramFont(g.font);
            EXPECT_EQ(w->font().family(), expected.family());
            EXPECT_EQ(w->font().pointSize(), expected.pointSize());
            EXPECT_EQ(w->font().weight(), expected.weight());
            EXPECT_EQ(Shown(w), level == 0 ? g.shownAtLevel0 : g.shownAtLevel2);
            EXPECT_TRUE(w->isEnabled());
            if (qobject_cast<QLabel*>(w) == nullptr || w->accessibleName().size() > 0) {
                EXPECT_FALSE(w->accessibleName().isEmpty());
                if (*g.text) {
                    EXPECT_EQ(w->accessibleName(), g.text);
                }
            }
        }
    }
}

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
    ASSERT_EQ(steps->count(), 1);
    EXPECT_EQ(steps->item(0)->text(), "");
    EXPECT_EQ(steps->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(steps->toolTip(),
              "If direct editing on, double left click to editing a step. Right click to add new step");

    auto* numbers = child<QComboBox>("scriptNumberList");
    ASSERT_EQ(numbers->count(), 6);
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
    EXPECT_EQ(modes->currentIndex(), -1);
    for (const char* name : {"portList", "loadingModeList", "scriptNumberList"})
        EXPECT_FALSE(child<QComboBox>(name)->isEditable()) << name;

    EXPECT_TRUE(child<Ipv4Edit>("deviceIpField")->isBlank());
    EXPECT_EQ(child<QLineEdit>("ampPortField")->toolTip(), "Communication port from Tarvel to AMP");
}

TEST_F(MainWindowTest, AmplifierPortFieldTakesDigitsOnly) {
    child<QCheckBox>("defaultPortBox")->setChecked(false);
    auto* field = child<QLineEdit>("ampPortField");
    QTest::keyClicks(field, "5a0-2 x");
    EXPECT_EQ(field->text(), "502");
}

TEST_F(MainWindowTest, DefaultPortBoxShowsThePortRowAndCheckingWritesTheDefaultPort) {
    auto* box = child<QCheckBox>("defaultPortBox");
    auto* label = child("ampPortLabel");
    auto* field = child<QLineEdit>("ampPortField");
    window->findChild<QTabWidget*>("tabs")->setCurrentIndex(1);

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(field->isVisible());

    field->setText("502");
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(field->text(), "1234");
    EXPECT_FALSE(label->isVisible());
    EXPECT_FALSE(field->isVisible());
}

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
        QStringList expected{"Refresh data (F5)", "-", "Device restart"};
        QList<int> ids{4, 5};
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
    EXPECT_EQ(ActionIds(file), (QList<int>{0, 1, 2, 3}));
    auto* help = window->findChild<QMenu*>("menuHelp");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(ActionTexts(help), QStringList{"About"});
    EXPECT_EQ(ActionIds(help), QList<int>{7});
    // The keys are the window's own shortcuts, not the menu's: no key twice.
    for (const QAction* action : window->findChildren<QAction*>())
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
}

TEST_F(MainWindowTest, ShortcutsAreBoundWindowWideInOrderOnlyWhenAsked) {
    EXPECT_TRUE(window->findChildren<QShortcut*>().isEmpty());
    window->bindShortcuts();
    window->bindShortcuts(); // a second call binds nothing twice
    const std::pair<QKeySequence, int> expected[] = {
        {QKeySequence(Qt::Key_F5), 4},
        {QKeySequence(Qt::CTRL | Qt::Key_F9), 8},
        {QKeySequence(Qt::Key_F11), 9},
        {QKeySequence(Qt::SHIFT | Qt::Key_F10), 10},
        {QKeySequence(Qt::Key_F8), 2},
    };
    const auto& bound = window->shortcuts();
    ASSERT_EQ(bound.size(), std::size(expected));
    for (std::size_t i = 0; i < bound.size(); ++i) {
        EXPECT_EQ(bound[i]->key(), expected[i].first) << i;
        EXPECT_EQ(bound[i]->property("eventId").toInt(), expected[i].second) << i;
        EXPECT_EQ(bound[i]->context(), Qt::WindowShortcut) << i;
    }
    EXPECT_EQ(window->findChildren<QShortcut*>().size(), 5);
}

TEST_F(MainWindowTest, ServiceKeysArmAndRaiseTheServiceView) {
    window->bindShortcuts();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* monitor = child("monitor");
    auto* chip = child("chipLabel");

    QTest::keyClick(window.get(), Qt::Key_F11); // not armed yet
    EXPECT_EQ(static_cast<int>(core->state.serviceLevel.load()), 0);
    EXPECT_FALSE(Shown(monitor));

    QTest::keyClick(window.get(), Qt::Key_F9, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_F11);
    EXPECT_EQ(static_cast<int>(core->state.serviceLevel.load()), 1);
    EXPECT_TRUE(Shown(monitor));
    EXPECT_FALSE(Shown(chip));

    QTest::keyClick(window.get(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(static_cast<int>(core->state.serviceLevel.load()), 2);
    EXPECT_TRUE(Shown(chip));
    QTest::keyClick(window.get(), Qt::Key_F11); // level 2 stays
    EXPECT_EQ(static_cast<int>(core->state.serviceLevel.load()), 2);
    EXPECT_TRUE(Shown(monitor));
}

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

TEST_F(MainWindowTest, ConnectionControlsFollowTheLinkAndKeepNoSelectionForAnUnknownPort) {
    struct Case {
        std::vector<std::string> ports;
        int selected;
        bool linkOpen;
    };
    const Case cases[] = {
        {{"/dev/ttyACM0", "/dev/ttyUSB0"}, 1, false},
        {{"/dev/ttyACM0"}, -1, false},
        {{"/dev/ttyACM0", "/dev/ttyUSB0"}, 0, true},
        {{}, -1, true},
    };
    auto* tabs = child<QTabWidget>("tabs");
    auto* list = child<QComboBox>("portList");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ports.size() << " ports, link open " << c.linkOpen);
        tabs->setCurrentIndex(0);
        window->showConnectionControls(c.ports, c.selected, c.linkOpen);
        ASSERT_EQ(list->count(), static_cast<int>(c.ports.size()));
        for (int i = 0; i < list->count(); ++i)
            EXPECT_EQ(list->itemText(i).toStdString(), c.ports[static_cast<std::size_t>(i)]);
        EXPECT_EQ(list->currentIndex(), c.selected);
        EXPECT_EQ(list->isEnabled(), !c.linkOpen);
        EXPECT_EQ(child("connectButton")->isEnabled(), !c.linkOpen);
        EXPECT_EQ(child("disconnectButton")->isEnabled(), c.linkOpen);
        EXPECT_EQ(tabs->currentIndex(), c.linkOpen ? 1 : 0);
    }
}

TEST_F(MainWindowTest, ConfigButtonsAndScriptControlsFollowTheirRules) {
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
            EXPECT_TRUE(Shown(child(name))) << name;
            EXPECT_TRUE(child(name)->isEnabled()) << name;
        }
    }
}

TEST_F(MainWindowTest, UncheckScriptingRaisesNoEventAndStepsAreAppended) {
    auto* box = child<QCheckBox>("scriptingBox");
    box->setChecked(true);
    QSignalSpy toggled(box, &QCheckBox::toggled);
    window->uncheckScripting();
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(toggled.count(), 0);

    window->appendStep("255.255.255.255#mute#all");
    auto* steps = child<QListWidget>("stepsList");
    ASSERT_EQ(steps->count(), 2);
    EXPECT_EQ(steps->item(1)->text(), "255.255.255.255#mute#all");
}

TEST_F(MainWindowTest, ViewCallsFromAWorkerReachTheWindowAndStopAfterShutdown) {
    auto* numbers = child<QComboBox>("scriptNumberList");
    numbers->setCurrentIndex(3);
    int fromWorker = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        window->setStatusText("from a worker");
        fromWorker = window->selectedScriptNumber(); // waits for the GUI thread
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(fromWorker, 4);
    EXPECT_EQ(child<QLabel>("statusText")->text(), "from a worker");

    numbers->setCurrentIndex(-1);
    EXPECT_EQ(window->selectedScriptNumber(), -1);

    window->shutdown();
    std::thread late([&] {
        window->setStatusText("too late");
        window->addMonitorLine("too late");
        fromWorker = window->selectedScriptNumber(); // must not wait for anybody
    });
    late.join();
    QCoreApplication::processEvents();
    QTest::qWait(150);
    EXPECT_EQ(fromWorker, -1);
    EXPECT_EQ(child<QLabel>("statusText")->text(), "from a worker");
    EXPECT_EQ(window->monitor().lineCount(), 0u);
}

TEST_F(MainWindowTest, ExitAndTheCloseEventEndTheProgram) {
    QSignalSpy closed(window.get(), &MainWindow::closed);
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
    window->runCommand(CommandId::About);
    EXPECT_EQ(window->aboutWindow(), about);
    EXPECT_EQ(window->findChildren<AboutWindow*>().size(), 1);
}

TEST_F(MainWindowTest, RestartAndFirmwareUpdateGoToTheCore) {
    build(0, 1);
    dialogs.answer = Answer::No;
    window->findChild<QAction*>("actionRestart")->trigger();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, "You really do reset the Vantor Device?");

    window->findChild<QAction*>("actionFirmwareUpdate")->trigger();
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"Sorry, you are not connected to device!"});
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
    EXPECT_TRUE(core->state.connected.load());
    EXPECT_EQ(core->state.connectionState.load(), ConnectionState::WaitingForDevice);
    EXPECT_FALSE(child("connectButton")->isEnabled());
    EXPECT_TRUE(child("disconnectButton")->isEnabled());
    EXPECT_TRUE(child("reloadButton")->isEnabled());
    EXPECT_EQ(tabs->currentIndex(), 1);

    tabs->setCurrentIndex(0);
    QTest::mouseClick(child("disconnectButton"), Qt::LeftButton);
    EXPECT_FALSE(core->state.connected.load());
    EXPECT_EQ(core->state.connectionState.load(), ConnectionState::NotConnected);
    EXPECT_TRUE(child("connectButton")->isEnabled());
    EXPECT_FALSE(child("disconnectButton")->isEnabled());
    EXPECT_FALSE(child("reloadButton")->isEnabled());
    EXPECT_EQ(child<QComboBox>("portList")->currentIndex(), 0);
}
