#pragma once
// Who is behind one port: opens it, waits for the handshake, reads the device's identity
// and its five stored values, and lets the port go. Plain C++, one thread per port;
// nothing it does reaches a window or the program's own link.

#include "app/DeviceState.h"
#include "link/SerialParams.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace vantor {

enum class PortAnswer {
    Answers,   // the device answered the handshake and every query
    Busy,      // another program holds the port
    NoDevice,  // the port opened, nothing answered the handshake
    Failed,    // the port did not open for another reason, or an answer did not come
    Connected, // the main window holds the port: not opened here
};

struct PortReading {
    std::string port;
    PortAnswer answer = PortAnswer::NoDevice;
    std::string reason;                 // Busy and Failed: why, in words a user can act on
    bool handshake = false;             // the device answered "/ss/check"
    std::optional<ChipInfo> chip;       // the identity, when it was read
    std::optional<DeviceConfig> config; // the five stored values, when all were read
};

// "answers", "busy: ...", "no device", "failed: ...", "connected".
std::string PortAnswerText(const PortReading& reading);

// The loading mode as the main window's list names it; "Scripting actived" for the code
// that hands preset loading to the scripts; the bare code for one the list lacks.
std::string LoadingModeName(int32_t code);

// Opens `port` with the line settings of `params`, repeats "/ss/check" every 500 ms until
// "/SS/CHECK/OK", then sends the empty line, "/ss/chip" (the identity first) and the five
// queries, each awaited before the next goes out. `answerLimit` bounds the handshake and
// every single answer; `stop`, asked between waits of at most 50 ms, ends the reading
// early as Failed ("stopped").
PortReading ProbePort(const std::string& port, const SerialParams& params, std::chrono::milliseconds answerLimit,
                      const std::function<bool()>& stop = {});

} // namespace vantor
