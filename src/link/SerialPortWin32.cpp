// A serial device on Windows: "COMn" (or "\\.\COMn") through the Win32 communications
// API, with the same line settings, timeouts and lost-port behaviour as on Linux.
#include "link/SerialPort.h"

#include "link/ErrnoWin32.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <windows.h>

namespace vantor {

namespace {

using Clock = std::chrono::steady_clock;

// The driver's queues; a hint the driver may round or ignore.
constexpr DWORD kQueueBytes = 4096;
// As on Linux: a line without progress for this long is stalled, not slow.
constexpr DWORD kStallLimitMs = 2000;

// "COM5" names the port only for the first nine; "\\.\COM5" reaches every one.
std::string DevicePath(const std::string& name) {
    if (name.rfind("\\\\.\\", 0) == 0 || name.rfind("//./", 0) == 0)
        return name;
    return "\\\\.\\" + name;
}

// The line settings `params` ask for, over the port's current `base`: binary, the
// parity checked when one is chosen, no character replaced or dropped, DTR raised as
// a Linux open raises it, and the handshake code's lines.
DCB ComputeDcb(const DCB& base, const SerialParams& params) {
    DCB dcb = base;
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = static_cast<DWORD>(params.baud);
    dcb.fBinary = TRUE;
    dcb.ByteSize = static_cast<BYTE>(params.dataBits >= 5 && params.dataBits <= 8 ? params.dataBits : 8);
    switch (params.parity) {
    case 1:
        dcb.Parity = ODDPARITY;
        break;
    case 2:
        dcb.Parity = EVENPARITY;
        break;
    case 3:
        dcb.Parity = MARKPARITY;
        break;
    case 4:
        dcb.Parity = SPACEPARITY;
        break;
    default:
        dcb.Parity = NOPARITY;
        break;
    }
    dcb.fParity = dcb.Parity != NOPARITY;
    // The UART has one and a half stop bits only with 5 data bits; elsewhere two, as
    // on Linux, which the receiving side tolerates.
    if (params.stopBits == 1.0f)
        dcb.StopBits = ONESTOPBIT;
    else if (params.stopBits == 1.5f && dcb.ByteSize == 5)
        dcb.StopBits = ONE5STOPBITS;
    else
        dcb.StopBits = TWOSTOPBITS;

    dcb.fOutxCtsFlow = params.handshake == 2;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = params.handshake == 2   ? RTS_CONTROL_HANDSHAKE
                      : params.handshake == 1 ? RTS_CONTROL_ENABLE
                                              : RTS_CONTROL_DISABLE;
    dcb.fOutX = dcb.fInX = params.handshake == 3;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = static_cast<WORD>(kQueueBytes / 4);
    dcb.XoffLim = static_cast<WORD>(kQueueBytes / 4);
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    // An error such as a parity fault must not stop every later read and write until
    // ClearCommError: bytesWaiting() clears it on each call anyway.
    dcb.fAbortOnError = FALSE;
    return dcb;
}

class Win32SerialPort : public SerialPort {
public:
    Win32SerialPort(HANDLE handle, std::string path) : SerialPort(std::move(path)), handle_(handle) {}

    ~Win32SerialPort() override {
        // Gives queued output a moment to leave, so a last "RESET" is not cut off;
        // bounded, as a port held off by flow control may never drain.
        const auto deadline = Clock::now() + std::chrono::milliseconds(250);
        COMSTAT status{};
        DWORD errors = 0;
        while (::ClearCommError(handle_, &errors, &status) && status.cbOutQue > 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
        ::CloseHandle(handle_);
    }

    long bytesWaiting() const override {
        COMSTAT status{};
        DWORD errors = 0;
        // Fails once the device is gone (an unplugged USB adapter).
        if (!::ClearCommError(handle_, &errors, &status))
            return -1;
        return static_cast<long>(status.cbInQue);
    }

    long readAvailable(char* buffer, std::size_t size) override {
        if (size == 0)
            return hungUp() ? -1 : 0;
        DWORD got = 0;
        // The timeouts make ReadFile return at once with what waits.
        const DWORD want = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
        if (!::ReadFile(handle_, buffer, want, &got, nullptr))
            return -1;
        // Nothing read from a port whose other end is gone reads as nothing waiting on
        // some drivers (and Wine's pseudo-terminals); the line's status tells.
        if (got == 0 && hungUp())
            return -1;
        return static_cast<long>(got);
    }

    bool writeAll(std::string_view bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t left = bytes.size() - done;
            DWORD wrote = 0;
            const DWORD want = left > 0x10000 ? 0x10000 : static_cast<DWORD>(left);
            if (!::WriteFile(handle_, bytes.data() + done, want, &wrote, nullptr))
                return false;
            // The write timeout ran out without a byte taken: the line is stalled.
            if (wrote == 0)
                return false;
            done += wrote;
        }
        return true;
    }

    bool hungUp() const override {
        COMSTAT status{};
        DWORD errors = 0;
        return !::ClearCommError(handle_, &errors, &status);
    }

    void waitReadable(int ms) override {
        // Polled: a WaitCommEvent on this handle would hold up the workers' writes,
        // which the system serialises with it. A few milliseconds are nothing next to
        // the device's answers.
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (bytesWaiting() == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

private:
    HANDLE handle_;
};

} // namespace

std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& path, const SerialParams& params, std::string* error) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    const auto fail = [&](const std::string& what) -> std::unique_ptr<SerialPort> {
        const int err = ErrnoFromWin32(::GetLastError());
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
        if (error != nullptr)
            *error = what + " " + path + ": " + OpenFailureText(err);
        return nullptr;
    };
    // No sharing: a second program that opened the live link would read away the
    // device's answers, and Windows refuses it the port while this one holds it.
    handle =
        ::CreateFileA(DevicePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return fail("cannot open");
    // A file or a pipe under the name has no line settings.
    DCB current{};
    current.DCBlength = sizeof current;
    if (::GetFileType(handle) != FILE_TYPE_CHAR || !::GetCommState(handle, &current))
        return fail("not a serial port:");
    (void)::SetupComm(handle, kQueueBytes, kQueueBytes);
    DCB wanted = ComputeDcb(current, params);
    if (!::SetCommState(handle, &wanted))
        return fail("cannot configure");

    // Reads return at once with what waits, as O_NONBLOCK does; a write gives up after
    // the stall limit plus the time its bytes take on the wire (11 bits a byte at most).
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = static_cast<DWORD>(11000 / params.baud + 1);
    timeouts.WriteTotalTimeoutConstant = kStallLimitMs;
    if (!::SetCommTimeouts(handle, &timeouts))
        return fail("cannot configure");
    // A device kept open elsewhere may have left an answer meant for an earlier opener.
    ::PurgeComm(handle, PURGE_RXCLEAR);
    return std::make_unique<Win32SerialPort>(handle, path);
}

} // namespace vantor
