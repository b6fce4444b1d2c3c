#include "link/NetworkPort.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantor {

namespace {

using Clock = std::chrono::steady_clock;

// A server that is there answers a connect or a Telnet request within this; a port
// search of a stale name must not hang the program much longer than a serial open.
constexpr std::chrono::milliseconds kConnectLimit{3000};
constexpr std::chrono::milliseconds kNegotiateLimit{2000};

// COM-PORT-OPTION commands, client to server; the server answers with the same + 100.
constexpr uint8_t kSetBaud = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5;

std::string Be32(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>((value >> 16) & 0xFF),
            static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

int PollFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return 0;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready;
    }
}

} // namespace

bool IsNetworkPortName(std::string_view name) {
    return name.rfind("tcp://", 0) == 0 || name.rfind("rfc2217://", 0) == 0;
}

bool ParseNetworkPortName(std::string_view name, NetworkAddress& address) {
    std::string_view rest;
    if (name.rfind("tcp://", 0) == 0) {
        address.rfc2217 = false;
        rest = name.substr(6);
    } else if (name.rfind("rfc2217://", 0) == 0) {
        address.rfc2217 = true;
        rest = name.substr(10);
    } else {
        return false;
    }
    while (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    std::size_t colon;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return false;
        address.host = std::string(rest.substr(1, close - 1));
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string_view::npos)
            return false;
        address.host = std::string(rest.substr(0, colon));
    }
    address.port = std::string(rest.substr(colon + 1));
    if (address.host.empty() || address.port.empty() || address.port.size() > 5)
        return false;
    for (const char c : address.port)
        if (c < '0' || c > '9')
            return false;
    const long number = std::strtol(address.port.c_str(), nullptr, 10);
    return number >= 1 && number <= 65535;
}

std::string TelnetCodec::Escape(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (const char c : data) {
        out += c;
        if (static_cast<uint8_t>(c) == kIac)
            out += c;
    }
    return out;
}

std::string TelnetCodec::ComPortCommand(uint8_t command, std::string_view value) {
    std::string out{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
                    static_cast<char>(command)};
    out += Escape(value);
    out += static_cast<char>(kIac);
    out += static_cast<char>(kSe);
    return out;
}

std::string TelnetCodec::Greeting() {
    const auto say = [](uint8_t verb, uint8_t option) {
        return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
    };
    // Binary both ways, so the server passes CR and NUL through untouched; no go-ahead.
    return say(kWill, kComPort) + say(kWill, kBinary) + say(kDo, kBinary) + say(kWill, kSuppressGoAhead) +
           say(kDo, kSuppressGoAhead);
}

void TelnetCodec::take(std::string_view bytes, std::string& data, std::string& reply) {
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        switch (state_) {
        case State::Data:
            if (b == kIac)
                state_ = State::Iac;
            else
                data += c;
            break;
        case State::Iac:
            if (b == kIac) {
                data += c; // an escaped 0xFF
                state_ = State::Data;
            } else if (b == kSb) {
                sub_.clear();
                state_ = State::Sub;
            } else if (b == kDo || b == kDont || b == kWill || b == kWont) {
                verb_ = b;
                state_ = State::Verb;
            } else {
                state_ = State::Data; // NOP, go-ahead and the like carry nothing for us
            }
            break;
        case State::Verb:
            negotiation(verb_, b, reply);
            state_ = State::Data;
            break;
        case State::Sub:
            if (b == kIac)
                state_ = State::SubIac;
            else
                sub_ += c;
            break;
        case State::SubIac:
            if (b == kSe) {
                subnegotiation(reply);
                state_ = State::Data;
            } else {
                sub_ += c; // IAC IAC inside: one 0xFF
                state_ = State::Sub;
            }
            break;
        }
    }
}

void TelnetCodec::negotiation(uint8_t verb, uint8_t option, std::string& reply) {
    const bool wanted = option == kComPort || option == kBinary || option == kSuppressGoAhead;
    if (verb == kDo || verb == kDont) {
        if (option == kComPort) {
            comPortAccepted_ = verb == kDo;
            comPortRefused_ = verb == kDont;
        }
        // What we offered in the greeting is answered already; anything else we refuse,
        // once, so two sides that both refuse cannot loop.
        if (!wanted && verb == kDo && !answered_[option][0]) {
            answered_[option][0] = true;
            reply += std::string{static_cast<char>(kIac), static_cast<char>(kWont), static_cast<char>(option)};
        }
    } else {
        if (!wanted && verb == kWill && !answered_[option][1]) {
            answered_[option][1] = true;
            reply += std::string{static_cast<char>(kIac), static_cast<char>(kDont), static_cast<char>(option)};
        }
    }
}

void TelnetCodec::subnegotiation(std::string&) {
    if (sub_.size() >= 2 && static_cast<uint8_t>(sub_[0]) == kComPort)
        replies_.push_back({static_cast<uint8_t>(sub_[1]), sub_.substr(2)});
}

std::vector<TelnetCodec::ComPortReply> TelnetCodec::takeComPortReplies() {
    std::vector<ComPortReply> out;
    out.swap(replies_);
    return out;
}

NetworkPort::NetworkPort(int fd, std::string name, bool telnet) : SerialPort(fd, std::move(name)), telnet_(telnet) {}

bool NetworkPort::sendRaw(std::string_view bytes) {
    const std::lock_guard lock(sendMutex_);
    std::size_t done = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (PollFor(fd(), POLLOUT, deadline) <= 0)
            return false;
    }
    return true;
}

bool NetworkPort::writeAll(std::string_view bytes) {
    return sendRaw(telnet_ ? TelnetCodec::Escape(bytes) : std::string(bytes));
}

bool NetworkPort::pull() {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd(), chunk, sizeof chunk, 0);
        if (n > 0) {
            if (!telnet_) {
                data_.append(chunk, static_cast<std::size_t>(n));
            } else {
                std::string reply;
                codec_.take(std::string_view(chunk, static_cast<std::size_t>(n)), data_, reply);
                if (!reply.empty() && !sendRaw(reply))
                    closed_ = true;
            }
            continue;
        }
        if (n == 0) {
            closed_ = true; // the server closed the connection: the port is gone
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return !closed_;
        closed_ = true;
        return false;
    }
}

long NetworkPort::bytesWaiting() const {
    // The socket's count includes Telnet commands; it is a hint of more to read, as
    // the callers use it, and never hides the data already taken.
    int count = 0;
    if (::ioctl(fd(), FIONREAD, &count) != 0)
        return -1;
    if (count == 0 && data_.empty() && hungUp())
        return -1;
    return static_cast<long>(data_.size()) + count;
}

long NetworkPort::readAvailable(char* buffer, std::size_t size) {
    const bool open = pull();
    if (data_.empty())
        return open ? 0 : -1;
    const std::size_t n = std::min(size, data_.size());
    std::memcpy(buffer, data_.data(), n);
    data_.erase(0, n);
    return static_cast<long>(n);
}

bool NetworkPort::hungUp() const {
    if (closed_)
        return true;
    pollfd p{fd(), POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0)
        return false;
    // A server that closed leaves its last bytes readable: the port is gone once they
    // are read (readAvailable says so); a reset or error is gone at once.
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool NetworkPort::negotiate(const SerialParams& params, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error != nullptr)
            *error = "cannot open " + path() + ": " + why;
        return false;
    };
    if (!sendRaw(TelnetCodec::Greeting()))
        return fail("connection lost");
    const auto deadline = Clock::now() + (params.answerLimit.count() > 0 ? params.answerLimit : kNegotiateLimit);
    while (!codec_.comPortAccepted()) {
        if (codec_.comPortRefused())
            return fail("the server refused the line settings (no RFC 2217 on this port; try tcp://)");
        if (PollFor(fd(), POLLIN, deadline) <= 0)
            return fail("timed out: the server did not take up RFC 2217 (is it a raw port? try tcp://)");
        if (!pull())
            return fail("the server closed the connection");
    }

    // Parity: none, odd, even, mark, space as the settings number them, 1 to 5 on the wire.
    const uint8_t parity = params.parity >= 0 && params.parity <= 4 ? static_cast<uint8_t>(params.parity + 1) : 1;
    // Stop bits: 1, 2, and 1.5 (code 3) for anything else, as the settings read them.
    const uint8_t stop = params.stopBits == 1.0f ? 1 : params.stopBits == 2.0f ? 2 : 3;
    // Flow control: XON/XOFF 2, RTS/CTS 3, else none; RTS held as the handshake code says.
    const uint8_t control = params.handshake == 3 ? 2 : params.handshake == 2 ? 3 : 1;
    struct Ask {
        uint8_t command;
        std::string value;
        const char* what;
    };
    std::vector<Ask> asks{{kSetBaud, Be32(static_cast<uint32_t>(params.baud)), "baud rate"},
                          {kSetDataSize, std::string(1, static_cast<char>(params.dataBits)), "data bits"},
                          {kSetParity, std::string(1, static_cast<char>(parity)), "parity"},
                          {kSetStopSize, std::string(1, static_cast<char>(stop)), "stop bits"},
                          {kSetControl, std::string(1, static_cast<char>(control)), "flow control"}};
    for (const Ask& ask : asks) {
        if (!sendRaw(TelnetCodec::ComPortCommand(ask.command, ask.value)))
            return fail("connection lost");
        // Each command is answered with its code + 100 and the value now in force.
        for (bool answered = false; !answered;) {
            for (const TelnetCodec::ComPortReply& reply : codec_.takeComPortReplies()) {
                if (reply.command != ask.command + 100)
                    continue;
                answered = true;
                if (reply.value != ask.value)
                    return fail(std::string("the server refused the line settings (") + ask.what + ")");
            }
            if (answered)
                break;
            if (PollFor(fd(), POLLIN, deadline) <= 0)
                return fail(std::string("timed out waiting for the server to set the ") + ask.what);
            if (!pull())
                return fail("the server closed the connection");
        }
    }
    // RTS held on or off, as a serial device's open does. Not awaited: a server in
    // front of a port without modem lines (a pseudo-terminal) may not answer, and
    // the line works either way.
    if (params.handshake == 0 || params.handshake == 1)
        return sendRaw(TelnetCodec::ComPortCommand(
                   kSetControl, std::string(1, static_cast<char>(params.handshake == 1 ? 11 : 12)))) ||
               fail("connection lost");
    return true;
}

std::unique_ptr<SerialPort> OpenNetworkPort(const std::string& name, const SerialParams& params, std::string* error) {
    const auto fail = [&](const std::string& why) -> std::unique_ptr<SerialPort> {
        if (error != nullptr)
            *error = "cannot open " + name + ": " + why;
        return nullptr;
    };
    NetworkAddress address;
    if (!ParseNetworkPortName(name, address))
        return fail("not a network port name (tcp://HOST:PORT or rfc2217://HOST:PORT)");

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
    if (lookup != 0)
        return fail(lookup == EAI_NONAME || lookup == EAI_NODATA || lookup == EAI_FAIL
                        ? "host not found"
                        : std::string("host not found (") + ::gai_strerror(lookup) + ")");
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

    std::string why = "host not found";
    const auto deadline = Clock::now() + kConnectLimit;
    for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        int err = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                const int ready = PollFor(fd, POLLOUT, deadline);
                socklen_t length = sizeof err;
                if (ready <= 0)
                    err = ETIMEDOUT;
                else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0)
                    err = errno;
            }
        }
        if (err != 0) {
            ::close(fd);
            why = err == ECONNREFUSED ? "connection refused" : err == ETIMEDOUT ? "timed out" : std::strerror(err);
            continue;
        }
        // Commands are a few bytes each and wait for an answer: send them at once.
        const int on = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        auto port = std::make_unique<NetworkPort>(fd, name, address.rfc2217);
        if (address.rfc2217 && !port->negotiate(params, error))
            return nullptr;
        return port;
    }
    return fail(why);
}

bool NetworkPortAnswers(const std::string& name, std::chrono::milliseconds limit) {
    NetworkAddress address;
    if (!ParseNetworkPortName(name, address))
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found) != 0)
        return false;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    const auto deadline = Clock::now() + limit;
    for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int err = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                socklen_t length = sizeof err;
                if (PollFor(fd, POLLOUT, deadline) <= 0)
                    err = ETIMEDOUT;
                else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0)
                    err = errno;
            }
        }
        ::close(fd);
        if (err == 0)
            return true;
    }
    return false;
}

} // namespace vantor
