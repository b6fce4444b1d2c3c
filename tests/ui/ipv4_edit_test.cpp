// The IPv4 address entry: typing moves across the four boxes like the native control.

#include "link/Protocol.h"
#include "ui/Ipv4Edit.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vantor;

namespace {

constexpr uint32_t Address(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a | b << 8 | c << 16 | d << 24; }

// Types each key into whichever box has the focus at that moment, as a user would.
void Type(QWidget& window, const QString& keys) {
    for (QChar key : keys) {
        QWidget* target = window.focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key.toLatin1());
    }
}

} // namespace

TEST(Ipv4EditTest, TypingFillsTheBoxesAndMovesOn) {
    struct Case {
        const char* keys;
        const char* text;
        uint32_t value;
    };
    const Case cases[] = {
        {"", "...", 0},
        {"192.168.0.10", "192.168.0.10", Address(192, 168, 0, 10)},
        {"255255255255", "255.255.255.255", Address(255, 255, 255, 255)}, // full boxes move on
        {"30.5", "30.5..", Address(30, 5, 0, 0)},                         // 30 takes no other digit; the dot then waits
        {"1..2", "1.2..", Address(1, 2, 0, 0)},                           // a dot in an empty box does not skip it
        {"256", "25...", Address(25, 0, 0, 0)},                           // a digit past 255 is refused
        {"12a3", "123...", Address(123, 0, 0, 0)},                        // letters are ignored
        {"1.2.3.4.5", "1.2.3.45", Address(1, 2, 3, 45)},
        {"1.2\b\b\b9", "9...", Address(9, 0, 0, 0)}, // backspace in an empty box goes back
        {"10.0..7", "10.0.7.", Address(10, 0, 7, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        QWidget window;
        auto* edit = new Ipv4Edit(&window);
        window.show();
        edit->setFocus();
        Type(window, QString::fromLatin1(c.keys));
        EXPECT_EQ(edit->text().toStdString(), c.text);
        EXPECT_EQ(edit->value(), c.value);
    }
}

// After F5 the fields are filled: a whole address typed over one must come out exactly,
// however the focus came in. Every key goes to whichever box has the focus then.
TEST(Ipv4EditTest, AnAddressTypedOverAnyFieldComesOutExactly) {
    enum Entry { Tab, ClickBox1, ClickBox3, ClickBox4End };
    struct Case {
        const char* before; // "" for an empty field
        Entry entry;
        const char* keys;
        const char* text;
    };
    const Case cases[] = {
        // The sequences that went wrong: a full box moved on, then the dot moved on again.
        {"192.168.1.60", Tab, "172.16.5.9", "172.16.5.9"},
        {"255.255.255.0", Tab, "255.255.0.0", "255.255.0.0"},
        {"192.168.1.60", Tab, "192.168.2.61", "192.168.2.61"},
        {"", Tab, "172.16.5.9", "172.16.5.9"},
        {"", Tab, "192.168.2.61", "192.168.2.61"},
        {"", Tab, "255.255.0.0", "255.255.0.0"},
        {"10.0.0.1", Tab, "255.255.255.255", "255.255.255.255"},
        // A click anywhere in the field, then a whole address.
        {"192.168.1.60", ClickBox1, "172.16.5.9", "172.16.5.9"},
        {"192.168.1.60", ClickBox3, "172.16.5.9", "172.16.5.9"},
        {"192.168.1.60", ClickBox4End, "10.0.0.254", "10.0.0.254"},
        {"", ClickBox3, "192.168.2.61", "192.168.2.61"},
        // Less than a whole address changes only what it reaches.
        {"192.168.1.60", Tab, "10.20", "10.20.1.60"},    // a selected box is replaced
        {"192.168.1.60", Tab, "255.7", "255.7.1.60"},    // the dot after a full box is swallowed
        {"192.168.1.60", Tab, "255..7", "255.168.7.60"}, // a second one moves on
        {"192.168.1.60", ClickBox4End, "\b1", "192.168.1.61"},
        {"192.168.1.60", ClickBox4End, "\b\b\b\b5", "192.168.5."}, // back into box 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys << " over \"" << c.before << "\", entry " << c.entry);
        QWidget window;
        auto* before = new QLineEdit(&window);
        auto* edit = new Ipv4Edit(&window);
        new QVBoxLayout(&window);
        window.layout()->addWidget(before);
        window.layout()->addWidget(edit);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        if (*c.before)
            edit->setValue(Ipv4Value(c.before));
        switch (c.entry) {
        case Tab:
            before->setFocus();
            QTest::keyClick(before, Qt::Key_Tab);
            break;
        case ClickBox1:
        case ClickBox3:
            QTest::mouseClick(edit->box(c.entry == ClickBox1 ? 0 : 2), Qt::LeftButton);
            break;
        case ClickBox4End: {
            OctetBox* last = edit->box(3);
            QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(last->width() - 2, last->height() / 2));
            break;
        }
        }
        Type(window, QString::fromLatin1(c.keys));
        EXPECT_EQ(edit->text().toStdString(), c.text);
    }
}

// A digit that would take a box past 255 is refused where the cursor is: the box keeps
// its value (no silent 255, the broadcast address). Inside a full box there is no room
// for a digit; only at its end does typing go on into the next box.
TEST(Ipv4EditTest, ADigitThatWouldTakeABoxPast255IsRefused) {
    struct Case {
        int box;    // clicked, then the cursor put `cursor` digits in with Home and Right
        int cursor; // -1: at the end
        char key;
        const char* text;
        int focusedBox; // where the focus is afterwards
    };
    const Case cases[] = {
        {3, 1, '7', "192.168.1.50", 3},                                   // 5|0 -> 570
        {3, -1, '7', "192.168.1.50", 3},                                  // 50| -> 507
        {3, 0, '3', "192.168.1.50", 3},                                   // |50 -> 350
        {3, 0, '1', "192.168.1.150", 3},                                  // |50 -> 150 fits
        {2, -1, '9', "192.168.19.50", 2}, {0, 1, '7', "192.168.1.50", 0}, // 1|92: a full box has no room
        {0, -1, '7', "192.7.1.50", 1},                                    // 192|: typing goes on into the next box
        {1, 2, '9', "192.168.1.50", 1},                                   // 16|8 -> 1698
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "box " << c.box << " at " << c.cursor << ", key " << c.key);
        QWidget window;
        auto* edit = new Ipv4Edit(&window);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setValue(Address(192, 168, 1, 50));
        OctetBox* box = edit->box(c.box);
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, c.cursor < 0 ? Qt::Key_End : Qt::Key_Home);
        for (int i = 0; i < c.cursor; ++i)
            QTest::keyClick(box, Qt::Key_Right);
        Type(window, QString(QLatin1Char(c.key)));
        EXPECT_EQ(edit->text().toStdString(), c.text);
        EXPECT_EQ(window.focusWidget(), edit->box(c.focusedBox));
    }
}

TEST(Ipv4EditTest, ValueRoundTripsWithTheFirstOctetLowestAndAPastePast255IsRefused) {
    Ipv4Edit edit;
    EXPECT_TRUE(edit.isBlank());
    EXPECT_EQ(edit.value(), 0u);
    edit.setValue(Address(192, 168, 0, 10));
    EXPECT_EQ(edit.text(), "192.168.0.10");
    EXPECT_EQ(edit.value(), Address(192, 168, 0, 10));
    edit.box(2)->clear(); // a blank box reads 0
    EXPECT_EQ(edit.value(), Address(192, 168, 0, 10) & ~(0xFFu << 16));
    edit.clear();
    EXPECT_TRUE(edit.isBlank());

    edit.setValue(Address(192, 168, 0, 10));
    QApplication::clipboard()->setText("999");
    edit.box(1)->selectAll();
    edit.box(1)->paste();
    EXPECT_EQ(edit.text(), "192.168.0.10");
}

TEST(Ipv4EditTest, APastedAddressFillsTheBoxesWhicheverBoxItLandsIn) {
    struct Case {
        int box;
        const char* before;
        const char* pasted;
        const char* text;
    };
    const Case cases[] = {
        {0, "", "192.168.0.10", "192.168.0.10"},
        {2, "", "192.168.0.10", "192.168.0.10"},   // a whole address belongs in all four
        {3, "1.2.3.4", " 10.0.0.1\n", "10.0.0.1"}, // blanks around it, as copied from a page
        {1, "", "168.0", ".168.0."},               // a part fills on from the box it lands in
        {0, "1.2.3.4", "300.1.2.999", "1.2.3.4"},  // an octet past 255: the paste is refused
        {0, "", "010.0000000001.2.3", "10.1.2.3"},
        {0, "", "1.2.3.4.5", "1.2.3.4"},
        {0, "1.2.3.4", "abc", "1.2.3.4"}, // no digits: the paste is refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pasted << " into box " << c.box);
        QWidget window;
        auto* edit = new Ipv4Edit(&window);
        window.show();
        const QStringList before = QString::fromLatin1(c.before).split(QLatin1Char('.'));
        for (int i = 0; i < before.size() && *c.before; ++i)
            edit->box(i)->setText(before[i]);
        edit->box(c.box)->setFocus();
        edit->box(c.box)->selectAll();
        QApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
        QTest::keyClick(edit->box(c.box), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit->text().toStdString(), c.text);
    }
}

TEST(Ipv4EditTest, TypingGoesOnAfterAPasteAndAnAddressSetFromOutsideIsSpreadToo) {
    QWidget window;
    auto* edit = new Ipv4Edit(&window);
    window.show();
    edit->setFocus();
    QApplication::clipboard()->setText("10.1");
    QTest::keyClick(edit->box(0), Qt::Key_V, Qt::ControlModifier);
    Type(window, "2.3");
    EXPECT_EQ(edit->text(), "10.12.3.");

    // An assistive tool writes the whole text of one box.
    QAccessible::queryAccessibleInterface(edit->box(3))->editableTextInterface()->replaceText(0, 0, "172.16.5.4");
    EXPECT_EQ(edit->value(), Address(172, 16, 5, 4));
}

TEST(Ipv4EditTest, EachAddressIsOneTabStopBothWaysAndNamedAfterItsField) {
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* edit = new Ipv4Edit(&window);
    auto* after = new QLineEdit(&window);
    edit->setAccessibleFieldName("Vantor IP");
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    before->setFocus();
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edit->box(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);

    for (int box : {0, 2}) { // back from any box leaves the address
        edit->box(box)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), before) << "from box " << box;
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name), "Vantor IP");
    EXPECT_EQ(edit->box(1)->accessibleName(), "Vantor IP, part 2");
}
