#pragma once
// The link to the device: the open serial port, shared by the main thread (which reads
// it) and the workers (which send through it).

#include "link/SerialParams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vantor {

class SerialPort;

class Link {
public:
    Link();
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Opens the port `params` name with their line settings (main thread). On failure
    // returns false and, when given, a plain reason in *error.
    bool open(const SerialParams& params, std::string* error = nullptr);
    // Closes the port (main thread); whoever watches its descriptor lets go first.
    void close();

    // Writes `bytes` as one unit under the link's lock, so commands of two threads never
    // mix. False when no port is open or it is gone. Any thread.
    bool write(std::string_view bytes);

    // The open port, for the main loop's reads (main thread); nullptr when closed.
    SerialPort* port() { return port_.get(); }
    // The name of the port opened last (a device path or a network address); it stays
    // after the close, for the record of what was written through it. Any thread.
    std::string portName() const;
    // Counts the opens, so the main loop can tell a new link from the last one.
    uint64_t generation() const { return generation_; }

    // Called on the main thread just before the port closes (the Qt binding stops
    // watching the descriptor).
    void setBeforeClose(std::function<void()> hook) { beforeClose_ = std::move(hook); }

private:
    mutable std::mutex
        mutex_; // protects port_ against a close while a worker writes, orders the writes, and protects portName_
    std::unique_ptr<SerialPort> port_;
    std::string portName_;
    uint64_t generation_ = 0;
    std::function<void()> beforeClose_;
};

} // namespace vantor
