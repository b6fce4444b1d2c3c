#pragma once
// The write campaign: write jobs against the simulator, each with a fault drawn from
// its seed, and after each the three promises of a write checked against what the
// device holds (its memory file):
//   1. it holds what it held or what was asked, or the program's last words say
//      exactly what it holds;
//   2. the backup the program kept is what it held, as the program reads it back;
//   3. a success is reported only when it holds what was asked.

#include "SimDevice.h"
#include "SimServer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor::campaign {

enum class Path {
    CliWrite,           // vantor-cli write
    CliScriptWrite,     // vantor-cli script write
    CliScriptDelete,    // vantor-cli script delete
    WindowConfig,       // "PROGRAMMED Config"
    WindowScriptWrite,  // "Write Script"
    WindowScriptDelete, // "Delete from Device"
    CliApply,           // vantor-cli apply, an inventory of one device: settings and a slot
};

enum class FaultKind {
    None,
    Hangup,      // the cable pulled at a line, not put back
    Replug,      // the cable pulled at a line and put back after a while
    RefuseStep,  // the k-th step write answered ERROR
    SilentStep,  // the k-th step write or read carried out, its answer lost
    IgnoreWrite, // one setting's writes taken in and forgotten
    LateReply,   // one query answered late
    DropReply,   // one query never answered
    Garbage,     // a line of NUL and 8-bit bytes before every answer
    Slow,        // every answer late by the same time
    Signal,      // SIGINT, SIGTERM or SIGHUP to vantor-cli at a moment
};

struct Fault {
    FaultKind kind = FaultKind::None;
    long line = 0;       // Hangup, Replug: after this many received lines; RefuseStep, SilentStep: k
    int ms = 0;          // Replug: away; LateReply: how late; Slow: per answer; Signal: after the start
    std::string keyword; // IgnoreWrite, LateReply, DropReply
    int signal = 0;      // Signal
};

// What a job is about on the device: the five stored settings and the job's slot.
struct Content {
    std::string ip, net, ampIp;
    int ampPort = 0;
    int loading = 0;
    std::array<std::string, sim::kScriptSteps> slot; // wire payloads, "" empty

    bool operator==(const Content&) const = default;
};

struct Job {
    uint64_t seed = 0;
    Path path = Path::CliWrite;
    Fault fault;
    int slot = 1;
    Content before; // what the device holds when the job starts
    Content asked;  // what the job asks it to hold
    // Script writes: the step texts by position ("" keeps a position empty).
    std::vector<std::string> rows;
};

struct Verdict {
    std::string outcome;             // how the job ended, for the table: "ok", "restored", ...
    std::vector<std::string> broken; // each broken promise, with what was seen
};

// The paths a campaign draws from.
const std::vector<Path>& DrawnPaths();
// The paths named by `word`: "cli" (write, script write, script delete), "apply",
// "window" or "all"; empty for a word that names none.
std::vector<Path> PathsNamed(const std::string& word);
const char* PathName(Path path);
std::string FaultText(const Fault& fault);

// The job of `seed`, drawn from the seed alone.
Job MakeJob(uint64_t seed);

// The content of `settings` for slot `slot`, and the settings holding `content`.
Content ContentOf(const sim::SimSettings& settings, int slot);
void PutContent(const Content& content, int slot, sim::SimSettings& settings);
std::string ContentText(const Content& content);
// The payloads of `rows` (step texts) at their positions, as a device stores them.
std::array<std::string, sim::kScriptSteps> SlotOf(const std::vector<std::string>& rows);

// The simulator's options for the job, its memory in `statePath` and its link at `link`.
struct SimSetup {
    std::string link;
    std::string statePath;
};

sim::SimOptions SimOptionsFor(const Job& job, const SimSetup& setup);
// Writes the job's starting content as the device's memory.
bool PrepareMemory(const Job& job, const std::string& statePath);
// What the device holds for the job once its simulator has stopped; nullopt when the
// memory file cannot be read (which breaks the first promise by itself).
std::optional<Content> HeldAfter(const Job& job, const std::string& statePath);
// Lets the simulator take in what was sent to it, then stops it.
void SettleAndStop(sim::SimServer& server);

// Runs a job of a command-line path; `cli` is vantor-cli, `dir` an empty folder.
Verdict RunCliJob(const Job& job, const std::string& cli, const std::string& dir);
// Runs a job of a window path in this process (a QApplication must exist).
Verdict RunWindowJob(const Job& job, const std::string& dir);

bool IsWindowPath(Path path);

} // namespace vantor::campaign
