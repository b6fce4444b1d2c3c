/*
 * Runs work on detached, counted threads and relays wake requests through a mutex-guarded call.
 */
#include "app/Workers.h"

#include <thread>

namespace vantor {

void Workers::start(std::function<void()> work) {
    // Counted before the thread exists, so running() includes it once start returns.
    ++running_;
    std::thread([this, work = std::move(work)] {
        work();
        --running_;
    }).detach();
}

void LoopWake::set(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void LoopWake::operator()() {
    std::lock_guard lock(mutex_);
    if (wake_)
        wake_();
}

} // namespace vantor
