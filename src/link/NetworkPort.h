#pragma once
// A serial port that a server on another machine shares over the network, as ser2net
// does: "tcp://HOST:PORT" is a raw TCP stream of the line's bytes; "rfc2217://HOST:PORT"
// is Telnet with the COM-PORT-OPTION (RFC 2217), through which the line speed, data
// bits, parity, stop bits and flow control of the settings are set on the server's
// port. The link uses it as it uses a serial device.

#include "link/SerialPort.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// Whether `name` names a network port (tcp:// or rfc2217://).
bool IsNetworkPortName(std::string_view name);

struct NetworkAddress {
    bool rfc2217 = false;
    std::string host; // a name, an IPv4 address or a bracketed IPv6 address's inside
    std::string port; // the service, as digits
};
// The parts of a network port name; false when it is not one or is malformed.
bool ParseNetworkPortName(std::string_view name, NetworkAddress& address);

// Opens the network port `name` (SerialPort::open hands these over). On failure
// nullptr and, when given, "cannot open NAME: " and what happened in *error: host not
// found, connection refused, timed out, or the server refused the line settings.
std::unique_ptr<SerialPort> OpenNetworkPort(const std::string& name, const SerialParams& params,
                                            std::string* error = nullptr);

// Whether a server accepts a connection on the network port `name` within `limit`:
// the connection is closed again at once, without a word of Telnet. It blocks for up
// to `limit` (and a name lookup): call it from a thread of its own.
bool NetworkPortAnswers(const std::string& name, std::chrono::milliseconds limit);

// The Telnet side of RFC 2217, free of sockets so it can be tested on its own: bytes
// received are split into the line's data and Telnet commands; commands that need an
// answer are answered through `reply`.
class TelnetCodec {
public:
    static constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
    static constexpr uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
    // A COM-PORT subnegotiation holds a few bytes; a longer one is read past and dropped.
    static constexpr std::size_t kMaxSubnegotiation = 256;
    static constexpr std::size_t kKeptReplies = 64;

    // The line's bytes as they go to the server: every 0xFF doubled.
    static std::string Escape(std::string_view data);
    // A COM-PORT-OPTION subnegotiation: IAC SB 44 command value... IAC SE (value escaped).
    static std::string ComPortCommand(uint8_t command, std::string_view value);
    // What the client says first: it will use the COM-PORT-OPTION, and binary both ways.
    static std::string Greeting();

    // Takes received bytes; appends the line's data to `data` and any answers the
    // server's requests need to `reply`.
    void take(std::string_view bytes, std::string& data, std::string& reply);

    // The server agreed to the COM-PORT-OPTION (it sent DO 44).
    bool comPortAccepted() const { return comPortAccepted_; }
    // The server refused it (DONT 44).
    bool comPortRefused() const { return comPortRefused_; }
    // The server's answers to COM-PORT-OPTION commands, in order: command (the request's
    // plus 100) and value. Only the latest kKeptReplies are kept: a server's notices
    // after the open, which nobody takes, cannot pile up.
    struct ComPortReply {
        uint8_t command;
        std::string value;
    };
    std::vector<ComPortReply> takeComPortReplies();

private:
    void negotiation(uint8_t verb, uint8_t option, std::string& reply);
    void keepSub(char c);
    void subnegotiation(std::string& reply);

    enum class State { Data, Iac, Verb, Sub, SubIac };
    State state_ = State::Data;
    uint8_t verb_ = 0;
    std::string sub_;
    bool subTooLong_ = false;
    bool comPortAccepted_ = false;
    bool comPortRefused_ = false;
    std::vector<ComPortReply> replies_;
    bool answered_[256][2] = {}; // an option already answered, [option][0 for DO/DONT, 1 for WILL/WONT]
};

class Socket;

class NetworkPort : public SerialPort {
public:
    NetworkPort(std::unique_ptr<Socket> socket, std::string name, bool telnet);
    ~NetworkPort() override;
    int fd() const override;
    long bytesWaiting() const override;
    long readAvailable(char* buffer, std::size_t size) override;
    bool writeAll(std::string_view bytes) override;
    bool hungUp() const override;
    void waitReadable(int ms) override;

    // The COM-PORT-OPTION negotiation of the line settings (rfc2217 only, at open):
    // false with the reason in *error when the server refuses or does not answer.
    bool negotiate(const SerialParams& params, std::string* error);

private:
    bool sendRaw(std::string_view bytes);
    // Reads what the socket holds into data_; false once the connection is gone.
    bool pull();

    std::unique_ptr<Socket> socket_;
    bool telnet_;
    std::mutex sendMutex_; // orders the socket's writes: the link's and the Telnet answers
    TelnetCodec codec_;    // used by the reading thread only
    std::string data_;     // line bytes received and not yet read
    bool closed_ = false;  // the server closed the connection (reading thread only)
};

} // namespace vantor
