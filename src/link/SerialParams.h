#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace vantor {

// The six serial parameters, as the settings file stores them.
struct SerialParams {
    std::string port;      // device path, e.g. /dev/ttyACM0
    int32_t baud = 9600;   // 1200 .. 115200
    int64_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int8_t dataBits = 8;   // 7 or 8
    float stopBits = 1.0f; // 1.0 one, 2.0 two, anything else one and a half
    int64_t handshake = 0; // 0 none RTS off, 1 none RTS on, 2 RTS/CTS, 3 XON/XOFF
    // How long a network port's server may take to agree to the line settings; 0 for
    // the port's own limit. Not kept in the settings file.
    std::chrono::milliseconds answerLimit{0};
};

} // namespace vantor
