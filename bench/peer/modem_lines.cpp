// Preloaded into a serial terminal measured against the simulator (bench/perf_table.cpp):
// a pseudo-terminal has no modem lines, so TIOCMGET and its kin fail with ENOTTY, and a
// terminal that polls them (GtkTerm) takes that for a lost port and closes it. Here a
// pty answers as a USB serial adapter with nothing but the data lines wired does: DSR,
// CTS and CD up, and setting DTR or RTS succeeds. Every other call goes through as is.

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

extern "C" int ioctl(int fd, unsigned long request, ...) {
    using Ioctl = int (*)(int, unsigned long, ...);
    static const Ioctl real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    const int result = real(fd, request, arg);
    const bool modemLines = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    if (result != -1 || errno != ENOTTY || !modemLines || !isatty(fd))
        return result;
    if (request == TIOCMGET)
        *static_cast<int*>(arg) = TIOCM_DSR | TIOCM_CTS | TIOCM_CD;
    return 0;
}
