// The progress, About and first-start windows.

#include "UiTest.h"

#include "Process.h"

#include "ui/AboutWindow.h"
#include "ui/FirstStartWindow.h"
#include "ui/Fonts.h"
#include "ui/LinkLabel.h"
#include "ui/OperatingPage.h"
#include "ui/ProgressWindow.h"
#include "ui/QtStartupUi.h"
#include "ui/SettingsWindow.h"
#include "ui/StepEditorWindow.h"

#include <QAccessible>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <thread>

using namespace vantor;
using namespace vantor::test;

namespace {

// Tests the progress, About and first-start windows against the real widgets, and checks that
// every window fits on a screen smaller than it. ExpectGadgets looks up named child widgets and
// compares their shown text and placement; the progress and About tests use MainWindowFixture,
// whose `dialogs` records the URLs the windows ask to open instead of opening them. The progress
// tests drive ProgressView through open, update and close, some of them from other threads. The
// SmallScreenTest cases skip unless VANTOR_SMALL_SCREEN is set: MainWindowScreenTest starts this
// same executable again on a scaled offscreen screen to run them there.
struct Look {
    const char* name;
    const char* text;
    QRect geometry;
};

// Each gadget is found by its object name. A missing one fails through ASSERT_NE, which returns
// from this function, so the gadgets after it in the list go unchecked.
void ExpectGadgets(const QWidget& window, std::initializer_list<Look> gadgets) {
    for (const Look& g : gadgets) {
        SCOPED_TRACE(g.name);
        auto* w = window.findChild<QWidget*>(QString::fromLatin1(g.name));
        ASSERT_NE(w, nullptr);
        // An empty `text` means the text is not compared, as for the bar, the combo boxes, the
        // links and the logo; the geometry is still checked through HoldsPlace.
        if (*g.text) {
            EXPECT_EQ(ShownText(w), g.text);
        }
        EXPECT_TRUE(HoldsPlace(w->geometry(), g.geometry));
    }
}

// VANTOR_SOURCE_DIR is joined to the path by string-literal concatenation, so the logo is read
// from the source tree and not from the build output.
const QString kLogoFile = QStringLiteral(VANTOR_SOURCE_DIR "/assets/prog_logo3.png");

using ProgressTest = MainWindowFixture;
using AboutTest = MainWindowFixture;

} // namespace

// ---- progress window ----

TEST_F(ProgressTest, OpensBorderlessOverTheMainWindowWithTheCallersTexts) {
    ProgressView& view = window->progressView();
    EXPECT_FALSE(view.isOpen());
    // Only the message is given, so the button starts disabled and the bar at 0, as the last two
    // checks expect.
    view.open({.message = "Read from device..."});
    ProgressWindow& progress = window->progressWindow();
    EXPECT_TRUE(view.isOpen());
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(progress.windowTitle(), "Brekka Config Vantor Progress");
    EXPECT_TRUE(progress.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(progress.size(), QSize(470, 300));
    // The progress window is centred over the main window, not placed on the screen by the
    // platform.
    EXPECT_EQ(progress.geometry().center(), window->geometry().center());
    ExpectGadgets(progress, {{"progressMessage", "Read from device...", {20, 20, 430, 60}},
                             {"progressStatus", "Status:", {20, 180, 430, 25}},
                             {"progressBar", "", {20, 210, 430, 30}},
                             {"progressButton", "Abort", {20, 260, 430, 20}}});
    // The message label uses the program's Message font role, so its size follows ProgramFont
    // rather than a number fixed here.
    EXPECT_EQ(progress.findChild<QLabel*>("progressMessage")->font().pointSize(),
              ProgramFont(FontRole::Message).pointSize());
    EXPECT_FALSE(progress.findChild<QPushButton*>("progressButton")->isEnabled());
    EXPECT_EQ(progress.findChild<QProgressBar*>("progressBar")->value(), 0);
}

TEST_F(ProgressTest, ButtonStateIsRememberedForTheWholeRunNotPerWindow) {
    ProgressView& view = window->progressView();
    auto* button = window->progressWindow().findChild<QPushButton*>("progressButton");
    auto* bar = window->progressWindow().findChild<QProgressBar*>("progressBar");

    // The second argument of update() disables the button, and it is applied only when it differs
    // from a state the view remembers across opens; open() sets the button without resetting that
    // state. Trace: open enabled, update(40, true) differs and disables. After the reopen the
    // button is enabled but the remembered state is still disabled, so update(60, true) changes
    // nothing; update(70, false) records enabled, and update(80, true) disables again.
    view.open({.message = "Read Script from the device...", .buttonEnabled = true});
    view.update(40, true); // differs from the remembered "enabled": applied
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(bar->value(), 40);
    view.close();

    view.open({.message = "Write Script to device...", .buttonEnabled = true});
    EXPECT_TRUE(button->isEnabled());
    view.update(60, true); // the remembered state is already "disabled": nothing changes
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(bar->value(), 60);
    view.update(70, false); // back to "enabled" is a change again
    EXPECT_TRUE(button->isEnabled());
    view.update(80, true);
    EXPECT_FALSE(button->isEnabled());
}

// Each thread is joined before the check, so the new value can only appear once qWaitFor runs the
// event loop that hands the call to the GUI thread.
TEST_F(ProgressTest, UpdatesAfterCloseChangeNothingAndWorkersReachItThroughTheGuiThread) {
    ProgressView& view = window->progressView();
    auto* bar = window->progressWindow().findChild<QProgressBar*>("progressBar");
    view.open({.message = "Save to device..."});
    std::thread([&] { view.update(55, true); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == 55; }, 2000));

    std::thread([&] { view.close(); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isOpen(); }, 2000));
    // The view is closed, so 90 never reaches the bar and it still shows the 55 from before.
    view.update(90, false);
    EXPECT_EQ(bar->value(), 55);
}

// An enabled Abort button closes the view when clicked, and closing the window itself also marks
// the view closed.
TEST_F(ProgressTest, ButtonAndCloseEventCloseIt) {
    ProgressView& view = window->progressView();
    view.open({.message = "Read Script from the device...", .buttonEnabled = true});
    QTest::mouseClick(window->progressWindow().findChild<QPushButton*>("progressButton"), Qt::LeftButton);
    EXPECT_FALSE(view.isOpen());
    EXPECT_FALSE(window->progressWindow().isVisible());

    view.open({.message = "Read Script from the device...", .buttonEnabled = true});
    // Closing the window by a close event, as the window manager would, has to mark the view
    // closed as well.
    window->progressWindow().close();
    EXPECT_FALSE(view.isOpen());
}

// ---- About window ----

TEST_F(AboutTest, ShowsTitleCreditButtonsAndLinkOnDarkBackground) {
    // The About window is created by the command, which is why it is fetched only after
    // runCommand.
    window->runCommand(CommandId::About);
    AboutWindow* about = window->aboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->size(), QSize(500, 240));
    EXPECT_TRUE(about->windowFlags() & Qt::FramelessWindowHint);
    // The About window is frameless and has no title; it is identified by its gadgets instead.
    EXPECT_EQ(about->windowTitle(), "");
    EXPECT_EQ(about->palette().color(QPalette::Window), QColor(10, 10, 10));
    EXPECT_EQ(about->geometry().center(), window->geometry().center());
    ExpectGadgets(*about, {{"aboutTitle", "Brekka Config Vantor", {10, 10, 480, 40}},
                           {"aboutCredit", "", {125, 60, 250, 30}},
                           {"serviceButton", "Servicerequest", {10, 100, 230, 30}},
                           {"projectButton", "Project Site", {260, 100, 230, 30}},
                           {"aboutWebLink", "", {165, 160, 170, 25}},
                           {"aboutCloseButton", "Close", {125, 200, 250, 30}}});
    auto* title = about->findChild<QLabel*>("aboutTitle");
    // Red on white and orange on white, each as light as readable text may be (4.5:1).
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(225, 0, 0));
    EXPECT_EQ(title->font().pointSize(), 22);
    EXPECT_TRUE(title->font().bold());
    // The credit text is checked only for its opening words.
    EXPECT_TRUE(about->findChild<QLabel*>("aboutCredit")->text().startsWith("written by "));
    EXPECT_EQ(about->findChild<QLabel*>("aboutWebLink")->palette().color(QPalette::WindowText), QColor(180, 90, 0));
}

// Each press hands a URL to the dialogs, which record it, so three clicks give exactly three
// entries in the order pressed.
TEST_F(AboutTest, LinksGoToTheDesktopThroughTheDialogs) {
    window->runCommand(CommandId::About);
    AboutWindow* about = window->aboutWindow();
    QTest::mouseClick(about->findChild<QPushButton*>("serviceButton"), Qt::LeftButton);
    QTest::mouseClick(about->findChild<QPushButton*>("projectButton"), Qt::LeftButton);
    QTest::mouseClick(about->findChild<LinkLabel*>("aboutWebLink"), Qt::LeftButton);
    ASSERT_EQ(dialogs.urls.size(), 3u);
    EXPECT_TRUE(dialogs.urls[0].starts_with("mailto:"));
    // The mail subject is percent-encoded, with the space written as %20.
    EXPECT_TRUE(dialogs.urls[0].ends_with("?subject=[Vantor]%20Servicerequest"));
    EXPECT_TRUE(dialogs.urls[1].starts_with("https://"));
    EXPECT_TRUE(dialogs.urls[2].starts_with("https://"));
    // The web link opens the address its label shows: the third URL ends with that label text.
    EXPECT_TRUE(dialogs.urls[2].ends_with(about->findChild<QLabel*>("aboutWebLink")->text().toStdString()));
    // A screen reader meets the web link as a link and follows it with its own press.
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(about->findChild<LinkLabel*>("aboutWebLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), about->findChild<QLabel*>("aboutWebLink")->text());
    // The accessible press action goes through the same path as a mouse click, giving a fourth URL
    // equal to the third.
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(dialogs.urls.size(), 4u);
    EXPECT_EQ(dialogs.urls[3], dialogs.urls[2]);
}

TEST_F(AboutTest, OnlyItsCloseButtonClosesIt) {
    window->runCommand(CommandId::About);
    QPointer<AboutWindow> about = window->aboutWindow();
    // A plain close(), such as the window-close command, is refused and the window stays shown.
    about->close(); // the window-close command
    EXPECT_TRUE(about->isVisible());
    QTest::mouseClick(about->findChild<QPushButton*>("aboutCloseButton"), Qt::LeftButton);
    // The Close button deletes the window, so the QPointer becomes null; a new command then builds
    // a fresh window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return about.isNull(); }, 2000));
    window->runCommand(CommandId::About);
    EXPECT_NE(window->aboutWindow(), nullptr);
}

// The main window is activated first so that the About window can become active and take the
// keyboard focus.
TEST_F(AboutTest, FocusStartsOnCloseSoSpaceClosesItAndStartsNoMail) {
    window->activateWindow();
    window->runCommand(CommandId::About);
    QPointer<AboutWindow> about = window->aboutWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(about));
    auto* close = about->findChild<QPushButton*>("aboutCloseButton");
    EXPECT_EQ(QApplication::focusWidget(), close);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return about.isNull(); }, 2000));
    // Space pressed the Close button and not the Servicerequest button, so no mail URL was
    // recorded.
    EXPECT_TRUE(dialogs.urls.empty());
}

// ---- first-start window ----

TEST(FirstStartTest, IsBuiltWithItsTextsColoursAndGeometry) {
    FirstStartWindow window(kLogoFile);
    EXPECT_EQ(window.objectName(), "Window_Firstart");
    EXPECT_EQ(window.windowTitle(), "Brekka Config Vantor");
    // Equal minimum and maximum sizes keep the window at 460 x 390.
    EXPECT_EQ(window.minimumSize(), QSize(460, 390));
    EXPECT_EQ(window.maximumSize(), QSize(460, 390));
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0, 0, 160));
    ExpectGadgets(window, {{"firstStartQuestion", "It's the frist start to CFG-Tarvel?", {10, 70, 440, 40}},
                           {"firstStartAnswers", "", {20, 120, 420, 20}},
                           {"firstStartModelLabel", "Hardware:", {20, 160, 420, 20}},
                           {"firstStartModels", "", {20, 180, 420, 20}},
                           {"firstStartButton", "Start with the options", {20, 230, 420, 40}},
                           {"firstStartMadeBy", "Made by", {290, 300, 60, 20}},
                           {"firstStartLogo", "", {290, 320, 152, 45}},
                           {"firstStartWebLink", "", {290, 370, 140, 20}}});
    for (const char* name : {"firstStartQuestion", "firstStartButton"}) {
        const QFont font = window.findChild<QWidget*>(name)->font();
        EXPECT_EQ(font.family(), "Arial Black") << name;
        EXPECT_EQ(font.pointSize(), 16) << name;
    }
    for (const char* name : {"firstStartQuestion", "firstStartModelLabel", "firstStartMadeBy", "firstStartWebLink"})
        EXPECT_EQ(window.findChild<QWidget*>(name)->palette().color(QPalette::WindowText), QColor(Qt::white)) << name;

    auto* answers = window.findChild<QComboBox*>("firstStartAnswers");
    ASSERT_EQ(answers->count(), 3);
    EXPECT_EQ(answers->itemText(0), "Yes, i have a hardware and start please.");
    EXPECT_EQ(answers->itemText(1), "Yes, i don't have hardware and start DEMO");
    EXPECT_EQ(answers->itemText(2), "No, it's fail.");
    // The first answer is chosen from the start, while no model is chosen (-1) until the person
    // picks one.
    EXPECT_EQ(answers->currentIndex(), 0);
    auto* models = window.findChild<QComboBox*>("firstStartModels");
    ASSERT_EQ(models->count(), 2);
    EXPECT_EQ(models->itemText(0), "Vantor RK9 - Rack device (9 Presets)");
    EXPECT_EQ(models->itemText(1), "Vantor TB6 - Device with phonix contact (6 Presets, 1 Gainreduction, 1 Relaisout)");
    EXPECT_EQ(models->currentIndex(), -1);
    EXPECT_EQ(window.findChild<QLabel*>("firstStartWebLink")->toolTip(), "Weblink zu Brekka");
}

// The model row is shown and enabled only while the second answer (index 1, the DEMO one) is
// chosen. Trace: hidden at first, shown at index 1, model 1 picked, hidden at index 2 with model 1
// kept, shown again at index 1 still on model 1.
TEST(FirstStartTest, ModelRowFollowsTheDemoAnswerAndKeepsItsSelection) {
    FirstStartWindow window{QString()};
    auto* answers = window.findChild<QComboBox*>("firstStartAnswers");
    auto* models = window.findChild<QComboBox*>("firstStartModels");
    auto* label = window.findChild<QLabel*>("firstStartModelLabel");
    const auto expectRow = [&](bool shown) {
        EXPECT_EQ(!models->isHidden(), shown);
        EXPECT_EQ(models->isEnabled(), shown);
        EXPECT_EQ(!label->isHidden(), shown);
        EXPECT_EQ(label->isEnabled(), shown);
    };
    expectRow(false);
    answers->setCurrentIndex(1);
    expectRow(true);
    models->setCurrentIndex(1);
    answers->setCurrentIndex(2);
    expectRow(false);
    EXPECT_EQ(models->currentIndex(), 1);
    answers->setCurrentIndex(1);
    expectRow(true);
    EXPECT_EQ(models->currentIndex(), 1);
}

TEST(FirstStartTest, StartButtonGivesTwoWhateverTheAnswerCloseBoxGivesZeroLinkNothing) {
    {
        FirstStartWindow window{QString()};
        window.show();
        QSignalSpy finished(&window, &FirstStartWindow::finished);
        // A click on the web link neither finishes the window nor hides it.
        QTest::mouseClick(window.findChild<QLabel*>("firstStartWebLink"), Qt::LeftButton);
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(window.isVisible());
        // The third answer ("No, it's fail.") is chosen, yet the start button still reports Start.
        window.findChild<QComboBox*>("firstStartAnswers")->setCurrentIndex(2);
        QTest::mouseClick(window.findChild<QPushButton*>("firstStartButton"), Qt::LeftButton);
        ASSERT_EQ(finished.count(), 1);
        // The signal's first argument carries the answer as a FirstStartAnswer.
        EXPECT_EQ(finished.at(0).at(0).value<FirstStartAnswer>(), FirstStartAnswer::Start);
        EXPECT_FALSE(window.isVisible());
    }
    {
        FirstStartWindow window{QString()};
        window.show();
        // Closing by the close box, not the button, leaves Closed as the result.
        window.close();
        EXPECT_EQ(window.result(), FirstStartAnswer::Closed);
    }
}

TEST(FirstStartTest, WithoutALogoThereIsNoImageAtAll) {
    TempDir dir;
    // The file carries the logo's name but its content is not a picture, so loading it fails.
    WriteFile(dir.file("prog_logo3.png"), "\x89PNG\r\n\x1A\n not a picture");
    // An empty path, a path to no file and an unreadable file all leave the window with no logo
    // label at all, not with an empty image.
    for (const QString& path : {QString(), QString::fromStdString(dir.file("missing.png")),
                                QString::fromStdString(dir.file("prog_logo3.png"))}) {
        FirstStartWindow window{path};
        EXPECT_EQ(window.findChild<QLabel*>("firstStartLogo"), nullptr) << path.toStdString();
    }
    FirstStartWindow window{kLogoFile};
    const auto* logo = window.findChild<QLabel*>("firstStartLogo");
    ASSERT_NE(logo, nullptr);
    // The real logo is shown at 152 x 45, and its bottom-right pixel is compared with a fixed
    // colour.
    EXPECT_EQ(logo->pixmap().size(), QSize(152, 45));
    EXPECT_EQ(logo->pixmap().toImage().pixelColor(151, 44), QColor(0xF2, 0x8C, 0x28));
}

TEST(FirstStartTest, StartUpRunsItModallyAndReturnsTheResult) {
    TempDir dir;
    RecordingDialogs dialogs;
    TestApp core(dialogs, dir.path());
    QtStartupUi ui(core.ctx);
    for (bool start : {true, false}) {
        // runFirstStart blocks in a modal loop, so a zero-delay timer is queued before each call
        // and fires inside that loop, where it finds the visible first-start window and either
        // presses its button or closes it.
        QTimer::singleShot(0, [start] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<FirstStartWindow*>(top);
                if (!window || !window->isVisible())
                    continue;
                if (start)
                    window->findChild<QPushButton*>("firstStartButton")->click();
                else
                    window->close();
            }
        });
        EXPECT_EQ(ui.runFirstStart(std::string()), start ? FirstStartAnswer::Start : FirstStartAnswer::Closed);
    }
}

// The exit action, fired 20 ms into runMainLoop, closes the main window and thereby ends the loop.
TEST(StartupUiTest, MainLoopRunsUntilTheMainWindowCloses) {
    TempDir dir;
    RecordingDialogs dialogs;
    TestApp core(dialogs, dir.path());
    {
        QtStartupUi ui(core.ctx);
        MainView* view = ui.openMainWindow();
        ASSERT_NE(view, nullptr);
        MainWindow* window = ui.mainWindow();
        EXPECT_TRUE(window->isVisible());
        ui.bindShortcuts();
        // bindShortcuts installs seven shortcuts on the main window.
        EXPECT_EQ(window->shortcuts().size(), 7u);
        QTimer::singleShot(20, window, [window] { window->findChild<QAction*>("actionExit")->trigger(); });
        ui.runMainLoop();
        EXPECT_FALSE(window->isVisible());
        ui.closeMainWindow();
        // The view stays usable as an object after its window has closed; setting the status text
        // then must not crash.
        view->setStatusText("after the window closed"); // a no-op, not a crash
    }
}

// ---- a screen smaller than a window ----

namespace {

::testing::AssertionResult WithinScreen(const QWidget& window) {
    // The frame geometry includes the window decorations, so the whole window, not only its client
    // part, must lie inside the screen's available area.
    const QRect room = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    if (room.contains(frame))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << window.objectName().toStdString() << " at " << frame.x() << "," << frame.y()
                                         << " " << frame.width() << "x" << frame.height() << " on " << room.width()
                                         << "x" << room.height();
}

} // namespace

// On a screen too small for it (scale 2 on 1920 x 1200 leaves 960 x 600) the main window
// yields to the screen's available area, frame and status line included, and its
// pages scroll inside it at their documented size. The scale is fixed when the program
// starts: MainWindowScreenTest runs this in a child on such a screen.
TEST(SmallScreenTest, TheMainWindowFitsTheScreenAndItsPagesScroll) {
    if (qgetenv("VANTOR_SMALL_SCREEN") != "main")
        GTEST_SKIP() << "MainWindowScreenTest runs this on a small screen";
    TempDir dir;
    RecordingDialogs dialogs;
    TestApp core(dialogs, dir.path());
    QtStartupUi ui(core.ctx);
    ui.openMainWindow();
    MainWindow* window = ui.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // A short wait runs the pending events so that the geometry read below is the settled one.
    QTest::qWait(50);
    const QRect room = window->screen()->availableGeometry();
    // At scale 2 the screen offers 960 x 600, so a height under 620 proves the child really runs
    // on the small screen.
    ASSERT_LT(room.height(), 620) << "not the small screen this is about";
    EXPECT_TRUE(WithinScreen(*window));
    const auto* status = window->findChild<QWidget*>("statusText");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(room.contains(QRect(status->mapToGlobal(QPoint(0, 0)), status->size())));
    // The client area keeps its documented 910 x 570 and the scroll area shows the part that fits.
    EXPECT_EQ(window->findChild<QWidget*>("clientArea")->size(), QSize(910, 570));
    auto* scroll = window->findChild<QScrollArea*>("clientScroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the pages do not scroll";
    // No horizontal scrolling means the width left room for the vertical scroll bar.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "the width has room for the scroll bar";
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "still not resizable";
    ui.closeMainWindow();
}

// The smaller windows yield to a screen smaller still (scale 2 on 1024 x 600).
TEST(SmallScreenTest, EveryOtherWindowYieldsToTheScreen) {
    if (qgetenv("VANTOR_SMALL_SCREEN") != "tiny")
        GTEST_SKIP() << "MainWindowScreenTest runs this on a small screen";
    TempDir dir;
    RecordingDialogs dialogs;
    TestApp core(dialogs, dir.path());
    MainWindow window(core.ctx);
    core.views.setMain(&window);
    window.show();
    // Each window is opened the way the program opens it: settings and About by command, the step
    // editor by the add-step button once the script controls are active, and the progress window
    // directly.
    std::vector<QWidget*> windows;
    window.runCommand(CommandId::Settings);
    windows.push_back(window.settingsWindow());
    window.operatingPage().setScriptControlsActive(true);
    window.findChild<QPushButton*>("addStepButton")->click();
    windows.push_back(window.stepEditor());
    window.runCommand(CommandId::About);
    windows.push_back(window.aboutWindow());
    window.progressWindow().openWith("Read from device...", false, "Abort");
    windows.push_back(&window.progressWindow());
    FirstStartWindow first(kLogoFile);
    first.show();
    windows.push_back(&first);
    for (QWidget* w : windows) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    QTest::qWait(50);
    for (QWidget* w : windows)
        EXPECT_TRUE(WithinScreen(*w));
    // The progress window is closed before the main window is detached from the views.
    window.progressWindow().closeWindow();
    core.views.setMain(nullptr);
}

TEST(MainWindowScreenTest, OnScreensTooSmallForThemTheWindowsFit) {
    // In the child process this test skips, so the child does not start children of its own.
    if (qEnvironmentVariableIsSet("VANTOR_SMALL_SCREEN"))
        GTEST_SKIP() << "this run already is on a small screen";
    const struct {
        const char* which;
        int width, height;
    } screens[] = {{"main", 1920, 1200}, {"tiny", 1024, 600}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.which);
        TempDir dir;
        const std::string config = dir / "screen.json";
        // The offscreen platform reads one screen of the given size at 96 dpi; QT_SCALE_FACTOR=2
        // then halves it, so 1920 x 1200 gives 960 x 600 and 1024 x 600 gives 512 x 300.
        WriteFile(config, "{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, \"width\": " +
                              std::to_string(screen.width) + ", \"height\": " + std::to_string(screen.height) +
                              ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
        // /proc/self/exe names this very test executable on Linux, so the child runs the same
        // binary.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        // The child runs only the SmallScreenTest cases, and the environment selects which of them
        // does not skip.
        Process child({self, "--gtest_filter=SmallScreenTest.*"}, "/",
                      {"QT_SCALE_FACTOR=2", "QT_QPA_PLATFORM=offscreen:configfile=" + config,
                       std::string("VANTOR_SMALL_SCREEN=") + screen.which});
        ASSERT_TRUE(child.started());
        // A child that has not ended after 60 seconds fails the run.
        ASSERT_TRUE(child.wait(std::chrono::seconds(60)));
        // The failure message spells out how to run the failing case by hand on the same screen.
        EXPECT_EQ(child.exitCode(), 0) << "run it with VANTOR_SMALL_SCREEN=" << screen.which
                                       << " QT_SCALE_FACTOR=2 on a " << screen.width << " x " << screen.height
                                       << " screen (QT_QPA_PLATFORM=offscreen:configfile=...) "
                                          "--gtest_filter=SmallScreenTest.*";
    }
}
