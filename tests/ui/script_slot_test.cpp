// A script slot on a device that is slow or silent: "Write Script" when the slot
// cannot be read to keep it first, and "Delete from Device" on a link whose device has
// not answered, where what the link was before the delete is what it is after.

#include "LinkWindow.h"

#include "ui/OperatingPage.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <array>

using namespace vantor;
using namespace vantor::test;

namespace {

struct ScriptSlotTest : LinkWindowFixture {};

// The port is open, the handshake unanswered, and the delete unanswered too: once its
// wait is over the link waits for the device again, and is no ready device.
TEST_F(ScriptSlotTest, AnUnansweredDeleteLeavesTheLinkAsItWas) {
    options.device.noCheck = true;
    options.device.dropReplies = {"VNSCR/D"};
    ASSERT_TRUE(plugIn());
    click("connectButton");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return core->state.connectionState.load() == ConnectionState::WaitingForDevice; }, 5000));
    child<QTabWidget>("tabs")->setCurrentIndex(2);
    window->operatingPage().setScriptControlsActive(true);
    child<QComboBox>("scriptNumberList")->setCurrentIndex(0);
    click("deleteFromDeviceButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts().contains("Timeout!") && !boxes.open(); }, 5000))
        << boxes.texts().join(" | ").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return core->workers.running() == 0; }, 5000));
    EXPECT_TRUE(boxes.texts().front().startsWith("Delete Script ")) << boxes.texts().front().toStdString();
    const std::vector<std::string> received = device->received();
    EXPECT_NE(std::find(received.begin(), received.end(), "VNSCR/D 1"), received.end());
    EXPECT_EQ(core->state.connectionState.load(), ConnectionState::WaitingForDevice);
}

// The device does not give the slot's steps: the write goes ahead only when the
// person says so, No being the answer Enter gives.
TEST_F(ScriptSlotTest, ASlotThatCannotBeReadFirstIsWrittenOnlyWhenThePersonSaysSo) {
    options.device.dropReplies = {"VNSCR/V"};
    const std::array<std::string, sim::kScriptSteps> held = {"7 1.2.3.4 12 34 5"};
    ASSERT_TRUE(plugIn());
    ASSERT_TRUE(connectByButton());
    child<QTabWidget>("tabs")->setCurrentIndex(2);
    click("scriptingBox");
    ASSERT_TRUE(QTest::qWaitFor([&] { return child("writeScriptButton")->isVisible(); }, 2000));
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        device->editDevice([&](sim::SimDevice& d) { d.settings().scripts[0] = held; });
        window->clear();
        window->append("1.2.3.4#mute#all");
        const QString question = "The steps in script slot 1 could not be read to keep them before the write.\n"
                                 "Write the script without a backup?";
        bool noFirst = false;
        boxes.answer([&](QMessageBox& box) -> QAbstractButton* {
            if (box.text() != question)
                return BoxWatch::Accept(box);
            noFirst = box.defaultButton() == box.button(QMessageBox::No);
            return box.button(yes ? QMessageBox::Yes : QMessageBox::No);
        });
        click("writeScriptButton");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return core->workers.running() == 0 && !boxes.open() && status().startsWith("Write Script..."); },
            10000))
            << status().toStdString();
        EXPECT_TRUE(boxes.texts().contains(question)) << boxes.texts().join(" | ").toStdString();
        EXPECT_TRUE(noFirst);
        const std::vector<std::string> received = device->received();
        const bool written = std::any_of(received.begin(), received.end(), [](const std::string& line) {
            return line.rfind("VNSCR/W 1 ", 0) == 0 || line == "VNSCR/D 1";
        });
        EXPECT_EQ(written, yes);
        EXPECT_EQ(status(), yes ? "Write Script...finsh!" : "Write Script...failed!");
        const std::string first = device->device().settings().scripts[0][0];
        if (yes)
            EXPECT_TRUE(first != held[0] && !first.empty()) << first;
        else
            EXPECT_EQ(first, held[0]);
        child<QLabel>("statusText")->setText(QString());
    }
}

} // namespace
