/*
 * Implements Socket over Winsock with the same contract as the Linux side. Winsock is started on
 * the first connect, and the result is kept for later calls. connect resolves the host and tries
 * each address with a non-blocking connect bounded by select, then returns a WinSocket that owns
 * the handle. Failures are turned into short texts, and all other system errors go through
 * FormatMessage.
 */
#include "link/Socket.h"

// winsock2 must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <string>

namespace vantor {

namespace {

// Winsock is started once for the program and left to the system at exit.
bool WinsockReady() {
    // A function-local static is initialised once, even across threads. A failed WSAStartup is
    // remembered and never retried.
    static const bool ready = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

std::string SystemText(int code) {
    char text[256] = {};
    // FormatMessageA returns the number of characters written, 0 on failure. An empty result
    // therefore falls back to "error <code>".
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                     static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string out(text, n);
    // The trailing line break and full stop are stripped so the text fits inside the callers' own
    // sentences, such as "host not found (...)".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(code) : out;
}

// 1 when `s` is ready to read (or write), 0 when `deadline` passed, -1 on error. An
// exception set also ends the wait: a failed connect shows there.
int SelectFor(SOCKET s, bool forWrite, Socket::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Socket::Clock::now()).count();
    if (left <= 0)
        return 0;
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    // The remaining time is split into seconds and microseconds; for example, 1,500,000 µs left
    // gives {1, 500000}.
    timeval limit{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
    // Winsock ignores the first argument. A hit in the exception set also returns 1, and the
    // caller then learns the failure from SO_ERROR.
    const int n = ::select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &limit);
    return n == SOCKET_ERROR ? -1 : n > 0 ? 1 : 0;
}

class WinSocket : public Socket {
public:
    explicit WinSocket(SOCKET s) : s_(s) {}
    ~WinSocket() override { ::closesocket(s_); }

    long send(const char* data, std::size_t size) override {
        // The length is clamped so that it fits the int that send takes. The caller passes the
        // unsent rest on its next call.
        const int n = ::send(s_, data, static_cast<int>(std::min<std::size_t>(size, 0x10000)), 0);
        if (n != SOCKET_ERROR)
            return n;
        return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    }

    long receive(char* buffer, std::size_t size, bool& closed) override {
        const int n = ::recv(s_, buffer, static_cast<int>(std::min<std::size_t>(size, 0x10000)), 0);
        if (n > 0)
            return n;
        // As on Linux, 0 is the server's orderly close: it returns -1 with `closed` set. A reset
        // leaves `closed` untouched.
        if (n == 0) {
            closed = true;
            return -1;
        }
        return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    }

    long pending() const override {
        u_long count = 0;
        return ::ioctlsocket(s_, FIONREAD, &count) == 0 ? static_cast<long>(count) : -1;
    }

    int wait(bool forWrite, Clock::time_point deadline) override { return SelectFor(s_, forWrite, deadline); }

    bool broken() const override {
        // A reset or error shows on a peek; a server that only closed its side leaves
        // its last bytes to read, and the read that finds the end says so.
        char byte = 0;
        // A successful peek, whether it finds a byte or the end of stream, means the connection
        // still stands. Only an error other than "nothing yet" marks it broken.
        if (::recv(s_, &byte, 1, MSG_PEEK) != SOCKET_ERROR)
            return false;
        return ::WSAGetLastError() != WSAEWOULDBLOCK;
    }

    // Winsock sockets are not file descriptors, so no event loop can watch one here.
    int fd() const override { return -1; }

private:
    SOCKET s_;
};

} // namespace

std::unique_ptr<Socket> Socket::connect(const std::string& host, const std::string& port, Clock::time_point deadline,
                                        std::string* why) {
    const auto fail = [&](const std::string& text) -> std::unique_ptr<Socket> {
        if (why != nullptr)
            *why = text;
        return nullptr;
    };
    // Every Winsock call below needs WSAStartup to have succeeded.
    if (!WinsockReady())
        return fail("the network is not available (WSAStartup failed)");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0)
        return fail(lookup == WSAHOST_NOT_FOUND || lookup == WSANO_DATA || lookup == WSANO_RECOVERY
                        ? "host not found"
                        : "host not found (" + SystemText(lookup) + ")");
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

    std::string last = "host not found";
    for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
        const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            last = SystemText(::WSAGetLastError());
            continue;
        }
        // Not inherited by programs this one starts, as SOCK_CLOEXEC on Linux.
        (void)::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
        u_long nonBlocking = 1;
        // A failure to make the socket non-blocking becomes this address's error, and the connect
        // is skipped.
        int err = ::ioctlsocket(s, FIONBIO, &nonBlocking) == 0 ? 0 : ::WSAGetLastError();
        if (err == 0 && ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            err = ::WSAGetLastError();
            if (err == WSAEWOULDBLOCK) {
                // The connect has finished once the socket is writable or has raised an exception,
                // and SO_ERROR then holds its outcome.
                const int ready = SelectFor(s, true, deadline);
                int soError = 0;
                int length = sizeof soError;
                if (ready <= 0)
                    err = WSAETIMEDOUT;
                else if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) != 0)
                    err = ::WSAGetLastError();
                else
                    err = soError;
            }
        }
        if (err != 0) {
            ::closesocket(s);
            // Refusal and timeout get their fixed texts, as on Linux, so callers see the same
            // words on both systems.
            last = err == WSAECONNREFUSED ? "connection refused" : err == WSAETIMEDOUT ? "timed out" : SystemText(err);
            continue;
        }
        // Commands are a few bytes each and wait for an answer: send them at once.
        const BOOL on = TRUE;
        (void)::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        (void)::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
        return std::make_unique<WinSocket>(s);
    }
    return fail(last);
}

} // namespace vantor
