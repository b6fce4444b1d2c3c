#pragma once
// Applies one received line to the shared device state, by connection state and keyword.

#include "app/Context.h"

#include <string>

namespace vantor {

// The status line when a device that came back answers and its automatic read is left
// out, because it would replace changes on the Main tab not written yet.
inline constexpr const char* kDeviceBackUnwritten =
    "Device back in servicemode! The Main tab holds changes not written: F5 reads the device.";

class ReplyDispatcher {
public:
    explicit ReplyDispatcher(Context& ctx) : ctx_(ctx) {}
    // Dispatches a non-empty line (UTF-8, the device's 8-bit characters converted).
    void dispatch(const std::string& line);

private:
    void transfer(const std::string& line, ConnectionState state);
    void keyword(const std::string& line);
    void chipData(const std::string& line);
    Context& ctx_;
};

} // namespace vantor
