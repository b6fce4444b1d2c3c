// "Delete from Device" on a link whose device has not answered: what the link was
// before the delete is what it is after, when no answer comes.

#include "LinkWindow.h"

#include "ui/OperatingPage.h"

#include <QComboBox>
#include <QTabWidget>

#include <algorithm>

using namespace vantor;
using namespace vantor::test;

namespace {

struct ScriptDeleteTest : LinkWindowFixture {};

// The port is open, the handshake unanswered, and the delete unanswered too: once its
// wait is over the link waits for the device again, and is no ready device.
TEST_F(ScriptDeleteTest, AnUnansweredDeleteLeavesTheLinkAsItWas) {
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

} // namespace
