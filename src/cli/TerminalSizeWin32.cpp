/*
 * Reads the console window's size through the stream's OS handle. A stream that is no console
 * keeps the 80 x 24 default.
 */
#include "cli/TerminalSize.h"

#include <io.h>
#include <windows.h>

namespace vantor {

TerminalSize TerminalSizeOf(std::FILE* stream) {
    TerminalSize size;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    if (h != INVALID_HANDLE_VALUE && ::GetConsoleScreenBufferInfo(h, &info)) {
        // The visible window is measured, not the whole buffer. Its bounds are inclusive, hence
        // the + 1.
        size.columns = info.srWindow.Right - info.srWindow.Left + 1;
        size.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    }
    return size;
}

} // namespace vantor
