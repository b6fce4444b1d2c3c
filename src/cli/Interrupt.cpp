#include "cli/Interrupt.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace vantor {

namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written from a signal handler");

extern "C" void OnStopSignal(int sig) {
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, sig) && sig == SIGINT) {
        // The user asked twice: end now, leaving the devices as they are.
        static const char text[] = "\nvantor-cli: stopped at once; devices may be left half-programmed\n";
        (void)!::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(128 + sig);
    }
}

} // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A hang-up is a stop like any other: the devices are finished or undone, never
    // left where the terminal happened to close. Started under nohup, the run goes on.
    struct sigaction before {};
    if (sigaction(SIGHUP, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &action, nullptr);
}

int InterruptSignal() { return g_signal.load(); }

const char* InterruptSignalName(int sig) {
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace vantor
