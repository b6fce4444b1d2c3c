#pragma once
// The size of the terminal a stream writes to. TerminalSizePosix and TerminalSizeWin32
// know how to ask.

#include <cstdio>

namespace vantor {

struct TerminalSize {
    int columns = 80;
    int rows = 24;
};

// The terminal's size now (it may change while a run goes on); 80 x 24 when the
// system does not say.
TerminalSize TerminalSizeOf(std::FILE* stream);

} // namespace vantor
