// The communication monitor: newest line on top, nothing lost or reordered, plain text;
// read from outside, selected, copied and saved.

#include "UiTest.h"

#include "app/FileIo.h"
#include "ui/MonitorView.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <thread>

using namespace vantor;
using namespace vantor::test;

namespace {

// Each test starts from a window built by build(1), and monitor() reaches the monitor view that
// window owns, so every check below reads the same object the window writes to.
struct MonitorTest : MainWindowFixture {
    void SetUp() override { build(1); }
    MonitorView& monitor() { return window->monitor(); }
};

} // namespace

// The first two lines are flushed by hand and the third is left to the frame timer, so both ways
// of getting lines on screen are covered; the markup in the third line must come back literally,
// and text() joins rows with "\n" and adds none after the last row.
TEST_F(MonitorTest, NewestLineIsOnTopAndTextIsShownAsWritten) {
    window->addMonitorLine("10:00:00: [SEND]: IP");
    window->addMonitorLine("10:00:01: MY IP: 192.168.0.10");
    window->flushMonitor();
    window->addMonitorLine("10:00:02: <b>x</b>");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return monitor().lineCount() == 3u; }, 2000)); // the frame timer flushes on its own
    EXPECT_EQ(monitor().line(0), "10:00:02: <b>x</b>");
    EXPECT_EQ(monitor().line(1), "10:00:01: MY IP: 192.168.0.10");
    EXPECT_EQ(monitor().line(2), "10:00:00: [SEND]: IP");
    EXPECT_EQ(monitor().text(), "10:00:02: <b>x</b>\n10:00:01: MY IP: 192.168.0.10\n10:00:00: [SEND]: IP");
}

// Tab 0 takes the monitor out of sight, and tab 1 is the one that holds it, as MonitorUseTest also
// assumes.
TEST_F(MonitorTest, LinesThatArriveWhileTheMonitorIsHiddenShowAsSoonAsItIsBack) {
    auto* tabs = child<QTabWidget>("tabs");
    tabs->setCurrentIndex(0); // another tab: nobody sees the monitor
    window->addMonitorLine("10:00:00: TEMP: 41.5C");
    // The queued events run while the monitor is hidden, so the line gets its chance to be held
    // back before the tab switches back.
    QCoreApplication::processEvents();
    tabs->setCurrentIndex(1);
    // Well within the second that lines wait while out of sight.
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor().lineCount() == 1u; }, 400));
}

// Only the order within each thread is checked; how the two threads' lines interleave is free, but
// the total must be exactly 40000.
TEST_F(MonitorTest, LinesFromTwoThreadsAreNeitherLostNorReordered) {
    constexpr int kPerThread = 20000;
    const auto feed = [this](char tag) {
        for (int i = 0; i < kPerThread; ++i)
            window->addMonitorLine(std::string(1, tag) + std::to_string(i));
    };
    std::atomic<int> finished{0};
    // The comma operator runs feed() to the end before the increment, so finished reaches 2 only
    // after both loops have returned.
    std::thread a([&] { feed('A'), ++finished; });
    std::thread b([&] { feed('B'), ++finished; });
    // The GUI thread flushes while the workers still write.
    while (finished.load() < 2)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    a.join();
    b.join();
    // Lines written after the last event pass still wait, and this flush moves them in before the
    // count is taken.
    window->flushMonitor();

    ASSERT_EQ(monitor().lineCount(), 2u * kPerThread);
    // Newest first: each thread's numbers count down from the top.
    int nextA = kPerThread - 1;
    int nextB = kPerThread - 1;
    for (std::size_t row = 0; row < monitor().lineCount(); ++row) {
        const std::string_view line = monitor().line(row);
        // A reference, so the decrement below moves the counter of the thread whose tag starts the
        // row.
        int& next = line.front() == 'A' ? nextA : nextB;
        ASSERT_EQ(line.substr(1), std::to_string(next)) << "row " << row;
        --next;
    }
    // Ending at -1 shows each thread's numbers from 19999 down to 0 were all met once in order.
    EXPECT_EQ(nextA, -1);
    EXPECT_EQ(nextB, -1);
}

// With 200 lines the view sits at value 0 with room to scroll; once the reader has left the top,
// new rows must move the scroll value with them.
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

// Three flushed batches of 500 give 1500 rows, and the scroll range is in rows, so its maximum
// must be 1500 minus the page step.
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
    // At the maximum the bottom visible row is value + pageStep - 1 = 1499, the last row, which
    // holds the first line added.
    EXPECT_EQ(monitor().line(static_cast<std::size_t>(bar->value() + bar->pageStep() - 1)), "line 0");
}

// ---- read from outside, selected and copied ----

namespace {

// SetUp shows the monitor tab, so the view has real geometry for the clicks and row positions used
// below.
struct MonitorUseTest : MainWindowFixture {
    void SetUp() override {
        build(1);
        window->findChild<QWidget*>("tabs")->setProperty("currentIndex", 1);
    }
    MonitorView& monitor() { return window->monitor(); }
    // "line 0" (oldest) to "line <count-1>" (newest, on top).
    void fill(int count) {
        for (int i = 0; i < count; ++i)
            window->addMonitorLine("line " + std::to_string(i));
        window->flushMonitor();
    }
    // x = 20 and half a line below rowTop(row) put the point well inside the row, away from its
    // edges.
    QPoint rowPoint(std::size_t row) { return {20, monitor().rowTop(row) + monitor().lineHeight() / 2}; }
    void click(std::size_t row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(monitor().viewport(), Qt::LeftButton, modifiers, rowPoint(row));
    }
    // The accessibility interface through which screen readers and similar tools read the view;
    // textInterface() on it is checked for null in the first test below.
    QAccessibleInterface* outside() { return QAccessible::queryAccessibleInterface(&monitor()); }
    QAccessibleTextInterface* text() { return outside()->textInterface(); }
    // Reads the first selection's start and end offsets and returns the characters between them,
    // as an outside tool sees them.
    QString selectionFromOutside() {
        int start = 0;
        int end = 0;
        text()->selection(0, &start, &end);
        return text()->text(start, end);
    }
    // A right click on the top row, as the desktop delivers it: the press, then the menu event.
    QMenu* openMenu() {
        // Posted deletions of menus from earlier calls run first, so findChild below finds the
        // menu this call opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // menus closed before
        QTest::mousePress(monitor().viewport(), Qt::RightButton, {}, rowPoint(0));
        QTest::mouseRelease(monitor().viewport(), Qt::RightButton, {}, rowPoint(0));
        // The press and release alone do not open the menu; the context menu event is sent with
        // both the local point and its screen position, as the desktop sends it.
        QContextMenuEvent event(QContextMenuEvent::Mouse, rowPoint(0), monitor().viewport()->mapToGlobal(rowPoint(0)));
        QApplication::sendEvent(monitor().viewport(), &event);
        return monitor().findChild<QMenu*>("monitorMenu");
    }
};

} // namespace

// Offsets count characters of the shown text, newest line first, where each line but the last ends
// with "\n".
TEST_F(MonitorUseTest, ToolsFromOutsideReadAReadOnlyTextNewestLineFirst) {
    window->addMonitorLine("10:00:00: [SEND]: IP");
    window->addMonitorLine("10:00:01: MY IP: 192.168.0.10");
    window->flushMonitor();
    QAccessibleInterface* iface = outside();
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(text(), nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_TRUE(iface->state().readOnly);
    EXPECT_TRUE(iface->state().multiLine);
    EXPECT_EQ(iface->text(QAccessible::Name), "Communication monitor");

    const QString all = "10:00:01: MY IP: 192.168.0.10\n10:00:00: [SEND]: IP";
    EXPECT_EQ(text()->characterCount(), all.size());
    EXPECT_EQ(text()->text(0, text()->characterCount()), all);
    EXPECT_EQ(iface->text(QAccessible::Value), all);

    // Lines arriving later go on top, and the offsets follow.
    window->addMonitorLine("10:00:02: Grüße <b>x</b>"); // not ASCII: offsets count characters
    window->flushMonitor();
    int start = -1;
    int end = -1;
    // textAtOffset with LineBoundary returns a line together with its "\n", and start marks where
    // that line begins.
    EXPECT_EQ(text()->textAtOffset(0, QAccessible::LineBoundary, &start, &end), "10:00:02: Grüße <b>x</b>\n");
    EXPECT_EQ(start, 0);
    EXPECT_EQ(text()->textAfterOffset(0, QAccessible::LineBoundary, &start, &end), "10:00:01: MY IP: 192.168.0.10\n");
    // The last line has no trailing "\n", so its end equals characterCount().
    EXPECT_EQ(text()->textAtOffset(text()->characterCount() - 1, QAccessible::LineBoundary, &start, &end),
              "10:00:00: [SEND]: IP");
    EXPECT_EQ(end, text()->characterCount());
    // start still holds the start of the last line from the call above, so this returns the line
    // just before it.
    EXPECT_EQ(text()->textBeforeOffset(start, QAccessible::LineBoundary, &start, &end),
              "10:00:01: MY IP: 192.168.0.10\n");
    // "10:00:02: " takes offsets 0 to 9, and "Grüße" takes 10 to 14 with one offset for each
    // character, so offset 12 falls inside the word.
    EXPECT_EQ(text()->textAtOffset(12, QAccessible::WordBoundary, &start, &end), "Grüße");
    EXPECT_EQ(text()->text(10, 15), "Grüße");
    EXPECT_EQ(text()->characterCount(), QString("10:00:02: Grüße <b>x</b>\n").size() + all.size());
}

// The chip block carries control characters. The monitor shows each as a visible
// symbol (its control picture where the font has those, else ^X as terminals write
// it), never as a missing-glyph box or nothing; a reader from outside and a copy get
// the same text.
TEST_F(MonitorUseTest, ControlCharactersShowAsVisibleSymbols) {
    // The length is given as 30 because of the embedded \0, which would otherwise end the string
    // early.
    const std::string received("10:00:00: CHIPDATA \x02STM32\x03 \0\x1b\x7f", 30);
    window->addMonitorLine(received);
    window->flushMonitor();
    const QString shown = monitor().text();
    const QString pictures = QString::fromUtf8("10:00:00: CHIPDATA \u2402STM32\u2403 \u2400\u241b\u2421");
    const QString carets = QStringLiteral("10:00:00: CHIPDATA ^BSTM32^C ^@^[^?");
    // Either form passes, since the choice depends on whether the font has the control pictures.
    EXPECT_TRUE(shown == pictures || shown == carets) << shown.toStdString();
    const QFontMetrics metrics(monitor().font());
    // Every character on screen, substitutes included, must have a glyph in the monitor's own
    // font.
    for (const QChar c : shown)
        EXPECT_TRUE(metrics.inFontUcs4(c.unicode())) << "no glyph for U+" << std::hex << static_cast<int>(c.unicode());
    // line() keeps the raw bytes; the symbols are only in what text(), the accessibility interface
    // and the clipboard give.
    EXPECT_EQ(monitor().line(0), received) << "the line itself is kept as received";

    EXPECT_EQ(text()->characterCount(), shown.size());
    EXPECT_EQ(text()->text(0, text()->characterCount()), shown);
    // A click on row 0 selects that row, so Ctrl+C copies the shown form, not the raw bytes.
    click(0);
    QTest::keyClick(&monitor(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), shown);
}

TEST_F(MonitorUseTest, ClickShiftClickAndDragSelectWholeLinesThatCopyNewestFirst) {
    fill(20);
    click(1);
    EXPECT_EQ(monitor().selectedRows(), (std::pair<std::size_t, std::size_t>{1, 1}));
    click(3, Qt::ShiftModifier);
    EXPECT_EQ(monitor().selectedRows(), (std::pair<std::size_t, std::size_t>{1, 3}));
    QTest::keyClick(&monitor(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "line 18\nline 17\nline 16");
    EXPECT_EQ(selectionFromOutside(), "line 18\nline 17\nline 16");

    // Dragging from row 4 up to row 2.
    QTest::mousePress(monitor().viewport(), Qt::LeftButton, {}, rowPoint(4));
    // The move reports no button changing but the left button held, as a real drag does.
    QMouseEvent move(QEvent::MouseMove, rowPoint(2), monitor().viewport()->mapToGlobal(rowPoint(2)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(monitor().viewport(), &move);
    QTest::mouseRelease(monitor().viewport(), Qt::LeftButton, {}, rowPoint(2));
    // Dragging upward from row 4 to row 2 selects rows 2 to 4, still copied newest first.
    EXPECT_EQ(monitor().selectedText(), "line 17\nline 16\nline 15");

    // New lines push the selected ones down; the selection stays on them.
    window->addMonitorLine("line 20");
    window->flushMonitor();
    EXPECT_EQ(monitor().selectedRows(), (std::pair<std::size_t, std::size_t>{3, 5}));
    EXPECT_EQ(monitor().selectedText(), "line 17\nline 16\nline 15");
}

TEST_F(MonitorUseTest, KeyboardSelectsWithShiftArrowsAndCtrlASelectsAll) {
    fill(50);
    monitor().setFocus();
    QTest::keyClick(&monitor(), Qt::Key_Down); // nothing picked yet: the view scrolls
    EXPECT_FALSE(monitor().selectedRows());

    // Back at the top after the plain Down, so the first Shift+Down picks row 0.
    monitor().verticalScrollBar()->setValue(0);
    QTest::keyClick(&monitor(), Qt::Key_Down, Qt::ShiftModifier); // picks the top line
    QTest::keyClick(&monitor(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&monitor(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(monitor().selectedText(), "line 49\nline 48\nline 47");
    QTest::keyClick(&monitor(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(monitor().selectedText(), "line 49\nline 48");
    // The cursor was on row 1 after Shift+Up; Down moves it to row 2 and selects that row alone.
    QTest::keyClick(&monitor(), Qt::Key_Down); // without Shift the cursor line alone
    EXPECT_EQ(monitor().selectedText(), "line 47");
    QTest::keyClick(&monitor(), Qt::Key_End, Qt::ShiftModifier);
    // Shift+End stretches from the cursor row 2 down to row 49, the last row.
    EXPECT_EQ(monitor().selectedRows(), (std::pair<std::size_t, std::size_t>{2, 49}));
    EXPECT_GE(monitor().verticalScrollBar()->value() + monitor().verticalScrollBar()->pageStep(), 50)
        << "the cursor line is scrolled into view";

    QTest::keyClick(&monitor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&monitor(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), monitor().text());
    EXPECT_EQ(selectionFromOutside(), monitor().text());
    // Escape clears the selection both in the view and as tools from outside see it.
    QTest::keyClick(&monitor(), Qt::Key_Escape);
    EXPECT_FALSE(monitor().selectedRows());
    EXPECT_EQ(text()->selectionCount(), 0);
}

TEST_F(MonitorUseTest, ToolsFromOutsideSelectWholeLinesByOffset) {
    fill(3);                        // shown: "line 2\nline 1\nline 0"
    text()->setSelection(0, 9, 10); // inside "line 1"
    EXPECT_EQ(monitor().selectedText(), "line 1");
    EXPECT_EQ(selectionFromOutside(), "line 1");
    // Offsets 3 to 16 touch rows 0 and 2, so every row from 0 to 2 is selected.
    text()->setSelection(0, 3, 16); // from "line 2" into "line 0"
    EXPECT_EQ(monitor().selectedText(), "line 2\nline 1\nline 0");
    text()->removeSelection(0);
    EXPECT_FALSE(monitor().selectedRows());
    text()->setCursorPosition(8);
    EXPECT_EQ(text()->cursorPosition(), 7);
    EXPECT_EQ(monitor().cursorRow(), std::optional<std::size_t>(1));
}

// With no lines, every entry but the separator is disabled; once there are lines, Copy, Select All
// and Save act on the current selection or on all rows.
TEST_F(MonitorUseTest, ContextMenuCopiesSelectsAllAndSavesAsText) {
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{"Copy", "Select All", "-", "Save as text..."}));
    for (const QAction* action : menu->actions())
        EXPECT_FALSE(action->isEnabled() && !action->isSeparator()) << "nothing to work on yet";
    menu->close();

    fill(3);
    click(1);
    menu = openMenu(); // right on a line outside the selection: that line is taken
    menu->findChild<QAction*>("monitorCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "line 2");
    menu->findChild<QAction*>("monitorSelectAll")->trigger();
    EXPECT_EQ(monitor().selectedText(), "line 2\nline 1\nline 0");

    const std::string path = dir.file("traffic.txt");
    // The file dialog answers come from this list in order, one for each save.
    dialogs.fileAnswers = {path};
    menu->findChild<QAction*>("monitorSaveAsText")->trigger();
    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    EXPECT_EQ(dialogs.fileDialogs[0].proposedName, "monitor.txt");
    // The saved file ends every line with "\n", unlike text(), which puts none after the last row.
    EXPECT_EQ(ReadFileBounded(path, 1000).data, "line 2\nline 1\nline 0\n");
    menu->close();

    // An existing file is only overwritten on Yes; a file that cannot be written is reported.
    dialogs.answer = Answer::No;
    // The first save below gets the existing file and the No, and the second gets a path inside a
    // folder that does not exist.
    dialogs.fileAnswers = {path, dir.file("no-such-folder/traffic.txt")};
    window->addMonitorLine("line 3");
    window->flushMonitor();
    monitor().saveAsText();
    EXPECT_EQ(dialogs.questions.back().text, "File exist! Overwritten?");
    EXPECT_EQ(ReadFileBounded(path, 1000).data, "line 2\nline 1\nline 0\n");
    monitor().saveAsText();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].icon, Icon::Error);
    // The error report names the path that could not be written.
    EXPECT_NE(dialogs.messages[0].text.find("no-such-folder/traffic.txt"), std::string::npos);
}
