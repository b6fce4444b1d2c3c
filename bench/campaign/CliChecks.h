#pragma once
// What the command-line runners share: reading vantor-cli's JSON and its backups back
// as vantor-cli itself reads them.

#include "Campaign.h"

#include "CliProcess.h"
#include "app/Json.h"

#include <optional>
#include <string>
#include <vector>

namespace vantor::campaign {

// The string at `key`, "" when absent or not a string.
std::string JsonText(const Json& json, const std::string& key);

bool SameSettings(const Content& a, const Content& b);

// `before` with the five settings of a "config" JSON object (as "after" and "config" give them).
Content WithSettings(const Content& before, const Json& config);

// Why the backup at `path` is not `before` as vantor-cli reads it back (write's strict
// check for a .vntdev, the script reader for a .vntscr), or nullopt when it is.
std::optional<std::string> BackupProblem(const Content& before, const std::string& path);

// One vantor-cli run of a job: the simulator started on the job's memory, the program
// run with `args` (and the job's signal sent), and what the device held after it.
struct CliJobRun {
    std::string setupProblem; // why the job could not be run, "" when it ran
    test::CliResult run;
    std::optional<Content> held; // nullopt when the memory file could not be read
    long linesReceived = 0;      // by the device
};

// A signal that came before vantor-cli took its signals over ends it as the system
// ends any program: no words, and nothing sent. The outcome for the table, or "" when
// the run was not that.
std::string EndedBeforeItBegan(const Job& job, const CliJobRun& ran, Verdict& verdict);
CliJobRun RunAgainstSim(const Job& job, const std::string& cli, const std::string& dir, const SimSetup& setup,
                        const std::vector<std::string>& args);

// The inventory's apply for the job's device.
Verdict RunApplyJob(const Job& job, const std::string& cli, const std::string& dir);

} // namespace vantor::campaign
