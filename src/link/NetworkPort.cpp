#include "link/NetworkPort.h"

#include "link/Socket.h"

#include <chrono>
#include <cstring>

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
                subTooLong_ = false;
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
                keepSub(c);
            break;
        case State::SubIac:
            if (b == kSe) {
                if (!subTooLong_)
                    subnegotiation(reply);
                state_ = State::Data;
            } else {
                keepSub(c); // IAC IAC inside: one 0xFF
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

void TelnetCodec::keepSub(char c) {
    if (sub_.size() < kMaxSubnegotiation)
        sub_ += c;
    else
        subTooLong_ = true;
}

void TelnetCodec::subnegotiation(std::string&) {
    if (sub_.size() < 2 || static_cast<uint8_t>(sub_[0]) != kComPort)
        return;
    if (replies_.size() >= kKeptReplies)
        replies_.erase(replies_.begin());
    replies_.push_back({static_cast<uint8_t>(sub_[1]), sub_.substr(2)});
}

std::vector<TelnetCodec::ComPortReply> TelnetCodec::takeComPortReplies() {
    std::vector<ComPortReply> out;
    out.swap(replies_);
    return out;
}

NetworkPort::NetworkPort(std::unique_ptr<Socket> socket, std::string name, bool telnet)
    : SerialPort(std::move(name)), socket_(std::move(socket)), telnet_(telnet) {}

NetworkPort::~NetworkPort() = default;

int NetworkPort::fd() const { return socket_->fd(); }

bool NetworkPort::sendRaw(std::string_view bytes) {
    const std::lock_guard lock(sendMutex_);
    std::size_t done = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (done < bytes.size()) {
        const long n = socket_->send(bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 || socket_->wait(true, deadline) <= 0)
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
        bool closed = false;
        const long n = socket_->receive(chunk, sizeof chunk, closed);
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
        if (n == 0)
            return !closed_;
        // The server closed the connection, or it broke: the port is gone.
        closed_ = true;
        return false;
    }
}

long NetworkPort::bytesWaiting() const {
    // The socket's count includes Telnet commands; it is a hint of more to read, as
    // the callers use it, and never hides the data already taken.
    const long count = socket_->pending();
    if (count < 0)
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
    // A server that closed leaves its last bytes readable: the port is gone once they
    // are read (readAvailable says so); a reset or error is gone at once.
    return closed_ || socket_->broken();
}

void NetworkPort::waitReadable(int ms) {
    if (!data_.empty())
        return;
    (void)socket_->wait(false, Clock::now() + std::chrono::milliseconds(ms));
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
        if (socket_->wait(false, deadline) <= 0)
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
            if (socket_->wait(false, deadline) <= 0)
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

    std::string why;
    std::unique_ptr<Socket> socket = Socket::connect(address.host, address.port, Clock::now() + kConnectLimit, &why);
    if (!socket)
        return fail(why);
    auto port = std::make_unique<NetworkPort>(std::move(socket), name, address.rfc2217);
    if (address.rfc2217 && !port->negotiate(params, error))
        return nullptr;
    return port;
}

bool NetworkPortAnswers(const std::string& name, std::chrono::milliseconds limit) {
    NetworkAddress address;
    if (!ParseNetworkPortName(name, address))
        return false;
    return Socket::connect(address.host, address.port, Clock::now() + limit, nullptr) != nullptr;
}

} // namespace vantor
