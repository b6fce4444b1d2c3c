// The IPv4 address entry: typing moves across the four boxes like the native control.

#include "ui/Ipv4Edit.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantor;

namespace {

constexpr uint32_t Address(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a | b << 8 | c << 16 | d << 24;
}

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
        {"30.5", "30.5..", Address(30, 5, 0, 0)},     // 30 takes no other digit; the dot then waits
        {"1..2", "1.2..", Address(1, 2, 0, 0)},       // a dot in an empty box does not skip it
        {"256", "255...", Address(255, 0, 0, 0)},     // limited to 255
        {"12a3", "123...", Address(123, 0, 0, 0)},    // letters are ignored
        {"1.2.3.4.5", "1.2.3.45", Address(1, 2, 3, 45)},
        {"1.2\b\b\b9", "9...", Address(9, 0, 0, 0)},  // backspace in an empty box goes back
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

TEST(Ipv4EditTest, ValueRoundTripsWithTheFirstOctetLowestAndAPasteIsLimitedTo255) {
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

    QApplication::clipboard()->setText("999");
    edit.box(1)->paste();
    EXPECT_EQ(edit.text(), ".255..");
}
