// The keyboard after a message box, on an X server without a window manager (as on a
// bare kiosk session): nobody but the program gives the activation back.

#include "UiTest.h"

#include "ui/AboutWindow.h"
#include "ui/QtDialogs.h"
#include "ui/WindowActivation.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>

using namespace vantor;
using namespace vantor::test;

namespace {

// The window that has the X input focus now, as the X server says.
QString XFocus() {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    if (!xdotool.waitForFinished(5000))
        return {};
    return QString::fromLatin1(xdotool.readAllStandardOutput()).trimmed();
}

// Presses the first button of the next message box with the pointer, as a person does.
void PressWhenTheBoxIsUp(QMessageBox::StandardButton which) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, which] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            QTest::mouseClick(box->button(which), Qt::LeftButton);
        }
    });
    timer->start(10);
}

struct FocusReturnTest : MainWindowFixture {};

// Runs in the session below; skipped anywhere else.
TEST_F(FocusReturnTest, AfterABoxTheWindowThatHadTheFocusHasTheKeyboardAgain) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !qEnvironmentVariableIsSet("VANTOR_BARE_X"))
        GTEST_SKIP() << "needs an X server without a window manager (BareXSession)";
    QtDialogs boxes;
    boxes.setParentWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Without a window manager the X server starts with the focus following the
    // pointer: the window under it takes the keys. The person works in the window.
    const QPoint middle = window->mapToGlobal(window->rect().center());
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())});
    QWidget* connect = child("connectButton");
    connect->setFocus(Qt::TabFocusReason);
    const QString ours = QString::number(window->winId());

    PressWhenTheBoxIsUp(QMessageBox::Ok);
    boxes.message("Connection to the device lost!", Icon::Error);
    EXPECT_TRUE(QTest::qWaitFor([&] { return XFocus() == ours; }, 2000))
        << "X focus on " << XFocus().toStdString() << ", the window is " << ours.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == connect; }, 2000));

    PressWhenTheBoxIsUp(QMessageBox::No);
    EXPECT_EQ(
        boxes.askYesNo("Really read config from device? This overwrite the current configure!", Icon::Information),
        Answer::No);
    EXPECT_TRUE(QTest::qWaitFor([&] { return XFocus() == ours; }, 2000)) << XFocus().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == connect; }, 2000));
    // And the keyboard works: a key the X server delivers reaches the focused button.
    bool clicked = false;
    QObject::connect(qobject_cast<QAbstractButton*>(connect), &QAbstractButton::clicked, [&] { clicked = true; });
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("space")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicked; }, 2000)) << "the key went elsewhere";
}

// With the pointer over no window (X then gives the keys to nobody), each window has
// the keyboard as it opens, and the window below has it again once it has closed.
TEST_F(FocusReturnTest, EachWindowHasTheKeyboardAsItOpensAndGivesItBackAsItCloses) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !qEnvironmentVariableIsSet("VANTOR_BARE_X"))
        GTEST_SKIP() << "needs an X server without a window manager (BareXSession)";
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    WindowActivation activation;
    build(); // the main window opens again, with the program's activation on
    const QString ours = QString::number(window->winId());
    EXPECT_TRUE(QTest::qWaitFor([&] { return XFocus() == ours; }, 3000)) << XFocus().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window.get(); }, 3000));

    window->runCommand(CommandId::About);
    QPointer<AboutWindow> about = window->aboutWindow();
    ASSERT_TRUE(about);
    EXPECT_TRUE(QTest::qWaitFor([&] { return XFocus() == QString::number(about->winId()); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == about; }, 3000));
    // Space on its focused "Close", as the X server delivers it.
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return about.isNull(); }, 3000)) << "the key did not reach the window";
    EXPECT_TRUE(QTest::qWaitFor([&] { return XFocus() == ours; }, 3000)) << XFocus().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window.get(); }, 3000));
}

// Runs the tests that need X (the two above, and "Abort" clicked by the X server's
// pointer) on a virtual X server of their own, with no window manager.
TEST(BareXSession, FocusAndPointerTestsPassOnXWithoutAWindowManager) {
    if (qEnvironmentVariableIsSet("VANTOR_BARE_X"))
        GTEST_SKIP() << "already inside the session";
    for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"})
        if (!std::filesystem::exists(tool))
            GTEST_SKIP() << tool << " is not installed";
    const std::string command =
        "VANTOR_BARE_X=1 QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR= LSAN_OPTIONS=suppressions=" VANTOR_SOURCE_DIR
        "/tests/support/lsan-system.supp xvfb-run -a -s '-screen 0 1280x1024x24' " +
        std::filesystem::read_symlink("/proc/self/exe").string() +
        " --gtest_filter=FocusReturnTest.*:ScriptAbortTest.PointerClick* 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 3 tests"), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

} // namespace
