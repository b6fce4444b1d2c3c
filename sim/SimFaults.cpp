// The faults that take the device away: the hang-up that ends it, and the replug that
// brings it back after a while on the same link.

#include "SimServer.h"

#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vantor::sim {

namespace {

using Clock = std::chrono::steady_clock;

// How long a hang-up waits for the client to read what was sent before it.
constexpr auto kHangupDrain = std::chrono::milliseconds(3000);
constexpr auto kHangupSettle = std::chrono::milliseconds(30);

} // namespace

void SimServer::hangUp(bool forGood) {
    // Closing the master is what a pulled cable looks like to the client: its end of
    // the pty reports POLLHUP and its reads fail. The link goes and the flag is set
    // first, so whoever sees the hang-up also sees them.
    if (linked_) {
        ::unlink(options_.linkPath.c_str());
        linked_ = false;
    }
    if (forGood) {
        hungUp_.store(true);
    } else {
        away_.store(true);
        unplugs_.fetch_add(1);
    }
    closeFd(master_);
    closeFd(slave_);
}

bool SimServer::drained(Clock::time_point now, Clock::time_point& drainUntil, Clock::time_point& emptySince) const {
    if (drainUntil == Clock::time_point{}) {
        drainUntil = now + kHangupDrain;
    }
    // The kernel moves written bytes to the other side a little later, so an empty
    // input queue counts only once it has stayed empty for a moment.
    int unread = 0;
    const bool empty = ::ioctl(slave_, FIONREAD, &unread) != 0 || unread == 0;
    if (!empty) {
        emptySince = Clock::time_point{};
    } else if (emptySince == Clock::time_point{}) {
        emptySince = now;
    }
    return (empty && now - emptySince >= kHangupSettle) || now >= drainUntil;
}

void SimServer::run() {
    while (serve() == Served::HungUp && replugDue_) {
        // Away for a while, then back on a new pty under the same link, with what the
        // device held: its memory is the SimDevice, which the pull does not touch.
        replugDue_ = false;
        hangupDue_ = false;
        partial_.clear();
        pending_.clear();
        pollfd wake{wake_, POLLIN, 0};
        timespec away{static_cast<time_t>(options_.replugMs / 1000),
                      static_cast<long>(options_.replugMs % 1000) * 1'000'000L};
        const int woken = ::ppoll(&wake, 1, &away, nullptr);
        if (woken != 0 || !openPty(nullptr)) {
            return; // stopped while away, or no pty to come back on
        }
        away_.store(false);
    }
}

} // namespace vantor::sim
