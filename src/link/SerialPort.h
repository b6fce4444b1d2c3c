#pragma once
// A serial device opened by path over POSIX termios (O_NOCTTY | O_NONBLOCK, raw mode).

#include "link/SerialParams.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>

namespace vantor {

// The termios settings `params` ask for, starting from `base` (the port's current
// settings): raw mode, receiver on, modem lines ignored unless RTS/CTS is asked for,
// parity checking on when a parity is chosen. Pure, so it can be tested without a device.
termios ComputeTermios(const termios& base, const SerialParams& params);

// The termios constant of `baud`, for every rate Linux offers (50 to 4000000); nullopt
// for any other number.
std::optional<speed_t> BaudConstant(int32_t baud);

// Why opening a port failed with `err`, in words a user can act on; the system's own
// text for causes that have no advice.
std::string OpenFailureText(int err);

// The port the link talks through: a serial device, or a serial port that a server
// on another machine shares over the network (NetworkPort.h; names tcp://HOST:PORT
// and rfc2217://HOST:PORT). The same calls serve both, so nothing above the link
// knows which it has.
class SerialPort {
public:
    // Opens and configures `path`; nullptr on failure, with the step that failed, the
    // path and OpenFailureText() in *error if given. A serial device's failure leaves
    // its errno behind (EBUSY: another program holds the port).
    static std::unique_ptr<SerialPort> open(const std::string& path, const SerialParams& params,
                                            std::string* error = nullptr);
    virtual ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Number of bytes waiting to be read; -1 when the port is gone (hang-up or error).
    virtual long bytesWaiting() const;
    // Reads at most `size` bytes that are already waiting; never blocks.
    // Returns the count (0 when nothing waits), or -1 when the port is gone.
    virtual long readAvailable(char* buffer, std::size_t size);
    // Writes all of `bytes`, waiting through short writes and EAGAIN. False when the
    // port is gone. Not locked: whoever shares the port between threads serialises
    // the writes (the Link does), so one command's bytes stay together.
    virtual bool writeAll(std::string_view bytes);
    // True once the other end hung up or the device disappeared.
    virtual bool hungUp() const;

protected:
    SerialPort(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

private:
    int fd_;
    std::string path_;
};

} // namespace vantor
