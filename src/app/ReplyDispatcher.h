#pragma once
// Applies one received line to the shared device state, by connection state and keyword.

#include "app/Context.h"

#include <string>
#include <utility>

namespace vantor {

// The status line when a device that came back answers and its automatic read is left
// out, because it would replace changes on the Main tab not written yet.
inline constexpr const char* kDeviceBackUnwritten =
    "Device back in servicemode! The Main tab holds changes not written: F5 reads the device.";

// The status line (and the box's first line) when the device that answered is not the
// one the Main tab's values were read from.
std::string AnotherDeviceText(const std::string& connected, const std::string& shown);

class ReplyDispatcher {
public:
    explicit ReplyDispatcher(Context& ctx) : ctx_(ctx) {}
    // Dispatches a non-empty line (UTF-8, the device's 8-bit characters converted).
    void dispatch(const std::string& line);

    // The handshake asked for the device's chip block (its serial number) and waits
    // for its end, before anything else happens on the link.
    bool identityAwaited() const { return identityAwaited_; }
    // The chip block did not end in time: the device is taken as one without a serial.
    void identityTimedOut();
    // A new link: whatever the last one awaited is over.
    void forgetIdentity() { identityAwaited_ = false; }
    // A box for the person, to be shown once the pass is over; "" for none.
    std::string takeReport() { return std::exchange(report_, {}); }

private:
    // The serial is known (or known to be missing): compare, then read as the
    // settings ask, or settle a write cut short on this device.
    void identified();
    void transfer(const std::string& line, ConnectionState state);
    void keyword(const std::string& line);
    void chipData(const std::string& line);
    Context& ctx_;
    bool identityAwaited_ = false;
    std::string report_;
};

} // namespace vantor
