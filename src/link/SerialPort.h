#pragma once
// The port the link talks through, behind one interface: a serial device (termios on
// Linux, SerialPortPosix; the Win32 communications API on Windows, SerialPortWin32),
// or a serial port that a server on another machine shares over the network
// (NetworkPort.h; names tcp://HOST:PORT and rfc2217://HOST:PORT). The same calls
// serve all of them, so nothing above the link knows which it has.

#include "link/SerialParams.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// The line speeds a port is opened at: the standard rates from 50 to 4000000 that
// Linux's termios has a constant for. Windows takes any number, but a settings file
// or a command line that works on one system works on the other.
const std::vector<int32_t>& StandardBauds();
bool IsStandardBaud(int32_t baud);

// Why opening a port failed with the errno value `err`, in words a user can act on;
// the system's own text for causes that have no advice. Each system maps its own
// failures to errno values first, so callers can compare with EBUSY and the like.
std::string OpenFailureText(int err);

class SerialPort {
public:
    // Opens and configures `path` (a device or a network port name); nullptr on
    // failure, with the step that failed, the path and OpenFailureText() in *error if
    // given. A serial device's failure leaves its errno behind (EBUSY: another program
    // holds the port).
    static std::unique_ptr<SerialPort> open(const std::string& path, const SerialParams& params,
                                            std::string* error = nullptr);
    virtual ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    const std::string& path() const { return path_; }
    // A descriptor the system's event loop can watch for bytes to read (Linux); -1
    // where there is none, and then waitReadable() is the way to wait.
    virtual int fd() const { return -1; }

    // Number of bytes waiting to be read; -1 when the port is gone (hang-up or error).
    virtual long bytesWaiting() const = 0;
    // Reads at most `size` bytes that are already waiting; never blocks.
    // Returns the count (0 when nothing waits), or -1 when the port is gone.
    virtual long readAvailable(char* buffer, std::size_t size) = 0;
    // Writes all of `bytes`, waiting through short writes and a busy line for up to two
    // seconds without progress. False when the port is gone or stalled. Not locked:
    // whoever shares the port between threads serialises the writes (the Link does),
    // so one command's bytes stay together.
    virtual bool writeAll(std::string_view bytes) = 0;
    // True once the other end hung up or the device disappeared.
    virtual bool hungUp() const = 0;
    // Waits up to `ms` milliseconds until bytes wait or the port is gone; returns at
    // once when they already do. It may also return early for no reason.
    virtual void waitReadable(int ms) = 0;

protected:
    explicit SerialPort(std::string path) : path_(std::move(path)) {}

private:
    std::string path_;
};

// Opens a serial device of this system by name (SerialPort::open hands these over).
std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& path, const SerialParams& params, std::string* error);

} // namespace vantor
