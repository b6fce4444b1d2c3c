// The communication monitor: newest line on top, nothing lost or reordered, plain text.

#include "UiTest.h"

#include "ui/MonitorView.h"

#include <QScrollBar>
#include <QTest>

#include <thread>

using namespace vantor;
using namespace vantor::test;

namespace {

struct MonitorTest : MainWindowFixture {
    void SetUp() override { build(1); }
    MonitorView& monitor() { return window->monitor(); }
};

} // namespace

TEST_F(MonitorTest, NewestLineIsOnTopAndTextIsShownAsWritten) {
    window->addMonitorLine("10:00:00: [SEND]: IP");
    window->addMonitorLine("10:00:01: MY IP: 192.168.0.10");
    window->flushMonitor();
    window->addMonitorLine("10:00:02: <b>x</b>");
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor().lineCount() == 3u; }, 2000)); // the frame timer flushes on its own
    EXPECT_EQ(monitor().line(0), "10:00:02: <b>x</b>");
    EXPECT_EQ(monitor().line(1), "10:00:01: MY IP: 192.168.0.10");
    EXPECT_EQ(monitor().line(2), "10:00:00: [SEND]: IP");
    EXPECT_EQ(monitor().text(), "10:00:02: <b>x</b>\n10:00:01: MY IP: 192.168.0.10\n10:00:00: [SEND]: IP");
}

TEST_F(MonitorTest, LinesFromTwoThreadsAreNeitherLostNorReordered) {
    constexpr int kPerThread = 20000;
    const auto feed = [this](char tag) {
        for (int i = 0; i < kPerThread; ++i)
            window->addMonitorLine(std::string(1, tag) + std::to_string(i));
    };
    std::atomic<int> finished{0};
    std::thread a([&] { feed('A'), ++finished; });
    std::thread b([&] { feed('B'), ++finished; });
    // The GUI thread flushes while the workers still write.
    while (finished.load() < 2)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    a.join();
    b.join();
    window->flushMonitor();

    ASSERT_EQ(monitor().lineCount(), 2u * kPerThread);
    // Newest first: each thread's numbers count down from the top.
    int nextA = kPerThread - 1;
    int nextB = kPerThread - 1;
    for (std::size_t row = 0; row < monitor().lineCount(); ++row) {
        const std::string_view line = monitor().line(row);
        int& next = line.front() == 'A' ? nextA : nextB;
        ASSERT_EQ(line.substr(1), std::to_string(next)) << "row " << row;
        --next;
    }
    EXPECT_EQ(nextA, -1);
    EXPECT_EQ(nextB, -1);
}

TEST_F(MonitorTest, ViewStaysAtTheTopAndAReaderScrolledDownKeepsHisLines) {
    window->findChild<QWidget*>("tabs")->setProperty("currentIndex", 1);
    for (int i = 0; i < 200; ++i)
        window->addMonitorLine("line " + std::to_string(i));
    window->flushMonitor();
    QScrollBar* bar = monitor().verticalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_GT(bar->maximum(), 0);

    bar->setValue(10); // row 10 = "line 189" at the top of the view
    window->addMonitorLine("line 200");
    window->addMonitorLine("line 201");
    window->flushMonitor();
    EXPECT_EQ(bar->value(), 12);
    EXPECT_EQ(monitor().line(static_cast<std::size_t>(bar->value())), "line 189");
}

TEST_F(MonitorTest, ScrollingReachesTheOldestLineRightAfterABatch) {
    window->findChild<QWidget*>("tabs")->setProperty("currentIndex", 1);
    for (int batch = 0; batch < 3; ++batch) {
        for (int i = 0; i < 500; ++i)
            window->addMonitorLine("line " + std::to_string(batch * 500 + i));
        window->flushMonitor();
    }
    QScrollBar* bar = monitor().verticalScrollBar();
    QTest::keyClick(&monitor(), Qt::Key_PageDown); // the user scrolls: the range is exact
    EXPECT_EQ(bar->maximum(), static_cast<int>(monitor().lineCount()) - bar->pageStep());
    bar->setValue(bar->maximum());
    EXPECT_EQ(monitor().line(static_cast<std::size_t>(bar->value() + bar->pageStep() - 1)), "line 0");
}
