/*
 * Gives the Windows-only usage lines: how to name COM ports, where backups and the history go, and
 * which keys raise which signals.
 */
#include "cli/UsageNotes.h"

namespace vantor {

const char* SystemUsageNotes() {
    // The leading line end sets these lines apart from the shared text printed before them.
    return "\n"
           "on Windows:\n"
           "  PORT is a COM port: COM5 (or \\\\.\\COM5). ports and --all take the COM ports the\n"
           "  system has (the Device Manager lists them under \"Ports (COM & LPT)\");\n"
           "  VANTOR_SCAN_PREFIXES=COM5:COM6 confines them to names that start so.\n"
           "  Backups and the history go to %LOCALAPPDATA%\\Vantor\\devices\\SERIAL\\ (backups\n"
           "  elsewhere with --backup-dir).\n"
           "  Ctrl+C and Ctrl+Break are SIGINT, closing the console window is SIGHUP.\n";
}

} // namespace vantor
