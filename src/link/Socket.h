#pragma once
// A non-blocking TCP connection, over BSD sockets on Linux (SocketPosix) and Winsock
// on Windows (SocketWin32): the few calls a network port needs, so the port's own
// logic (NetworkPort) is the same on both.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace vantor {

class Socket {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to `host` and `port` (digits), trying each address until `deadline`.
    // nullptr on failure, with "host not found", "connection refused", "timed out" or
    // the system's text in *why.
    static std::unique_ptr<Socket> connect(const std::string& host, const std::string& port, Clock::time_point deadline,
                                           std::string* why);
    virtual ~Socket() = default;

    // Sends what the socket takes now: the count (0 when it is full), -1 when the
    // connection is gone.
    virtual long send(const char* data, std::size_t size) = 0;
    // Receives what waits: the count, 0 when nothing waits, -1 when the connection is
    // gone or the server closed it (`closed` then tells the two apart).
    virtual long receive(char* buffer, std::size_t size, bool& closed) = 0;
    // Bytes the system holds for reading; -1 on error.
    virtual long pending() const = 0;
    // Waits until the socket can be read (or written, with `forWrite`) or is gone, up to
    // `deadline`: 1 ready, 0 timed out, -1 error.
    virtual int wait(bool forWrite, Clock::time_point deadline) = 0;
    // True once the connection was reset or errored. A server that only closed its side
    // leaves its last bytes readable and is noticed when they are read.
    virtual bool broken() const = 0;
    // The descriptor for an event loop to watch (Linux); -1 on Windows.
    virtual int fd() const = 0;
};

} // namespace vantor
