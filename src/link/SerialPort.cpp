#include "link/SerialPort.h"

#include "link/NetworkPort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vantor {

const std::vector<int32_t>& StandardBauds() {
    static const std::vector<int32_t> rates{
        50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
        2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
        576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000,
    };
    return rates;
}

bool IsStandardBaud(int32_t baud) {
    const std::vector<int32_t>& rates = StandardBauds();
    return std::find(rates.begin(), rates.end(), baud) != rates.end();
}

std::string OpenFailureText(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        // Serial devices belong to the dialout group on Debian; a user outside it is
        // the usual cause, and the system's "Permission denied" does not say so.
        return "permission denied: add the user to the dialout group";
    case EBUSY:
        return "in use by another program";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        // ENODEV and ENXIO come from a device node left behind by an unplugged adapter.
        return "no such device";
    default:
        return std::strerror(err);
    }
}

SerialPort::~SerialPort() = default;

std::unique_ptr<SerialPort> SerialPort::open(const std::string& path, const SerialParams& params, std::string* error) {
    if (IsNetworkPortName(path))
        return OpenNetworkPort(path, params, error);
    // A rate nobody can run at is refused rather than replaced: the link would run at a
    // speed nobody asked for while the log header shows the configured one.
    if (!IsStandardBaud(params.baud)) {
        if (error != nullptr) {
            *error = "cannot open " + path + ": baud rate " + std::to_string(params.baud) +
                     " is not supported (50 to 4000000, the standard rates)";
        }
        return nullptr;
    }
    return OpenSerialDevice(path, params, error);
}

} // namespace vantor
