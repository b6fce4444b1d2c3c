/*
 * Implements Socket over non-blocking BSD sockets. connect resolves the host and tries each
 * address with a non-blocking connect bounded by the caller's deadline. The first address that
 * connects is wrapped in a PosixSocket, which owns the descriptor and closes it on destruction.
 * Every call except wait returns at once, and EINTR is retried everywhere so that a signal reads
 * neither as an error nor as a timeout.
 */
#include "link/Socket.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantor {

namespace {

// The remaining milliseconds are recomputed on each pass, so a restart after EINTR does not
// stretch the wait: with 1500 ms left and a signal after 400 ms, the retry polls for about 1100
// ms. A remainder under one millisecond truncates to 0 and counts as timed out.
int PollFor(int fd, short events, Socket::Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Socket::Clock::now()).count();
        if (left <= 0)
            return 0;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready;
    }
}

class PosixSocket : public Socket {
public:
    explicit PosixSocket(int fd) : fd_(fd) {}
    ~PosixSocket() override { ::close(fd_); }

    long send(const char* data, std::size_t size) override {
        for (;;) {
            // MSG_NOSIGNAL makes a send on a connection the peer has reset come back as -1 instead
            // of raising SIGPIPE, which would end the program.
            const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
            if (n >= 0)
                return static_cast<long>(n);
            if (errno == EINTR)
                continue;
            // A full send buffer on the non-blocking descriptor is reported as 0 bytes taken, not
            // as an error.
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
    }

    long receive(char* buffer, std::size_t size, bool& closed) override {
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, size, 0);
            if (n > 0)
                return static_cast<long>(n);
            // recv returning 0 is the server's orderly close. It is reported as -1 with `closed`
            // set, while a reset leaves `closed` as the caller set it.
            if (n == 0) {
                closed = true;
                return -1;
            }
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
    }

    long pending() const override {
        int count = 0;
        return ::ioctl(fd_, FIONREAD, &count) == 0 ? count : -1;
    }

    int wait(bool forWrite, Clock::time_point deadline) override {
        return PollFor(fd_, forWrite ? POLLOUT : POLLIN, deadline);
    }

    bool broken() const override {
        // A zero-timeout poll only inspects the state. POLLHUP, POLLERR and POLLNVAL are reported
        // in revents whether or not they were asked for, and a failed poll counts as not broken.
        pollfd p{fd_, POLLRDHUP, 0};
        if (::poll(&p, 1, 0) < 0)
            return false;
        return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }

    int fd() const override { return fd_; }

private:
    int fd_;
};

} // namespace

std::unique_ptr<Socket> Socket::connect(const std::string& host, const std::string& port, Clock::time_point deadline,
                                        std::string* why) {
    const auto fail = [&](const std::string& text) -> std::unique_ptr<Socket> {
        if (why != nullptr)
            *why = text;
        return nullptr;
    };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    // The three lookup codes that mean the name has no address read as plain "host not found"; any
    // other code keeps the resolver's text in parentheses.
    if (lookup != 0)
        return fail(lookup == EAI_NONAME || lookup == EAI_NODATA || lookup == EAI_FAIL
                        ? "host not found"
                        : std::string("host not found (") + ::gai_strerror(lookup) + ")");
    // Frees the address list on every return path, the successful one included.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

    // Holds the failure of the latest address tried, so a list whose addresses all fail reports
    // the reason of the last one.
    std::string last = "host not found";
    for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
        // SOCK_NONBLOCK makes connect return EINPROGRESS, so that the deadline can bound it.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last = std::strerror(errno);
            continue;
        }
        int err = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                // The connect has finished once the socket is writable, and SO_ERROR then holds
                // its outcome (0 on success). A deadline that has already passed makes every
                // remaining address time out at once.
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
            last = err == ECONNREFUSED ? "connection refused" : err == ETIMEDOUT ? "timed out" : std::strerror(err);
            continue;
        }
        // Commands are a few bytes each and wait for an answer: send them at once.
        const int on = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        return std::make_unique<PosixSocket>(fd);
    }
    return fail(last);
}

} // namespace vantor
