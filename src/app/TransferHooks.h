#pragma once
// What the main loop hands on to the transfers above it. app/ knows nothing of the
// configuration and script code; main.cpp wires them in through this interface.

#include "app/DeviceState.h"

#include <string>

namespace vantor {

class TransferHooks {
public:
    virtual ~TransferHooks() = default;
    // The device answered the handshake and the settings ask for a read: start the
    // silent configuration read. Main thread.
    virtual void automaticConfigRead() = 0;
    // The main window's configuration fields hold values not yet written to the device
    // (nor read from it), which an automatic read would replace. Main thread.
    virtual bool configChangesUnwritten() { return false; }
    // The device that answered the handshake is the one a write was cut off from: read
    // it and file what it holds (the entry in DeviceState::unsettledWrite). Main thread.
    virtual void settleCutWrite() {}
    // A line received while a script transfer or delete holds the connection state.
    // Main thread.
    virtual void scriptReply(const std::string& line, ConnectionState state) = 0;
};

class NullTransferHooks : public TransferHooks {
public:
    void automaticConfigRead() override {}
    void scriptReply(const std::string&, ConnectionState) override {}
};

} // namespace vantor
