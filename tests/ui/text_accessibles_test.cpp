// What a screen reader reads from an entry and a list box: the whole value, as the
// reader builds a line from the text's attribute runs, and a list box's entry with its
// label.

#include "UiTest.h"

#include "ui/FirstStartWindow.h"
#include "ui/Ipv4Edit.h"
#include "ui/OperatingPage.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

using namespace vantor;
using namespace vantor::test;

namespace {

// The line as a screen reader puts it together: run after run of text attributes
// from the start, the text up to where the last run ends.
QString ReadByRuns(QAccessibleInterface& iface) {
    QAccessibleTextInterface* text = iface.textInterface();
    if (!text)
        return QStringLiteral("<no text>");
    const int count = text->characterCount();
    int end = 0;
    for (int offset = 0; offset < count;) {
        int start = 0;
        int runEnd = 0;
        text->attributes(offset, &start, &runEnd);
        end = runEnd;
        offset = std::max(runEnd, offset + 1);
    }
    return text->text(0, end);
}

using TextAccessibleTest = MainWindowFixture;

TEST_F(TextAccessibleTest, EveryEntryIsReadWithItsWholeValue) {
    auto* deviceIp = window->findChild<Ipv4Edit*>(QStringLiteral("deviceIpField"));
    auto* netmask = window->findChild<Ipv4Edit*>(QStringLiteral("netmaskField"));
    auto* port = window->findChild<QLineEdit*>(QStringLiteral("ampPortField"));
    ASSERT_TRUE(deviceIp && netmask && port);
    deviceIp->setValue(192u | 168u << 8 | 1u << 16 | 50u << 24);
    netmask->setValue(0x00FFFFFFu);
    port->setText(QStringLiteral("1234"));
    const struct {
        QLineEdit* box;
        const char* heard;
    } cases[] = {
        {deviceIp->box(0), "192"}, {deviceIp->box(1), "168"}, {deviceIp->box(2), "1"}, {deviceIp->box(3), "50"},
        {netmask->box(0), "255"},  {netmask->box(3), "0"},    {port, "1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box->accessibleName().toStdString() + " " + c.heard);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.box);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(ReadByRuns(*iface), QString::fromLatin1(c.heard));
        EXPECT_EQ(iface->text(QAccessible::Value), QString::fromLatin1(c.heard));
        EXPECT_EQ(iface->role(), QAccessible::EditableText);
        EXPECT_TRUE(iface->state().editable);
        EXPECT_TRUE(iface->state().focusable);
    }

    // A value an assistive tool sets goes in as typed, and the box's rules still hold.
    QAccessibleInterface* portIface = QAccessible::queryAccessibleInterface(port);
    portIface->editableTextInterface()->replaceText(0, 4, QStringLiteral("4321"));
    EXPECT_EQ(port->text(), "4321");
    portIface->setText(QAccessible::Value, QStringLiteral("12ab"));
    EXPECT_EQ(port->text(), "4321");
    // Selected as focus leaves it by the keys: the selection is the reader's too.
    port->selectAll();
    int start = -1;
    int end = -1;
    portIface->textInterface()->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 4));
}

TEST_F(TextAccessibleTest, AListBoxIsReadAsItsEntryWithItsLabel) {
    FirstStartWindow first{QString()};
    first.show();
    const struct {
        QComboBox* list;
        const char* label; // empty: named by its description
    } cases[] = {
        {child<QComboBox>("loadingModeList"), "Loading Handling"},
        {child<QComboBox>("scriptNumberList"), "Script"},
        {first.findChildren<QComboBox*>().value(0), ""},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.list, nullptr);
        SCOPED_TRACE(c.list->objectName().toStdString());
        c.list->setCurrentIndex(1);
        const QString entry = c.list->currentText();
        ASSERT_FALSE(entry.isEmpty());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.list);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::ComboBox);
        EXPECT_EQ(ReadByRuns(*iface), entry);
        EXPECT_EQ(iface->text(QAccessible::Value), entry);
        EXPECT_EQ(iface->text(QAccessible::Name), entry);
        ASSERT_EQ(iface->childCount(), 1);
        EXPECT_EQ(iface->child(0)->object(), c.list->view());
        EXPECT_EQ(iface->indexOfChild(iface->child(0)), 0);
        if (*c.label) {
            const auto labels = iface->relations(QAccessible::Label);
            ASSERT_EQ(labels.size(), 1);
            EXPECT_EQ(labels.front().first->text(QAccessible::Name).trimmed(), QString::fromLatin1(c.label));
        }
        // The popup opens and closes by the box's own action.
        iface->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        EXPECT_TRUE(iface->state().expanded);
        iface->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        EXPECT_FALSE(iface->state().expanded);
    }
}

} // namespace

namespace {

TEST_F(TextAccessibleTest, TheFocusEnteringAPageMeetsItsTabNameAndNoLayerBetween) {
    auto* tabs = child<QTabWidget>("tabs");
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(tabs->tabText(i).toStdString());
        QAccessibleInterface* page = QAccessible::queryAccessibleInterface(tabs->widget(i));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->role(), QAccessible::PageTab);
        EXPECT_EQ(page->text(QAccessible::Name), tabs->tabText(i));
        // What holds the pages is a plain panel without a name, which a reader passes.
        QAccessibleInterface* holder = page->parent();
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->role(), QAccessible::Pane);
        EXPECT_TRUE(holder->text(QAccessible::Name).isEmpty());
    }
    // A gadget on a page has the page among its ancestors.
    QAccessibleInterface* at = QAccessible::queryAccessibleInterface(child<QComboBox>("loadingModeList"));
    while (at && at->role() != QAccessible::PageTab)
        at = at->parent();
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->text(QAccessible::Name), "Operating");
}

} // namespace

namespace {

TEST_F(TextAccessibleTest, TheTabRowHoldsItsTabsAloneEachWithItsPlace) {
    auto* tabs = child<QTabWidget>("tabs");
    tabs->setCurrentIndex(1);
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(tabs->tabBar());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::PageTabList);
    ASSERT_EQ(row->childCount(), 3) << "a reader counts the tabs among the row's children";
    QStringList names;
    for (int i = 0; i < row->childCount(); ++i) {
        QAccessibleInterface* tab = row->child(i);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->parent(), row);
        EXPECT_EQ(row->indexOfChild(tab), i);
        EXPECT_EQ(row->child(i), tab) << "the same tab each time";
        EXPECT_EQ(tab->state().selected, i == 1);
        names << tab->text(QAccessible::Name);
    }
    EXPECT_EQ(names, (QStringList{"Connection", "Main", "Operating"}));
    EXPECT_EQ(row->text(QAccessible::Name), "Main");
    // A reader's press chooses the tab.
    row->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(tabs->currentIndex(), 2);
}

} // namespace

namespace {

// A script without a step shows one blank row, and a reader said "List with 1 item"
// for it: that row is no entry, the list is empty. A script's rows, blank ones among
// them, are its entries.
TEST_F(TextAccessibleTest, TheStepsListCountsTheScriptsRowsAndNoneForTheBlankRowOfAnEmptyOne) {
    window->operatingPage().setScriptControlsActive(true);
    child<QTabWidget>("tabs")->setCurrentWidget(&window->operatingPage());
    auto* steps = child<QListWidget>("stepsList");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(steps);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Steps");

    // As built: the blank row is shown, and it is no entry.
    ASSERT_EQ(steps->count(), 1);
    EXPECT_TRUE(steps->item(0)->text().isEmpty());
    EXPECT_EQ(list->childCount(), 0);
    EXPECT_EQ(list->text(QAccessible::Description), "empty");
    window->activateWindow();
    if (QApplication::activeWindow() != window.get())
        QApplication::setActiveWindow(window.get());
    steps->setFocus();
    steps->setCurrentRow(0);
    ASSERT_TRUE(QTest::qWaitFor([steps] { return steps->hasFocus(); }, 2000));
    EXPECT_EQ(list->focusChild(), nullptr) << "the focus is on the empty list, not on a row";

    // Steps, a blank one and one the device would refuse among them.
    steps->clear();
    steps->addItems({"192.168.1.20#mute#all", "", "not a step"});
    ASSERT_EQ(list->childCount(), 3);
    EXPECT_EQ(list->text(QAccessible::Description), "") << "the tooltip tells the mouse, not the list";
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* row = list->child(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->parent(), list);
        EXPECT_EQ(list->indexOfChild(row), i);
        EXPECT_EQ(list->child(i), row) << "the same row each time";
        names << row->text(QAccessible::Name);
    }
    EXPECT_EQ(names, (QStringList{"192.168.1.20#mute#all", "", "not a step"}));
    EXPECT_EQ(list->child(0)->text(QAccessible::Description), "");
    EXPECT_EQ(list->child(2)->text(QAccessible::Description), steps->item(2)->toolTip());
    EXPECT_FALSE(steps->item(2)->toolTip().isEmpty()) << "a refused step says why";
    steps->setCurrentRow(2);
    EXPECT_TRUE(list->child(2)->state().selected);
    ASSERT_TRUE(steps->hasFocus());
    EXPECT_EQ(list->focusChild(), list->child(2));
    EXPECT_TRUE(list->child(2)->state().focused);
    const QRect shown = steps->visualItemRect(steps->item(1));
    EXPECT_EQ(list->child(1)->rect().size(), shown.size());
    EXPECT_EQ(list->childAt(list->child(1)->rect().center().x(), list->child(1)->rect().center().y()), list->child(1));

    // Two blank rows are two rows of a script, not the empty one's.
    steps->clear();
    steps->addItems({"", ""});
    EXPECT_EQ(list->childCount(), 2);
    // Emptied again: no entry.
    steps->clear();
    steps->addItem(QString());
    EXPECT_EQ(list->childCount(), 0);
    EXPECT_FALSE(list->child(1)) << "no row past the list's end";
}

} // namespace
