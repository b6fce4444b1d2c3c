#pragma once
// One transfer at a time holds the link: a configuration read or write, a script
// write, read or delete. Each of them moves the connection state or waits for a set
// of answers, and two at once would take each other's answers (the chip block of a
// read moves the state under a script transfer's wait, a second script transfer
// saves the first one's waiting state as its own).

#include "app/DeviceState.h"

#include <memory>

namespace vantor {

class LinkHold {
public:
    // The hold, or nullptr when another transfer has it. Any thread.
    static std::shared_ptr<LinkHold> Take(DeviceState& state);
    ~LinkHold() { release(); }
    LinkHold(const LinkHold&) = delete;
    LinkHold& operator=(const LinkHold&) = delete;

    // Lets the next transfer start; later calls do nothing. A worker releases as soon
    // as it has said its last word, not when its thread ends.
    void release();

private:
    explicit LinkHold(DeviceState& state) : state_(state) {}
    DeviceState& state_;
    std::atomic<bool> held_{true};
};

} // namespace vantor
