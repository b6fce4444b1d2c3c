#pragma once
// ser2net on the loopback address in front of simulators' pseudo-terminals, with a
// configuration written by the test; stopped (SIGTERM) when it goes out of scope.

#include "Process.h"
#include "TempDir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vantor::test {

// The ser2net program, or "" when it is not installed.
inline std::string Ser2netPath() {
    for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
        if (::access(path, X_OK) == 0)
            return path;
    return "";
}

// A TCP port on 127.0.0.1 that nothing listens on right now.
inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

inline bool Listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

class Ser2net {
public:
    struct Share {
        std::string device; // the pseudo-terminal (or its link)
        bool rfc2217 = false;
        int port = 0; // filled in by start() unless given
    };

    // Serves every share on a free loopback port; false when ser2net is missing or did
    // not come up.
    bool start(const TempDir& dir, std::vector<Share>& shares) {
        const std::string program = Ser2netPath();
        if (program.empty())
            return false;
        std::string config = "%YAML 1.1\n---\n";
        for (std::size_t i = 0; i < shares.size(); ++i) {
            if (shares[i].port == 0) // a port given is kept: a server started again
                shares[i].port = FreeLoopbackPort();
            config += "connection: &c" + std::to_string(i) +
                      "\n  accepter: " + std::string(shares[i].rfc2217 ? "telnet(rfc2217),tcp" : "tcp") +
                      ",127.0.0.1," + std::to_string(shares[i].port) + "\n  connector: serialdev," + shares[i].device +
                      ",115200n81,local\n  options:\n    kickolduser: true\n    chardelay: false\n";
        }
        const std::string file = dir / ("ser2net-" + std::to_string(serial_++) + ".yaml");
        WriteFile(file, config);
        process_ = std::make_unique<Process>(
            std::vector<std::string>{program, "-n", "-d", "-c", file, "-P", file + ".pid"}, dir.path());
        if (!process_->started())
            return false;
        for (const Share& share : shares)
            if (!WaitFor([&] { return Listening(share.port); }, std::chrono::seconds(10)))
                return false;
        return true;
    }
    void stop() {
        if (process_) {
            process_->signal(SIGTERM);
            process_->wait(std::chrono::seconds(5));
            process_.reset();
        }
    }
    ~Ser2net() { stop(); }

private:
    std::unique_ptr<Process> process_;
    int serial_ = 0;
};

} // namespace vantor::test
