/*
 * Asks the stream's terminal for its size with the TIOCGWINSZ ioctl. A failed call or a zero
 * dimension keeps the 80 x 24 default.
 */
#include "cli/TerminalSize.h"

#include <sys/ioctl.h>

namespace vantor {

TerminalSize TerminalSizeOf(std::FILE* stream) {
    TerminalSize size;
    winsize ws{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        size.columns = ws.ws_col;
        size.rows = ws.ws_row;
    }
    return size;
}

} // namespace vantor
