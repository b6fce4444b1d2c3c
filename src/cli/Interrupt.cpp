/*
 * Keeps the one signal that asked the run to stop, shared by the handlers and every thread.
 */
#include "cli/Interrupt.h"

#include <atomic>

namespace vantor {

namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written from a signal handler");

} // namespace

// The exchange succeeds only while the value is 0, so the first signal stays recorded and later
// ones return false.
bool RecordStop(int sig) {
    int none = 0;
    return g_signal.compare_exchange_strong(none, sig);
}

int InterruptSignal() { return g_signal.load(); }

const char* InterruptSignalName(int sig) {
    switch (sig) {
    case kSigInt:
        return "SIGINT";
    case kSigTerm:
        return "SIGTERM";
    case kSigHup:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace vantor
