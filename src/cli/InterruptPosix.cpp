#include "cli/Interrupt.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace vantor {

static_assert(kSigInt == SIGINT && kSigTerm == SIGTERM && kSigHup == SIGHUP);

namespace {

extern "C" void OnStopSignal(int sig) {
    if (!RecordStop(sig) && sig == SIGINT) {
        // The user asked twice: end now, leaving the devices as they are.
        static const char text[] = "\nvantor-cli: stopped at once; devices may be left half-programmed\n";
        (void)!::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(128 + sig);
    }
}

bool stdoutClosed = false;

} // namespace

void PrepareProcess() {
    // A closed output pipe must not end the run before the ports are let go.
    std::signal(SIGPIPE, SIG_IGN);
    // A standard stream closed by the caller would be the next file opened: a port that
    // then gets the report. Each keeps its place with the null device.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            stdoutClosed = true;
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

bool StandardOutputWasClosed() { return stdoutClosed; }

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

} // namespace vantor
