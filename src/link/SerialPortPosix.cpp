// A serial device opened by path over POSIX termios (O_NOCTTY | O_NONBLOCK, raw mode).
#include "link/SerialPortPosix.h"

#include "link/SerialPort.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace vantor {

namespace {

struct BaudEntry {
    int32_t rate;
    speed_t constant;
};

// Every rate Linux's termios has a constant for.
constexpr std::array<BaudEntry, 30> kBaudTable{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

tcflag_t DataBitsFlag(int8_t dataBits) {
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

std::string ErrnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + OpenFailureText(errno);
}

// Failures are ignored on purpose: pseudo-terminals and some USB adapters have no
// modem lines and answer ENOTTY or EINVAL, and the link works without RTS there.
void SetRts(int fd, bool on) {
    int bits = TIOCM_RTS;
    (void)::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

// Gives queued output a moment to leave before the descriptor goes away, so a last
// command such as "RESET" is not cut off; bounded, because with flow control held
// off the queue may never drain and close() itself would then wait for a long time.
void DrainBriefly(int fd) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 250ms;
    int queued = 0;
    while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
}

class PosixSerialPort : public SerialPort {
public:
    PosixSerialPort(int fd, std::string path) : SerialPort(std::move(path)), fd_(fd) {}
    ~PosixSerialPort() override;
    int fd() const override { return fd_; }
    long bytesWaiting() const override;
    long readAvailable(char* buffer, std::size_t size) override;
    bool writeAll(std::string_view bytes) override;
    bool hungUp() const override;
    void waitReadable(int ms) override;

private:
    int fd_;
};

} // namespace

std::optional<speed_t> BaudConstant(int32_t baud) {
    for (const BaudEntry& entry : kBaudTable) {
        if (entry.rate == baud) {
            return entry.constant;
        }
    }
    return std::nullopt;
}

termios ComputeTermios(const termios& base, const SerialParams& params) {
    termios t = base;

    // Raw mode, as cfmakeraw does it, plus clearing every flag this function may set,
    // so the result depends only on `params` and not on what the port had before.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);

    // CLOCAL stays on in every handshake mode, RTS/CTS included: it only concerns the
    // carrier-detect line, which USB adapters rarely drive, and without it an open or
    // a read could hang or hang up on a line the protocol never uses.
    t.c_cflag |= CREAD | CLOCAL | DataBitsFlag(params.dataBits);

    switch (params.parity) {
    case 1:
        t.c_cflag |= PARENB | PARODD;
        break;
    case 2:
        t.c_cflag |= PARENB;
        break;
    case 3:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 4:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if ((t.c_cflag & PARENB) != 0) {
        t.c_iflag |= INPCK;
    }

    // Linux has no one and a half stop bits; two is the nearest the UART can do and
    // is what the receiving side tolerates, so every value but 1.0 gives CSTOPB.
    if (params.stopBits != 1.0f) {
        t.c_cflag |= CSTOPB;
    }

    switch (params.handshake) {
    case 2:
        t.c_cflag |= CRTSCTS;
        break;
    case 3:
        // Linux has no XON/XOFF limits and no recommended queue sizes: the kernel's own
        // buffers and thresholds decide when XOFF goes out.
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = 0x11;
        t.c_cc[VSTOP] = 0x13;
        break;
    default:
        break; // 0 and 1 differ only in the RTS line, which open() sets
    }

    // With O_NONBLOCK a read returns at once; VMIN/VTIME 0 keep that true even if
    // someone clears the flag.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    // A rate termios cannot express keeps the port's speed; open() refuses it first.
    if (const std::optional<speed_t> speed = BaudConstant(params.baud)) {
        cfsetispeed(&t, *speed);
        cfsetospeed(&t, *speed);
    }
    return t;
}

std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& path, const SerialParams& params, std::string* error) {
    auto fail = [&](const std::string& what, int fd) -> std::unique_ptr<SerialPort> {
        if (error != nullptr) {
            *error = ErrnoText(what, path);
        }
        if (fd >= 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
        }
        return nullptr;
    };

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return fail("cannot open", -1);
    }
    // Exclusive: a second program (or a second copy of this one) that opened the live
    // link would read away the device's answers. TIOCEXCL stops other opens of the tty
    // (root excepted); the advisory lock tells programs that honour it, and us.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        errno = errno == EWOULDBLOCK ? EBUSY : errno;
        return fail("cannot open", fd);
    }
    termios current{};
    if (::tcgetattr(fd, &current) != 0) {
        return fail("not a serial port:", fd);
    }
    const termios wanted = ComputeTermios(current, params);
    // tcsetattr succeeds when any part applied; a pseudo-terminal silently keeps 8 data
    // bits and no parity. That is accepted: the settings are re-read by nobody, and a
    // refusal here would only make a simulator unusable with non-8N1 settings.
    if (::tcsetattr(fd, TCSANOW, &wanted) != 0) {
        return fail("cannot configure", fd);
    }
    if (params.handshake == 0 || params.handshake == 1) {
        SetRts(fd, params.handshake == 1);
    }
    (void)::ioctl(fd, TIOCEXCL);
    // A freshly opened real port starts empty; a device kept open elsewhere (a
    // simulator holds its end) may have left an answer meant for an earlier opener.
    ::tcflush(fd, TCIFLUSH);
    return std::make_unique<PosixSerialPort>(fd, path);
}

PosixSerialPort::~PosixSerialPort() {
    if (fd_ >= 0) {
        DrainBriefly(fd_);
        ::tcflush(fd_, TCIOFLUSH);
        (void)::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
}

long PosixSerialPort::bytesWaiting() const {
    int count = 0;
    if (::ioctl(fd_, FIONREAD, &count) != 0) {
        return -1; // EIO after a hang-up
    }
    if (count == 0 && hungUp()) {
        return -1;
    }
    return count;
}

long PosixSerialPort::readAvailable(char* buffer, std::size_t size) {
    if (size == 0) {
        return hungUp() ? -1 : 0;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n > 0) {
            return static_cast<long>(n);
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return 0;
            }
            return -1;
        }
        // 0 is end of file after a hang-up, but a tty with VMIN 0 may also give it
        // when nothing waits; only the poll flags tell the two apart.
        return hungUp() ? -1 : 0;
    }
}

bool PosixSerialPort::writeAll(std::string_view bytes) {
    // Without progress for this long the line is stalled (flow control held off, or
    // the device gone without a hang-up), not slow: even at 1200 baud the kernel takes
    // bytes every few milliseconds. Waiting longer would keep every other sender,
    // the handshake of the main thread included, stuck behind the link's lock.
    constexpr auto kStallLimit = std::chrono::seconds(2);

    std::size_t done = 0;
    auto deadline = std::chrono::steady_clock::now() + kStallLimit;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            deadline = std::chrono::steady_clock::now() + kStallLimit;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return false;
        }
    }
    return true;
}

bool PosixSerialPort::hungUp() const {
    pollfd p{fd_, 0, 0};
    if (::poll(&p, 1, 0) < 0) {
        return false;
    }
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void PosixSerialPort::waitReadable(int ms) {
    pollfd p{fd_, POLLIN, 0};
    (void)::poll(&p, 1, ms);
}

} // namespace vantor
