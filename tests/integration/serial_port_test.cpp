// The POSIX serial port over real pseudo-terminals, and its termios settings.

#include "PtyPair.h"
#include "TempDir.h"

#include "SimServer.h"
#include "link/Link.h"
#include "link/PortSearch.h"
#include "link/SerialPort.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace vantor {
namespace {

using namespace std::chrono_literals;
using test::PtyPair;

// ---------------------------------------------------------------------------
// The port over a pty whose other end the test plays.

TEST(SerialPort, OpenFailsWithAReasonForAMissingPathAndForANonTerminal) {
    // open fails with a null pointer and fills the optional error string, which must name the path
    // it could not open.
    std::string error;
    EXPECT_EQ(SerialPort::open("/nonexistent/vantor-port", {}, &error), nullptr);
    EXPECT_NE(error.find("/nonexistent/vantor-port"), std::string::npos);

    // A regular file exists but is not a terminal, so open must refuse it too. Only that some
    // reason is given is checked.
    test::TempDir dir;
    std::ofstream(dir / "plain") << "not a tty";
    // Cleared so that the reason left by the missing path cannot satisfy the check below.
    error.clear();
    EXPECT_EQ(SerialPort::open(dir / "plain", {}, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(SerialPort, ReadSerialLineTakesOneLineAndLeavesTheRestInThePort) {
    // Each case gives the bytes written into the master end, the one line ReadSerialLine should
    // return and what bytesWaiting reports after. For example, "\r\n\nXY\r\nZ" skips two empty
    // lines, returns "XY" and leaves the 1 byte "Z". The NUL case passes an explicit length of 6
    // because the literal alone would end at the NUL.
    const struct {
        const char* name;
        std::string bytes;
        std::string line;
        long leftWaiting;
    } cases[] = {
        {"bytes after LF stay", "AB\r\nCD", "AB", 2},
        {"terminator alone keeps waiting", "\r\n", "", 0},
        {"empty line skipped, next line taken", "\r\n\nXY\r\nZ", "XY", 1},
        {"CR dropped anywhere, NUL adds nothing", std::string("A\rB\0C\n", 6), "ABC", 0},
        {"8-bit bytes kept as they are", "\x80\xfe\xff\n", "\x80\xfe\xff", 0},
        {"no line end, no line", "PARTIAL", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pty and port for each case, so bytes left waiting by one case cannot reach the
        // next.
        PtyPair pty;
        auto port = SerialPort::open(pty.slave(), {});
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(pty.send(c.bytes));
        // 100 is a count of polling cycles, not bytes. A case with no complete line returns an
        // empty string once they run out.
        EXPECT_EQ(ReadSerialLine(*port, 100), c.line);
        EXPECT_EQ(port->bytesWaiting(), c.leftWaiting);
    }
}

TEST(SerialPort, ReadSerialLineLosesAPartialLineWhenTheCyclesRunOut) {
    PtyPair pty;
    auto port = SerialPort::open(pty.slave(), {});
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(pty.send("PART"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadSerialLine(*port, 30), "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 31ms); // limit + 1 cycles of 1 ms
    // Only IAL comes back: the four bytes read before the timeout were consumed and dropped, not
    // kept for this call.
    ASSERT_TRUE(pty.send("IAL\r\n"));
    EXPECT_EQ(ReadSerialLine(*port, 100), "IAL");
}

TEST(SerialPort, ReadsWhatWaitsWithoutBlocking) {
    PtyPair pty;
    auto port = SerialPort::open(pty.slave(), {});
    ASSERT_NE(port, nullptr);
    char buffer[16];
    EXPECT_EQ(port->bytesWaiting(), 0);
    EXPECT_EQ(port->readAvailable(buffer, sizeof buffer), 0);
    EXPECT_FALSE(port->hungUp());

    ASSERT_TRUE(pty.send("hello"));
    ASSERT_EQ(port->readAvailable(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // 0 again, because the previous call drained all five bytes.
    EXPECT_EQ(port->readAvailable(buffer, sizeof buffer), 0);
}

TEST(SerialPort, ReportsTheHangUpOfTheOtherEnd) {
    PtyPair pty;
    auto port = SerialPort::open(pty.slave(), {});
    ASSERT_NE(port, nullptr);
    // Bytes are still unread when the master closes, yet after the hang-up every call below
    // reports failure instead of handing them out.
    ASSERT_TRUE(pty.send("unread"));
    pty.closeMaster();

    // hungUp is polled every 1 ms for up to 2 s instead of being checked once right after the
    // close.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!port->hungUp() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    char buffer[16];
    EXPECT_TRUE(port->hungUp());
    EXPECT_EQ(port->bytesWaiting(), -1);
    EXPECT_EQ(port->readAvailable(buffer, sizeof buffer), -1);
    EXPECT_FALSE(port->writeAll("/ss/check\r\n"));
    EXPECT_EQ(ReadSerialLine(*port, 5), "");
}

TEST(SerialPort, AnOpenPortIsRefusedToASecondOpenerUntilItCloses) {
    PtyPair pty;
    auto first = SerialPort::open(pty.slave(), {});
    ASSERT_NE(first, nullptr);
    std::string error;
    EXPECT_EQ(SerialPort::open(pty.slave(), {}, &error), nullptr);
    EXPECT_EQ(error, "cannot open " + pty.slave() + ": in use by another program");
    // The port search passes a busy port by as if it were not there.
    SerialParams configured;
    configured.port = pty.slave();
    // With its only configured port held open elsewhere, the search must report nothing detected.
    EXPECT_TRUE(FindDevicePort(configured, {}).detected.empty());
    // Closing the first port frees the pty, so the same open now succeeds.
    first.reset();
    EXPECT_NE(SerialPort::open(pty.slave(), {}), nullptr);
}

TEST(SerialPort, ARateTermiosCannotRunIsRefusedWithItsNumber) {
    PtyPair pty;
    SerialParams params;
    // 56000 is refused and named in the error. 921600 is accepted on the same pty.
    params.baud = 56000;
    std::string error;
    EXPECT_EQ(SerialPort::open(pty.slave(), params, &error), nullptr);
    EXPECT_NE(error.find("baud rate 56000 is not supported"), std::string::npos) << error;
    params.baud = 921600;
    EXPECT_NE(SerialPort::open(pty.slave(), params), nullptr);
}

TEST(Link, WritesFromTwoThreadsKeepEveryLineWhole) {
    constexpr int kLinesPerThread = 20000;
    PtyPair pty;
    Link link;
    SerialParams params;
    params.port = pty.slave();
    ASSERT_TRUE(link.open(params));

    auto writer = [&](char tag) {
        for (int i = 0; i < kLinesPerThread; ++i) {
            // Long enough that a torn write would show as a broken line.
            const std::string line =
                std::string(1, tag) + " " + std::to_string(i) + " " + std::string(40, tag) + "\r\n";
            if (!link.write(line)) {
                ADD_FAILURE() << "write failed at line " << i;
                return;
            }
        }
    };
    std::size_t expected = 0;
    for (int i = 0; i < kLinesPerThread; ++i) {
        // Each line is the tag, two spaces, the digits of i, 40 tag bytes and CR LF, so 3 + digits
        // + 40 + 2, doubled for two threads. For i = 7 that is 46 bytes per thread, 92 in all.
        expected += 2 * (3 + std::to_string(i).size() + 40 + 2);
    }
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    // The master end is read while both threads still write, before join, so the writers are not
    // left waiting on a pty nobody drains.
    const std::string received = pty.receive(expected, 60s);
    a.join();
    b.join();
    ASSERT_EQ(received.size(), expected);

    int next[2] = {0, 0};
    std::istringstream lines(received);
    std::string line;
    // getline splits on LF and leaves the CR on each line. Lines of the two threads may
    // interleave, but the per-tag counter requires each thread's lines to arrive whole and in
    // order.
    while (std::getline(lines, line)) {
        ASSERT_GE(line.size(), 2u);
        ASSERT_EQ(line.back(), '\r') << line;
        const char tag = line[0];
        ASSERT_TRUE(tag == 'a' || tag == 'b') << line;
        int& counter = next[tag - 'a'];
        ASSERT_EQ(line, std::string(1, tag) + " " + std::to_string(counter) + " " + std::string(40, tag) + "\r");
        ++counter;
    }
    EXPECT_EQ(next[0], kLinesPerThread);
    EXPECT_EQ(next[1], kLinesPerThread);
}

TEST(SerialPort, HandshakeWithTheSimulatedDevice) {
    sim::SimOptions options;
    options.baud = 115200;
    sim::SimServer device(options);
    std::string error;
    ASSERT_TRUE(device.start(&error)) << error;

    // The simulated device's pty is opened like any serial port and must answer the handshake.
    auto port = SerialPort::open(device.portPath(), {});
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->writeAll("/ss/check\r\n"));
    EXPECT_EQ(ReadSerialLine(*port, 2000), "/SS/CHECK/OK");
}

} // namespace
} // namespace vantor
