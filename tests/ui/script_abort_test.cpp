// "Abort" on the progress window of "Write Script", pressed the ways a person presses
// it (Escape and the close box too), while the device keeps a step's answer to itself;
// the slot then gets back what it held.

#include "LinkWindow.h"

#include "ui/ProgressWindow.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <array>
#include <chrono>

using namespace vantor;
using namespace vantor::test;

namespace {

constexpr int kOperatingTab = 2;

struct ScriptAbortTest : LinkWindowFixture {
    // Connected, scripting on, four steps in the list; the device stays silent on the
    // third write (after the ten reads that keep what the slot held).
    void prepareWrite() {
        options.device.silentStep = 10 + 3;
        ASSERT_TRUE(plugIn());
        ASSERT_TRUE(connectByButton());
        child<QTabWidget>("tabs")->setCurrentIndex(kOperatingTab);
        click("scriptingBox");
        ASSERT_TRUE(QTest::qWaitFor([&] { return child("writeScriptButton")->isVisible(); }, 2000));
        window->clear();
        for (const char* step : {"1.2.3.4#mute#all", "1.2.3.4#remote#on", "1.2.3.4#presetload#9", "1.2.3.4#unmute#all"})
            window->append(step);
        QCoreApplication::processEvents();
    }

    // Writes the steps to slot 1, which holds two steps of its own; `press` presses
    // "Abort" while the third waits.
    void writeAndAbort(const std::function<void(QPushButton&)>& press) {
        prepareWrite();
        const std::array<std::string, sim::kScriptSteps> held = {"3 192.168.1.20 12 34 255 1", "", "7 1.2.3.4 12 34 5"};
        device->editDevice([&](sim::SimDevice& d) { d.settings().scripts[0] = held; });

        QString statusAtTheBox;
        boxes.answer([&](QMessageBox& box) -> QAbstractButton* {
            if (box.text().startsWith("Write Script...aborted!"))
                statusAtTheBox = status();
            return BoxWatch::Accept(box); // the question's Yes, the report's OK
        });
        click("writeScriptButton");
        auto* progress = window->findChild<ProgressWindow*>("progressWindow");
        ASSERT_NE(progress, nullptr);
        const auto thirdStepSent = [&] {
            const std::vector<std::string> received = device->received();
            return std::any_of(received.begin(), received.end(),
                               [](const std::string& line) { return line.rfind("VNSCR/W 1 3 ", 0) == 0; });
        };
        ASSERT_TRUE(QTest::qWaitFor(thirdStepSent, 8000));
        ASSERT_TRUE(progress->isVisible());
        auto* abort = progress->findChild<QPushButton*>("progressButton");
        ASSERT_NE(abort, nullptr);
        ASSERT_TRUE(abort->isEnabled());
        const auto pressed = std::chrono::steady_clock::now();
        press(*abort);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !progress->isVisible(); }, 1000)) << "the window stayed open";
        ASSERT_TRUE(QTest::qWaitFor([&] { return core->workers.running() == 0 && !boxes.open(); }, 15000));
        // At once: well within the wait for the step's answer.
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(10));
        EXPECT_TRUE(QTest::qWaitFor([&] { return status() == "Write Script...aborted!"; }, 2000))
            << status().toStdString();
        EXPECT_EQ(statusAtTheBox, "Write Script...aborted!") << "the status line said it before the box";
        ASSERT_EQ(boxes.texts().size(), 2) << boxes.texts().join(" | ").toStdString();
        EXPECT_TRUE(boxes.texts().back().startsWith(
            "Write Script...aborted!\nScript slot 1 holds again what it held before the write (put back and "
            "read back).\nWhat the slot held before the write is kept in "))
            << boxes.texts().back().toStdString();
        EXPECT_EQ(device->device().settings().scripts[0], held) << "the slot is not back as it was";
        const std::vector<std::string> received = device->received();
        EXPECT_EQ(std::count_if(received.begin(), received.end(),
                                [](const std::string& line) { return line.rfind("VNSCR/W 1 4 ", 0) == 0; }),
                  0)
            << "no step of the write is sent after Abort";
    }
};

// Nobody presses "Abort": the step times out, and its report comes once the status
// line says so and the progress window is gone. A box blocks every other window of the
// program, so an "Abort" left open under it would take no click.
TEST_F(ScriptAbortTest, ATimeoutIsReportedAfterTheProgressWindowHasGone) {
    prepareWrite();
    auto* progress = window->findChild<ProgressWindow*>("progressWindow");
    ASSERT_NE(progress, nullptr);
    bool progressShownUnderTheBox = true;
    QString statusAtTheBox;
    boxes.answer([&](QMessageBox& box) -> QAbstractButton* {
        if (box.text().startsWith("Timeout!")) {
            progressShownUnderTheBox = progress->isVisible();
            statusAtTheBox = status();
        }
        return BoxWatch::Accept(box);
    });
    click("writeScriptButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts().size() == 2 && !boxes.open(); }, 15000))
        << boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(boxes.texts().back().startsWith("Timeout!\nWrite Script did not finish: "))
        << boxes.texts().back().toStdString();
    EXPECT_FALSE(progressShownUnderTheBox);
    EXPECT_EQ(statusAtTheBox, "Write Script...failed!");
}

TEST_F(ScriptAbortTest, MouseClickOnAbortDuringASilentStepAbortsAtOnce) {
    writeAndAbort([](QPushButton& abort) { QTest::mouseClick(&abort, Qt::LeftButton); });
}

// A pointer click as the X server delivers it (run by BareXSession).
TEST_F(ScriptAbortTest, PointerClickOnAbortDuringASilentStepAbortsAtOnce) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    writeAndAbort([](QPushButton& abort) {
        const QPoint at = abort.mapToGlobal(abort.rect().center());
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(xdotool.waitForFinished(5000));
    });
}

// Escape and the close box on the progress window stop the write as "Abort" does.
TEST_F(ScriptAbortTest, EscapeDuringASilentStepAbortsAndPutsTheSlotBack) {
    writeAndAbort([](QPushButton& abort) {
        QWidget* progress = abort.window();
        progress->activateWindow();
        if (QApplication::activeWindow() != progress)
            QApplication::setActiveWindow(progress);
        QTest::keyClick(progress->focusWidget() ? progress->focusWidget() : progress, Qt::Key_Escape);
    });
}

TEST_F(ScriptAbortTest, TheCloseBoxDuringASilentStepAbortsAndPutsTheSlotBack) {
    writeAndAbort([](QPushButton& abort) { abort.window()->close(); });
}

TEST_F(ScriptAbortTest, AccessiblePressOnAbortDuringASilentStepAbortsAtOnce) {
    writeAndAbort([](QPushButton& abort) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(&abort);
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->actionInterface(), nullptr);
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    });
}

} // namespace
