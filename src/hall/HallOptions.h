#pragma once
// What the hall engine is asked to do, as plain values: each front end fills them from
// its own controls (vantor-cli from its command line).

#include <chrono>
#include <cstdint>
#include <string>

namespace vantor {

enum class HallJob {
    Plan,  // read every device and say what its row would change
    Apply, // plan, then write what differs, with backup, verify and restore
    Check, // one configuration file against every device (its record only)
};

// The job's name in records and histories: "plan", "apply", "check".
const char* CommandName(HallJob job);

struct HallOptions {
    HallJob command = HallJob::Plan;
    std::string file;         // the inventory; with Check the configuration file
    std::string templateFile; // the .vntdev that fills an inventory's empty cells; "" for none
    std::string portsFile;    // the file that named the ports, if one did (a record must not replace it)
    std::string reportFile;   // the record kept of the run (.csv, .json or .html); "" for none
    std::string backupDir;    // where the backups go; "" for the user's data folder
    std::string program;      // the program, as its history lines name it (kProgramCli, kProgramWindow);
                              // the handover page adds the version
    bool requireAll = false;  // a device without a row or a row without a device stops the apply
    bool backup = true;       // keep what a device holds before it is changed
    int32_t baud = 9600;
    std::chrono::milliseconds timeout{2000}; // for each answer of a device
};

} // namespace vantor
