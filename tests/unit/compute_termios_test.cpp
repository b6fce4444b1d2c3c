// The termios settings the serial parameters ask for: pure, no device needed.

#include "link/SerialPort.h"
#include "link/SerialPortPosix.h"

#include <gtest/gtest.h>

#include <optional>

namespace vantor {
namespace {

// One row per serial setting. Apart from the data-bit size, which is checked separately, each row
// names the cflag and iflag bits that must end up set and the bits that must end up cleared.
struct TermiosCase {
    const char* name;
    int64_t parity;
    int8_t dataBits;
    float stopBits;
    int64_t handshake;
    tcflag_t cflagSet;   // every one of these bits must be on
    tcflag_t cflagClear; // every one of these bits must be off
    tcflag_t iflagSet;
    tcflag_t iflagClear;
};

// These are all three bits any parity choice can use, so "no parity" must clear every one of them.
constexpr tcflag_t kAllParity = PARENB | PARODD | CMSPAR;

// Parity codes 0 to 4 are none, odd, even, mark and space, as the row names show. Handshake 0 is
// none, 1 holds RTS on, 2 is RTS/CTS and 3 is XON/XOFF. A request for 1.5 stop bits sets CSTOPB,
// the same as 2.
const TermiosCase kTermiosCases[] = {
    {"8N1", 0, 8, 1.0f, 0, CREAD | CLOCAL, kAllParity | CSTOPB | CRTSCTS, 0, INPCK | IXON | IXOFF},
    {"7O1", 1, 7, 1.0f, 0, PARENB | PARODD, CMSPAR | CSTOPB, INPCK, 0},
    {"8E1", 2, 8, 1.0f, 0, PARENB, PARODD | CMSPAR, INPCK, 0},
    {"8M1", 3, 8, 1.0f, 0, PARENB | CMSPAR | PARODD, 0, INPCK, 0},
    {"8S1", 4, 8, 1.0f, 0, PARENB | CMSPAR, PARODD, INPCK, 0},
    {"8N2", 0, 8, 2.0f, 0, CSTOPB, 0, 0, 0},
    {"8N1.5 falls back to two", 0, 8, 1.5f, 0, CSTOPB, 0, 0, 0},
    {"RTS/CTS keeps CLOCAL", 0, 8, 1.0f, 2, CRTSCTS | CLOCAL, 0, 0, IXON | IXOFF},
    {"XON/XOFF", 0, 8, 1.0f, 3, CLOCAL, CRTSCTS, IXON | IXOFF, 0},
    {"RTS held on is no flow control", 0, 8, 1.0f, 1, CLOCAL, CRTSCTS, 0, IXON | IXOFF},
};

// A port left behind in cooked mode with every option this code may touch switched on.
termios CookedBase() {
    // Every flag ComputeTermios must clear is set here, along with VMIN 1 and VTIME 5. Each test
    // therefore proves the function clears them, rather than finding zeros that were already
    // there.
    termios t{};
    t.c_iflag = ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP | BRKINT | IGNCR | INLCR;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    t.c_cflag = CS7 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 5;
    return t;
}

TEST(ComputeTermios, AppliesParityDataBitsStopBitsAndHandshakeOverAnyBase) {
    for (const TermiosCase& c : kTermiosCases) {
        SCOPED_TRACE(c.name);
        SerialParams params;
        params.parity = c.parity;
        params.dataBits = c.dataBits;
        params.stopBits = c.stopBits;
        params.handshake = c.handshake;
        // Each case starts from a fresh cooked base, so no setting carries over from the previous
        // row.
        const termios t = ComputeTermios(CookedBase(), params);

        EXPECT_EQ(t.c_cflag & CSIZE, c.dataBits == 7 ? CS7 : CS8);
        EXPECT_EQ(t.c_cflag & c.cflagSet, c.cflagSet);
        EXPECT_EQ(t.c_cflag & c.cflagClear, 0u);
        EXPECT_EQ(t.c_iflag & c.iflagSet, c.iflagSet);
        EXPECT_EQ(t.c_iflag & c.iflagClear, 0u);

        // Raw whatever was asked for: no echo, no line editing, no byte translation.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IGNCR | INLCR | ISTRIP | BRKINT), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        // VMIN and VTIME of zero make a read return at once with whatever bytes are waiting.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        // Only the XON/XOFF handshake needs the start and stop characters, so the other rows leave
        // them unchecked.
        if (c.handshake == 3) {
            EXPECT_EQ(t.c_cc[VSTART], 0x11);
            EXPECT_EQ(t.c_cc[VSTOP], 0x13);
        }
    }
}

TEST(ComputeTermios, TakesEveryTermiosRateAndLeavesAnyOtherNumberAlone) {
    const struct {
        int32_t baud;
        std::optional<speed_t> expected;
    } cases[] = {
        {1200, B1200},           {9600, B9600},         {57600, B57600},     {115200, B115200},
        {230400, B230400},       {921600, B921600},     {4000000, B4000000}, {50, B50},
        {56000, std::nullopt},   {14400, std::nullopt}, {0, std::nullopt},   {-1, std::nullopt},
        {4000001, std::nullopt},
    };
    // 4000000 is the highest accepted rate; 4000001 is refused, and so are zero and negative
    // rates.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        EXPECT_EQ(BaudConstant(c.baud), c.expected);
        EXPECT_EQ(IsStandardBaud(c.baud), c.expected.has_value());
        SerialParams params;
        params.baud = c.baud;
        termios base = CookedBase();
        // Both speeds are preset to B2400. A rate with no termios constant then shows up as an
        // unchanged speed; for example, 56000 leaves B2400.
        cfsetospeed(&base, B2400);
        cfsetispeed(&base, B2400);
        const termios t = ComputeTermios(base, params);
        EXPECT_EQ(cfgetospeed(&t), c.expected.value_or(B2400));
        EXPECT_EQ(cfgetispeed(&t), c.expected.value_or(B2400));
    }
    // The list Windows opens by is the one termios can run.
    for (const int32_t baud : StandardBauds())
        EXPECT_TRUE(BaudConstant(baud).has_value()) << baud;
}

} // namespace
} // namespace vantor
