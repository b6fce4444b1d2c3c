#pragma once
// SIGINT, SIGTERM and SIGHUP (a closed terminal, a dropped ssh session) during a run:
// the first asks every device's transfer to finish or undo what it changed; a second
// SIGINT ends the program at once. On Windows Ctrl+C and Ctrl+Break are SIGINT and a
// closed console window is SIGHUP (InterruptWin32). The numbers are Linux's on every
// system, so the exit codes (128 + the number) are the same.

namespace vantor {

inline constexpr int kSigHup = 1, kSigInt = 2, kSigTerm = 15;

// Makes the process ready before anything is written: a closed output pipe must not end
// the run before the ports are let go; a Windows console takes UTF-8 and escapes.
void PrepareProcess();

// Whether standard output was closed when the program started (PrepareProcess then
// holds its place with the null device, so that no port or file opened later takes it).
bool StandardOutputWasClosed();

// Installs the handlers; call once, before the threads start.
void InstallInterruptHandlers();

// Notes that `sig` asked the run to stop; false when a stop was noted before. Safe in
// a signal handler.
bool RecordStop(int sig);

// The signal that asked the run to stop, or 0. Any thread.
int InterruptSignal();

// "SIGINT", "SIGTERM", "SIGHUP" for a signal InterruptSignal gives.
const char* InterruptSignalName(int sig);

} // namespace vantor
