/*
 * Owns the open serial port behind a mutex, so worker writes never overlap the main thread's open
 * or close; generation_ counts successful opens.
 */
#include "link/Link.h"

#include "link/SerialPort.h"

namespace vantor {

Link::Link() = default;
Link::~Link() = default;

bool Link::open(const SerialParams& params, std::string* error) {
    auto port = SerialPort::open(params.port, params, error);
    if (!port)
        return false;
    {
        std::lock_guard lock(mutex_);
        port_ = std::move(port);
        portName_ = params.port;
    }
    ++generation_;
    return true;
}

void Link::close() {
    if (beforeClose_)
        beforeClose_();
    std::unique_ptr<SerialPort> closing;
    {
        std::lock_guard lock(mutex_);
        // The port is moved out under the lock and destroyed after it is released, so a waiting
        // writer is held only for the swap.
        closing = std::move(port_);
    }
}

std::string Link::portName() const {
    std::lock_guard lock(mutex_);
    return portName_;
}

bool Link::write(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    return port_ && port_->writeAll(bytes);
}

} // namespace vantor
