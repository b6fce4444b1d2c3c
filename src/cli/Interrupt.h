#pragma once
// SIGINT, SIGTERM and SIGHUP (a closed terminal, a dropped ssh session) during a run:
// the first asks every device's transfer to finish or undo what it changed; a second
// SIGINT ends the program at once.

namespace vantor {

// Installs the handlers; call once, before the threads start.
void InstallInterruptHandlers();

// The signal that asked the run to stop, or 0. Any thread.
int InterruptSignal();

// "SIGINT", "SIGTERM", "SIGHUP" for a signal InterruptSignal gives.
const char* InterruptSignalName(int sig);

} // namespace vantor
