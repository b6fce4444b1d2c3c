/*
 * Claims the link flag with one atomic false-to-true swap; each hold clears it once, from
 * release() or its destructor.
 */
#include "app/LinkHold.h"

namespace vantor {

std::shared_ptr<LinkHold> LinkHold::Take(DeviceState& state) {
    bool free = false;
    if (!state.linkHeld.compare_exchange_strong(free, true))
        return nullptr;
    return std::shared_ptr<LinkHold>(new LinkHold(state));
}

void LinkHold::release() {
    if (held_.exchange(false))
        state_.linkHeld = false;
}

} // namespace vantor
