// Ctrl+C, Ctrl+Break and a closed console window on Windows, handled as SIGINT and
// SIGHUP are on Linux: the first asks the run to finish or undo, a second Ctrl+C ends
// the program at once. The exit codes are the same (130, 129).
#include "cli/Interrupt.h"

#include <cstdio>
#include <windows.h>

namespace vantor {

namespace {

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (!RecordStop(kSigInt)) {
            std::fputs("\nvantor-cli: stopped at once; devices may be left half-programmed\n", stderr);
            std::fflush(stderr);
            ::ExitProcess(128 + kSigInt);
        }
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Windows ends the process as soon as this handler returns (and a few seconds
        // after the event in any case), so it waits here while the run finishes or
        // undoes its devices; the program's own end stops this thread.
        RecordStop(kSigHup);
        ::Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void PrepareProcess() {
    // The board's lines and the results are UTF-8, and the live board moves the cursor
    // with escape sequences, which a Windows console shows only when asked to.
    ::SetConsoleOutputCP(CP_UTF8);
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err != INVALID_HANDLE_VALUE && ::GetConsoleMode(err, &mode))
        (void)::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool StandardOutputWasClosed() { return false; }

void InstallInterruptHandlers() { (void)::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

} // namespace vantor
