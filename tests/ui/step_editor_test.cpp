// The step editor window and the steps list's own commands, through the real main
// window with recording dialogs.

#include "UiTest.h"

#include "SimServer.h"
#include "app/MainLoop.h"

#include "ui/Fonts.h"
#include "ui/Ipv4Edit.h"
#include "ui/OperatingPage.h"
#include "ui/ProgressWindow.h"
#include "ui/QtDialogs.h"
#include "ui/StepEditorWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <functional>
#include <thread>

using namespace vantor;
using namespace vantor::test;

namespace {

struct StepsTest : MainWindowFixture {
    void SetUp() override {
        MainWindowFixture::SetUp();
        // Clicks reach the steps list only while its tab is in front.
        child<QTabWidget>("tabs")->setCurrentWidget(&page());
    }
    OperatingPage& page() { return window->operatingPage(); }
    QListWidget* list() { return page().steps(); }
    void setRows(const std::vector<std::string>& rows) {
        list()->clear();
        for (const std::string& row : rows)
            list()->addItem(QString::fromStdString(row));
    }
    std::vector<std::string> rows() { return page().stepRows(); }
    void click(const char* button) { child<QPushButton>(button)->click(); }
    StepEditorWindow* openEditor() {
        click("addStepButton");
        return window->stepEditor();
    }
    QPoint rowCentre(int row) {
        list()->doItemsLayout(); // rows added just now have no place yet
        return list()->visualItemRect(list()->item(row)).center();
    }
    // A plain click first: the synthetic double click on a row not yet pressed is lost
    // offscreen.
    void doubleClickRow(int row) {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCentre(row));
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, rowCentre(row));
    }
    void rightClick() { emit list()->customContextMenuRequested(QPoint(5, 5)); }
    void pressDirectEditing(bool pressed) { page().directEditingButton()->setChecked(pressed); }
};

TEST_F(StepsTest, EditorHasItsGadgetsAndStartsWithAllAmplifiersAndNoAction) {
    StepEditorWindow* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->size(), QSize(600, 400));
    EXPECT_EQ(editor->windowTitle(), "");
    EXPECT_TRUE(editor->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(editor->parentWidget(), window.get());

    struct Gadget {
        const char* name;
        const char* text;
        QRect geometry;
        FontRole font;
        bool shown;
    };
    const Gadget gadgets[] = {
        {"headingLabel", "Add a new Step to Script", {10, 10, 580, 30}, FontRole::Gadget, true},
        {"actionList", "", {10, 50, 580, 30}, FontRole::Gadget, true},
        {"addressLabel", "Step AMP IP", {10, 100, 160, 30}, FontRole::Label, true},
        {"addressField", "", {190, 100, 170, 25}, FontRole::Gadget, true},
        {"allAmplifiersBox", "@all", {370, 100, 80, 25}, FontRole::Gadget, true},
        {"parameterLabel", "Channel", {10, 140, 160, 30}, FontRole::Label, false},
        {"parameterList", "", {190, 140, 70, 30}, FontRole::Gadget, false},
        {"confirmButton", "Add a new Step to Script", {200, 360, 200, 30}, FontRole::Default, true},
    };
    for (const Gadget& g : gadgets) {
        SCOPED_TRACE(g.name);
        auto* w = editor->findChild<QWidget*>(QString::fromLatin1(g.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(ShownText(w), g.text);
        EXPECT_TRUE(HoldsPlace(w->geometry(), g.geometry));
        const QFont expected = g.font == FontRole::Default ? QApplication::font() : ProgramFont(g.font);
        EXPECT_EQ(w->font().pointSize(), expected.pointSize());
        EXPECT_EQ(Shown(w), g.shown);
        if (*g.text && !qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(w->accessibleName(), g.text);
        }
    }
    auto* heading = editor->findChild<QLabel*>("headingLabel");
    EXPECT_TRUE(heading->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(editor->findChild<QLabel*>("addressLabel")->alignment() & Qt::AlignRight);

    QComboBox* actions = editor->actionList();
    ASSERT_EQ(actions->count(), 7);
    const char* texts[] = {"Mute Channel", "Mute AMP",  "Load Preset", "Unmute Channel",
                           "Unmute AMP",   "Remote ON", "Remote OFF"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(actions->itemText(i), texts[i]);
        EXPECT_EQ(actions->itemData(i).toInt(), i + 1);
    }
    EXPECT_EQ(actions->currentIndex(), -1);
    EXPECT_TRUE(editor->allAmplifiersBox()->isChecked());
    EXPECT_EQ(editor->addressField()->value(), 0xFFFFFFFFu);
    EXPECT_FALSE(editor->addressField()->isEnabled());

    click("addStepButton");
    EXPECT_EQ(window->findChildren<StepEditorWindow*>().size(), 1) << "a second Add Step raises the open editor";
}

// The editor belongs to the main window as the settings window does: the window system
// keeps it above its owner, so a click on the main window or a message box does not put
// it behind. A message box it causes opens over it and gives the focus back to it.
TEST_F(StepsTest, EditorStaysAboveTheMainWindowAndItsMessagesOpenOverIt) {
    StepEditorWindow* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->windowHandle(), nullptr);
    EXPECT_EQ(editor->windowHandle()->type(), Qt::Dialog);
    EXPECT_EQ(editor->windowHandle()->transientParent(), window->windowHandle());
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // What a window manager goes by.
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(editor->winId()), QStringLiteral("WM_TRANSIENT_FOR")});
        ASSERT_TRUE(xprop.waitForFinished(5000));
        EXPECT_TRUE(
            xprop.readAllStandardOutput().contains(QStringLiteral("0x%1").arg(window->winId(), 0, 16).toLatin1()));
    }

    QtDialogs real;
    real.setParentWindow(window.get());
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    QWidget* owner = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll.stop();
            owner = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(5);
    real.message("No selected action or invaild ip!", Icon::Error);
    EXPECT_EQ(owner, editor);
    // The offscreen platform moves no activation when a window closes; X does.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == editor; }, 1000));
    }
}

TEST_F(StepsTest, ParameterListFollowsTheActionAndAllAmplifiersTheAddressField) {
    StepEditorWindow* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    editor->actionList()->setCurrentIndex(2); // Load Preset
    EXPECT_EQ(editor->parameterLabel()->text(), "Preset: ");
    EXPECT_EQ(editor->parameterList()->count(), 200);
    EXPECT_EQ(editor->parameterList()->itemData(199).toInt(), 200);
    EXPECT_TRUE(Shown(editor->parameterList()));

    editor->parameterList()->setCurrentIndex(5);
    editor->actionList()->setCurrentIndex(0); // Mute Channel
    EXPECT_EQ(editor->parameterLabel()->text(), "Channel: ");
    EXPECT_EQ(editor->parameterList()->accessibleName(), "Channel: ");
    EXPECT_EQ(editor->parameterList()->count(), 8);
    EXPECT_EQ(editor->parameterList()->currentIndex(), -1) << "no entry is chosen after a rebuild";

    editor->actionList()->setCurrentIndex(5); // Remote ON
    EXPECT_FALSE(Shown(editor->parameterLabel()));
    EXPECT_FALSE(Shown(editor->parameterList()));

    editor->allAmplifiersBox()->setChecked(false);
    EXPECT_TRUE(editor->addressField()->isEnabled());
    EXPECT_TRUE(editor->addressField()->isBlank());
    editor->allAmplifiersBox()->setChecked(true);
    EXPECT_FALSE(editor->addressField()->isEnabled());
    EXPECT_EQ(editor->addressField()->value(), 0xFFFFFFFFu);
}

// What a confirm does with the editor's choices: the row it adds (and where), or the
// refusal that keeps the window open.
TEST_F(StepsTest, ConfirmAddsTheStepOrRefusesAndStaysOpen) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
        int action;          // entry of the action list, -1 none
        const char* address; // typed after unchecking "@all"; nullptr keeps "@all"
        int parameter;       // entry of the parameter list, -1 none
        std::vector<std::string> after;
        bool refused;
    };
    const Case cases[] = {
        {"mute all amplifiers", {""}, 1, nullptr, -1, {"255.255.255.255#mute#all"}, false},
        {"typed address, channel 2", {""}, 3, "10.0.0.7", 1, {"10.0.0.7#unmute#ch#2"}, false},
        {"preset", {"x"}, 2, nullptr, 11, {"x", "255.255.255.255#presetload#12"}, false},
        {"no channel chosen", {""}, 0, nullptr, -1, {"255.255.255.255#mute#ch#-1"}, false},
        {"first of two rows empty", {"", "a"}, 5, nullptr, -1, {"", "a", "255.255.255.255#remote#on"}, false},
        {"no action", {""}, -1, nullptr, -1, {""}, true},
        {"blank address", {""}, 1, "", -1, {""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.messages.clear();
        setRows(c.before);
        StepEditorWindow* editor = openEditor();
        ASSERT_NE(editor, nullptr);
        if (c.action >= 0)
            editor->actionList()->setCurrentIndex(c.action);
        if (c.address) {
            editor->allAmplifiersBox()->setChecked(false);
            // Typed box by box: the boxes pass the focus on, the test's keys do not follow.
            const QStringList octets = QString::fromLatin1(c.address).split('.');
            for (int box = 0; box < octets.size() && box < 4; ++box)
                QTest::keyClicks(editor->addressField()->box(box), octets[box]);
        }
        if (c.parameter >= 0)
            editor->parameterList()->setCurrentIndex(c.parameter);
        editor->confirmButton()->click();
        QApplication::processEvents();
        EXPECT_EQ(rows(), c.after);
        if (c.refused) {
            EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"No selected action or invaild ip!"});
            ASSERT_NE(window->stepEditor(), nullptr);
            EXPECT_TRUE(window->stepEditor()->isVisible());
            window->stepEditor()->close();
            QApplication::processEvents();
        } else {
            EXPECT_TRUE(dialogs.messages.empty());
        }
        QApplication::processEvents();
        EXPECT_EQ(window->stepEditor(), nullptr) << "the window closes once a step is added";
    }
}

TEST_F(StepsTest, AddStepIsRefusedOnAFullList) {
    setRows(std::vector<std::string>(10, "1.2.3.4#mute#all"));
    EXPECT_EQ(openEditor(), nullptr);
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"The maxium of steps are 10!"});
}

TEST_F(StepsTest, DeleteStepAsksAboutTheSelectedRow) {
    setRows({"a", "b", "c"});
    click("deleteStepButton");
    EXPECT_EQ(dialogs.messageTexts(), std::vector<std::string>{"No selected step!"});
    EXPECT_TRUE(dialogs.questions.empty());

    list()->setCurrentRow(1);
    dialogs.answer = Answer::No;
    click("deleteStepButton");
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, "Really delete the step (b) on this script?");
    EXPECT_EQ(dialogs.questions[0].icon, Icon::Warning);
    EXPECT_EQ(rows(), (std::vector<std::string>{"a", "b", "c"}));

    dialogs.answer = Answer::Yes;
    click("deleteStepButton");
    EXPECT_EQ(rows(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(StepsTest, ClicksOnTheListEditOnlyWhileDirectEditingIsPressed) {
    setRows({"a", "b"});
    list()->setCurrentRow(1);
    dialogs.promptAnswers = {std::string("changed")};
    doubleClickRow(1);
    rightClick();
    EXPECT_TRUE(dialogs.prompts.empty());
    EXPECT_EQ(rows(), (std::vector<std::string>{"a", "b"}));

    pressDirectEditing(true);
    doubleClickRow(1);
    ASSERT_EQ(dialogs.prompts.size(), 1u);
    EXPECT_EQ(dialogs.prompts[0].title, "Direct editing");
    EXPECT_EQ(dialogs.prompts[0].text, "b");
    EXPECT_EQ(rows(), (std::vector<std::string>{"a", "changed"}));
}

// Direct editing: Cancel keeps the row, an accepted text (even an empty one) replaces
// it; a right click edits the only empty row or a new last row.
TEST_F(StepsTest, DirectEditingKeepsTheRowOnCancelAndTakesAcceptedText) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
        bool rightClick; // else a double click on row 0
        std::optional<std::string> answer;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"cancel keeps the row", {"1.2.3.4#mute#all"}, false, std::nullopt, {"1.2.3.4#mute#all"}},
        {"accepted empty text empties it", {"1.2.3.4#mute#all"}, false, std::string(), {""}},
        {"right click on the only empty row", {""}, true, std::string("x#mute#all"), {"x#mute#all"}},
        {"right click adds a last row", {"a"}, true, std::string("b"), {"a", "b"}},
        {"right click on a list without rows", {}, true, std::string("b"), {"b"}},
    };
    pressDirectEditing(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(c.before);
        dialogs.prompts.clear();
        dialogs.promptAnswers = {c.answer};
        if (c.rightClick) {
            rightClick();
        } else {
            list()->setCurrentRow(0);
            doubleClickRow(0);
        }
        EXPECT_EQ(dialogs.prompts.size(), 1u);
        EXPECT_EQ(rows(), c.after);
    }
    setRows(std::vector<std::string>(10, "a"));
    dialogs.prompts.clear();
    rightClick();
    EXPECT_TRUE(dialogs.prompts.empty());
    EXPECT_EQ(dialogs.messageTexts().back(), "The maxium of steps are 10!");
}

// "Clear Script" asks before it throws steps away (No is the question's first answer)
// and leaves one empty row; a list without a step has nothing to lose and is not asked
// about.
TEST_F(StepsTest, ClearScriptAsksFirstAndLeavesOneEmptyRow) {
    struct Case {
        std::vector<std::string> before;
        Answer answer;
        bool asked;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {{"a", "b", "c"}, Answer::Yes, true, {""}},
        {{"a", "b", "c"}, Answer::No, true, {"a", "b", "c"}},
        {{"", ""}, Answer::No, false, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.size());
        setRows(c.before);
        dialogs.questions.clear();
        dialogs.answer = c.answer;
        click("clearScriptButton");
        EXPECT_EQ(rows(), c.after);
        ASSERT_EQ(dialogs.questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(dialogs.questions[0].text, "Really clear the script? All steps in the list will be removed!");
            EXPECT_EQ(dialogs.questions[0].icon, Icon::Warning);
            EXPECT_TRUE(dialogs.questions[0].defaultNo);
        }
    }
}

// A row the device would not take as it reads is marked as soon as it is there, and
// unmarked once mended, whatever put it there.
TEST_F(StepsTest, RowsTheDeviceWouldRefuseAreMarkedWithTheReason) {
    window->appendStep("192.168.1.20#mute");
    QListWidgetItem* bad = list()->item(1);
    EXPECT_TRUE(bad->toolTip().contains("Error in script!")) << bad->toolTip().toStdString();
    EXPECT_TRUE(bad->data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(list()->item(0)->data(Qt::ToolTipRole).isValid()) << "an empty row is fine";

    bad->setText("192.168.1.20#mute#all");
    EXPECT_FALSE(bad->data(Qt::ToolTipRole).isValid());
    EXPECT_FALSE(bad->data(Qt::ForegroundRole).isValid());

    window->setRow(0, "192.168.1.20#delay#5");
    EXPECT_FALSE(list()->item(0)->toolTip().isEmpty());
}

// "Abort" of a script transfer counts as a request to stop; a configuration transfer's
// window keeps its button disabled.
TEST_F(StepsTest, ProgressButtonAndCloseBoxAskTheTransferToStop) {
    ProgressWindow& progress = window->progressWindow();
    auto* button = progress.findChild<QPushButton*>("progressButton");
    ASSERT_NE(button, nullptr);

    progress.openWith("Write Script to device...", false, "Abort");
    button->click();
    EXPECT_FALSE(progress.isOpen());
    EXPECT_EQ(core->state.transferAborts.load(), 1u);

    progress.openWith("Read Script from the device...", false, "Abort");
    progress.close();
    EXPECT_FALSE(progress.isOpen());
    EXPECT_EQ(core->state.transferAborts.load(), 2u);

    progress.openWith("Read from device...", true, "Abort");
    EXPECT_FALSE(button->isEnabled());
    progress.closeWindow(); // the main loop closing it after the transfer
    EXPECT_EQ(core->state.transferAborts.load(), 2u);
}

// The whole way through the window: the buttons, the progress window with its working
// "Abort", the worker's calls handed to the GUI thread, and the simulator's slot.
TEST_F(StepsTest, WriteAndReadBackThroughTheWindowAgainstTheSimulator) {
    sim::SimOptions options;
    options.baud = 0;
    sim::SimServer server(options);
    ASSERT_TRUE(server.start());
    MainLoop loop(core->ctx);
    SerialParams params;
    params.port = server.portPath();
    ConnectDevice(core->ctx, params);
    const auto run = [&](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < until) {
            loop.runPass();
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        loop.runPass();
        QApplication::processEvents();
        return done();
    };
    // The handshake ends once it has read who the device is.
    ASSERT_TRUE(run(
        [&] { return core->state.connectionState.load() == ConnectionState::DeviceReady && core->state.identity(); }));
    const auto workersDone = [&] { return core->workers.running() == 0; };

    setRows({"1.2.3.4#mute#all", "", "1.2.3.4#presetload#7"});
    child<QComboBox>("scriptNumberList")->setCurrentIndex(2);
    click("writeScriptButton");
    ProgressWindow& progress = window->progressWindow();
    EXPECT_TRUE(progress.isOpen());
    EXPECT_EQ(progress.findChild<QLabel*>("progressMessage")->text(), "Write Script to device...");
    auto* abort = progress.findChild<QPushButton*>("progressButton");
    EXPECT_EQ(abort->text(), "Abort");
    EXPECT_TRUE(abort->isEnabled());
    ASSERT_TRUE(run(workersDone));
    EXPECT_EQ(child<QLabel>("statusText")->text(), "Write Script...finsh!");
    EXPECT_FALSE(progress.isOpen());
    EXPECT_EQ(server.device().settings().scripts[2][2], "7 1.2.3.4 12 34 7");

    click("clearScriptButton");
    click("readScriptButton");
    EXPECT_EQ(progress.findChild<QLabel*>("progressMessage")->text(), "Read Script from the device...");
    EXPECT_TRUE(abort->isEnabled());
    ASSERT_TRUE(run(workersDone));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1.2.3.4#mute#all", "1.2.3.4#presetload#7"}));
    EXPECT_EQ(child<QLabel>("statusText")->text(), "Read Script...finsh!");
    EXPECT_TRUE(dialogs.messages.empty());
    Disconnect(core->ctx);
}

} // namespace
