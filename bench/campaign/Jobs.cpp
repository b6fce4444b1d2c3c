/*
 * Draws a whole job from one seed: its path, slot, starting content, what it asks for, and one
 * fault, so the same seed always gives the same job. It also converts between Content and the
 * simulator's settings, and names paths and faults for the table. It maps a fault onto simulator
 * options, and writes and reads the memory file around a run. MakeJob draws in a fixed order from
 * one generator, so adding or moving a draw changes every later value for every seed.
 */
#include "Campaign.h"

#include "SimMemory.h"
#include "script/StepCodec.h"

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

namespace vantor::campaign {

namespace {

using Rng = std::mt19937_64;

// Both bounds are inclusive: Between(rng, 1, 8) yields 1 to 8. Every call advances the generator,
// so the order of calls is part of each seed's job.
int Between(Rng& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
// Picks uniformly by index. `items` must not be empty.
template <class T> const T& OneOf(Rng& rng, const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Between(rng, 0, static_cast<int>(items.size()) - 1))];
}

// The first octet is 10 to 192 and the last is 1 to 254. The middle two octets may take any byte
// value.
std::string Address(Rng& rng) {
    return std::to_string(Between(rng, 10, 192)) + "." + std::to_string(Between(rng, 0, 255)) + "." +
           std::to_string(Between(rng, 0, 255)) + "." + std::to_string(Between(rng, 1, 254));
}

std::string StepText(Rng& rng) {
    // One step in four targets the broadcast address, the rest a drawn address.
    const std::string at = Between(rng, 0, 3) == 0 ? "255.255.255.255" : Address(rng);
    // Six commands, each equally likely. Channels are drawn from 1 to 8 and presets from 1 to 200.
    switch (Between(rng, 0, 5)) {
    case 0:
        return at + "#mute#ch#" + std::to_string(Between(rng, 1, 8));
    case 1:
        return at + "#unmute#ch#" + std::to_string(Between(rng, 1, 8));
    case 2:
        return at + "#mute#all";
    case 3:
        return at + "#presetload#" + std::to_string(Between(rng, 1, 200));
    case 4:
        return at + "#remote#on";
    default:
        return at + "#remote#off";
    }
}

// Step texts at positions: `count` steps, spread over the ten positions with gaps when
// `gaps`, else at 1 to count.
std::vector<std::string> Rows(Rng& rng, int count, bool gaps) {
    // Starts with one empty row per position.
    std::vector<std::string> rows(sim::kScriptSteps);
    std::vector<int> positions;
    for (int p = 0; p < sim::kScriptSteps; ++p)
        positions.push_back(p);
    // Without gaps, the positions stay in order, so count 3 fills positions 0, 1 and 2. With gaps,
    // the first `count` shuffled positions are filled, for example 2, 7 and 9.
    if (gaps)
        std::shuffle(positions.begin(), positions.end(), rng);
    // `count` must be at most sim::kScriptSteps, since it indexes `positions`.
    for (int i = 0; i < count; ++i)
        rows[static_cast<std::size_t>(positions[static_cast<std::size_t>(i)])] = StepText(rng);
    // Trailing empty rows are dropped. Steps at positions 0 and 4 give 5 rows, and count 0 gives
    // an empty vector.
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

Content Settings(Rng& rng) {
    static const std::vector<std::string> masks{"255.255.255.0", "255.255.0.0", "255.0.0.0", "255.255.255.128"};
    // Not 0: the tool sends it as 255, "none", so a device never holds it from the tool.
    static const std::vector<int> loadings{14, 15, 16, 17, 255};
    Content c;
    c.ip = Address(rng);
    c.net = OneOf(rng, masks);
    c.ampIp = Address(rng);
    c.ampPort = Between(rng, 1, 65535);
    c.loading = OneOf(rng, loadings);
    return c;
}

// Each setting of `wanted` taken into `asked` by a coin (two in three), the loading
// mode only with `loading`.
void TakeSomeSettings(Rng& rng, const Content& wanted, bool loading, Content& asked) {
    // Between(rng, 0, 2) > 0 holds for 1 or 2, two chances in three. The loading coin is drawn
    // only when `loading` is true, so a window job uses one fewer draw per call.
    if (Between(rng, 0, 2) > 0)
        asked.ip = wanted.ip;
    if (Between(rng, 0, 2) > 0)
        asked.net = wanted.net;
    if (Between(rng, 0, 2) > 0)
        asked.ampIp = wanted.ampIp;
    if (Between(rng, 0, 2) > 0)
        asked.ampPort = wanted.ampPort;
    if (loading && Between(rng, 0, 2) > 0)
        asked.loading = wanted.loading;
}

// The queries a LateReply or DropReply fault can hit. kSettings lists those whose writes
// IgnoreWrite can swallow.
const std::vector<std::string> kQueries{"IP",       "NET",     "AMPIP",   "AMPPORT", "AMPLOADING",
                                        "/ss/chip", "VNSCR/V", "VNSCR/W", "VNSCR/D", "/ss/check"};
const std::vector<std::string> kSettings{"IP", "NET", "AMPIP", "AMPPORT", "AMPLOADING"};

} // namespace

// MakeJob treats the last entry as the apply path and draws the others by index. Reordering this
// list changes the job drawn for each seed.
const std::vector<Path>& DrawnPaths() {
    static const std::vector<Path> paths{Path::CliWrite,     Path::CliScriptWrite,    Path::CliScriptDelete,
                                         Path::WindowConfig, Path::WindowScriptWrite, Path::WindowScriptDelete,
                                         Path::CliApply};
    return paths;
}

// Each path falls into exactly one of "apply", "window" or "cli". Any other word except "all"
// gives an empty list.
std::vector<Path> PathsNamed(const std::string& word) {
    std::vector<Path> paths;
    for (const Path path : DrawnPaths()) {
        const bool apply = path == Path::CliApply;
        const bool window = IsWindowPath(path);
        if (word == "all" || (word == "apply" && apply) || (word == "window" && window) ||
            (word == "cli" && !apply && !window))
            paths.push_back(path);
    }
    return paths;
}

bool IsWindowPath(Path path) {
    return path == Path::WindowConfig || path == Path::WindowScriptWrite || path == Path::WindowScriptDelete;
}

const char* PathName(Path path) {
    switch (path) {
    case Path::CliWrite:
        return "vantor-cli write";
    case Path::CliScriptWrite:
        return "vantor-cli script write";
    case Path::CliScriptDelete:
        return "vantor-cli script delete";
    case Path::WindowConfig:
        return "PROGRAMMED Config";
    case Path::WindowScriptWrite:
        return "Write Script";
    case Path::WindowScriptDelete:
        return "Delete from Device";
    case Path::CliApply:
        return "vantor-cli apply";
    }
    // Reached only for a value outside the enum.
    return "";
}

std::string FaultText(const Fault& f) {
    switch (f.kind) {
    case FaultKind::None:
        return "none";
    case FaultKind::Hangup:
        return "hang-up after line " + std::to_string(f.line);
    case FaultKind::Replug:
        return "replug after line " + std::to_string(f.line) + ", away " + std::to_string(f.ms) + " ms";
    case FaultKind::RefuseStep:
        return "step write " + std::to_string(f.line) + " refused";
    case FaultKind::SilentStep:
        return "step command " + std::to_string(f.line) + " unanswered";
    case FaultKind::IgnoreWrite:
        return "writes of " + f.keyword + " ignored";
    case FaultKind::LateReply:
        return f.keyword + " answered " + std::to_string(f.ms) + " ms late";
    case FaultKind::DropReply:
        return f.keyword + " never answered";
    case FaultKind::Garbage:
        return "garbage before every answer";
    case FaultKind::Slow:
        return "every answer " + std::to_string(f.ms) + " ms late";
    case FaultKind::Signal:
        // Any signal other than SIGINT or SIGTERM is named SIGHUP. MakeJob draws only those three.
        return std::string(f.signal == SIGINT    ? "SIGINT"
                           : f.signal == SIGTERM ? "SIGTERM"
                                                 : "SIGHUP") +
               " after " + std::to_string(f.ms) + " ms";
    }
    return "";
}

std::array<std::string, sim::kScriptSteps> SlotOf(const std::vector<std::string>& rows) {
    std::array<std::string, sim::kScriptSteps> slot;
    // Rows beyond the slot's size are ignored, and an empty row leaves "" at its position. Each
    // text becomes the wire payload the device stores.
    for (std::size_t p = 0; p < rows.size() && p < slot.size(); ++p)
        if (!rows[p].empty())
            slot[p] = WireFormFromStepText(rows[p]).payload;
    return slot;
}

Job MakeJob(uint64_t seed) {
    // Every draw comes from this generator except the apply coin.
    Rng rng(seed);
    Job job;
    job.seed = seed;
    // One job in seven is an apply. It is drawn apart from the rest, so that a seed of
    // another path draws the same job as before the apply joined (the kept seeds too).
    static const std::vector<Path> kFirstSix(DrawnPaths().begin(), DrawnPaths().end() - 1);
    job.path = OneOf(rng, kFirstSix);
    // The apply coin uses a separate generator seeded from the seed, so it consumes nothing from
    // `rng`. When it shows 0 (one in seven), the path already drawn is replaced by apply, and
    // every later draw is unchanged.
    if (Rng side(seed ^ 0x6170707aULL); Between(side, 0, 6) == 0)
        job.path = Path::CliApply;
    job.slot = Between(rng, 1, sim::kScriptSlots);
    job.before = Settings(rng);
    // The starting slot has 0 to 10 steps, spread with gaps when a coin says so.
    job.before.slot = SlotOf(Rows(rng, Between(rng, 0, 10), Between(rng, 0, 1) == 1));
    // `asked` starts as a copy, so any setting the coins skip keeps its starting value.
    job.asked = job.before;
    switch (job.path) {
    case Path::CliWrite:
    case Path::WindowConfig: {
        Content wanted = Settings(rng);
        // Each setting changes or stays by a coin, at least one changes; the window
        // leaves the loading mode as it is.
        const bool window = job.path == Path::WindowConfig;
        // `asked` is not reset between rounds, so picks build up until at least one setting
        // differs from `before`.
        do
            TakeSomeSettings(rng, wanted, !window, job.asked);
        while (job.asked == job.before);
        break;
    }
    case Path::CliScriptWrite:
    case Path::WindowScriptWrite:
        // Redrawn until the slot differs. Each draw has 1 to 10 steps.
        do {
            job.rows = Rows(rng, Between(rng, 1, 10), Between(rng, 0, 1) == 1);
            job.asked.slot = SlotOf(job.rows);
        } while (job.asked == job.before);
        break;
    case Path::CliScriptDelete:
    case Path::WindowScriptDelete:
        // Delete asks for an all-empty slot. If the starting slot was already empty, `asked`
        // equals `before`.
        job.asked.slot = {};
        break;
    case Path::CliApply: {
        // Each setting by a coin, and the slot by a coin (an inventory names a script
        // file, which holds at least one step); at least one of them changes.
        const Content wanted = Settings(rng);
        // Unlike the write case, each round starts from `before` with no rows. This way a round
        // whose script coin fails asks for no script.
        do {
            job.asked = job.before;
            job.rows.clear();
            TakeSomeSettings(rng, wanted, true, job.asked);
            // The script coin is one in two. A drawn script holds 1 to 10 steps.
            if (Between(rng, 0, 1) > 0) {
                job.rows = Rows(rng, Between(rng, 1, 10), Between(rng, 0, 1) == 1);
                job.asked.slot = SlotOf(job.rows);
            }
        } while (job.asked == job.before);
        break;
    }
    }

    std::vector<FaultKind> kinds{FaultKind::None,       FaultKind::Hangup,     FaultKind::Replug,
                                 FaultKind::RefuseStep, FaultKind::SilentStep, FaultKind::IgnoreWrite,
                                 FaultKind::LateReply,  FaultKind::DropReply,  FaultKind::Garbage,
                                 FaultKind::Slow};
    // Window paths never draw Signal, so they choose among ten kinds and command-line paths among
    // eleven.
    if (!IsWindowPath(job.path))
        kinds.push_back(FaultKind::Signal);
    Fault& f = job.fault;
    f.kind = OneOf(rng, kinds);
    switch (f.kind) {
    case FaultKind::Hangup:
        // Hangup and Replug fire after 1 to 45 received lines. RefuseStep picks step 1 to 12, and
        // SilentStep picks 1 to 32.
        f.line = Between(rng, 1, 45);
        break;
    case FaultKind::Replug:
        f.line = Between(rng, 1, 45);
        f.ms = Between(rng, 10, 1500);
        break;
    case FaultKind::RefuseStep:
        f.line = Between(rng, 1, 12);
        break;
    case FaultKind::SilentStep:
        f.line = Between(rng, 1, 32);
        break;
    case FaultKind::IgnoreWrite:
        f.keyword = OneOf(rng, kSettings);
        break;
    case FaultKind::LateReply:
        f.keyword = OneOf(rng, kQueries);
        f.ms = Between(rng, 20, 1500);
        break;
    case FaultKind::DropReply:
        f.keyword = OneOf(rng, kQueries);
        break;
    case FaultKind::Slow:
        f.ms = Between(rng, 1, 120);
        break;
    case FaultKind::Signal:
        f.signal = OneOf(rng, std::vector<int>{SIGINT, SIGTERM, SIGHUP});
        // The signal is sent 0 to 1500 ms after vantor-cli starts.
        f.ms = Between(rng, 0, 1500);
        break;
    case FaultKind::None:
    case FaultKind::Garbage:
        break;
    }
    return job;
}

Content ContentOf(const sim::SimSettings& s, int slot) {
    Content c;
    c.ip = s.deviceIp;
    c.net = s.netmask;
    c.ampIp = s.ampIp;
    c.ampPort = s.ampPort;
    c.loading = s.loadingMode;
    // `slot` is 1-based, so slot 1 reads scripts[0]. It must lie in 1 to sim::kScriptSlots, as
    // MakeJob draws it.
    c.slot = s.scripts[static_cast<std::size_t>(slot - 1)];
    return c;
}

void PutContent(const Content& c, int slot, sim::SimSettings& s) {
    s.deviceIp = c.ip;
    s.netmask = c.net;
    s.ampIp = c.ampIp;
    s.ampPort = c.ampPort;
    s.loadingMode = c.loading;
    s.scripts[static_cast<std::size_t>(slot - 1)] = c.slot;
}

std::string ContentText(const Content& c) {
    std::string text = "IP " + c.ip + ", NET " + c.net + ", AMPIP " + c.ampIp + ", AMPPORT " +
                       std::to_string(c.ampPort) + ", AMPLOADING " + std::to_string(c.loading) + ", slot [";
    for (std::size_t p = 0; p < c.slot.size(); ++p)
        text += (p == 0 ? "" : " | ") + c.slot[p];
    return text + "]";
}

sim::SimOptions SimOptionsFor(const Job& job, const SimSetup& setup) {
    sim::SimOptions o;
    o.linkPath = setup.link;
    o.statePath = setup.statePath;
    o.baud = 0;
    const Fault& f = job.fault;
    // Each kind sets only its own option. None and Signal leave the defaults, since the runner
    // sends the signal itself.
    switch (f.kind) {
    case FaultKind::Hangup:
        o.hangupAfter = f.line;
        break;
    case FaultKind::Replug:
        o.replugAfter = f.line;
        o.replugMs = f.ms;
        break;
    case FaultKind::RefuseStep:
        o.device.refuseStepNumber = f.line;
        break;
    case FaultKind::SilentStep:
        o.device.silentStep = f.line;
        break;
    case FaultKind::IgnoreWrite:
        o.device.ignoreWrites.push_back(f.keyword);
        break;
    case FaultKind::LateReply:
        o.lateReplies.push_back({f.keyword, f.ms});
        break;
    case FaultKind::DropReply:
        o.device.dropReplies.push_back(f.keyword);
        break;
    case FaultKind::Garbage:
        o.device.garbage = true;
        break;
    case FaultKind::Slow:
        o.slowMs = f.ms;
        break;
    case FaultKind::None:
    case FaultKind::Signal:
        break;
    }
    return o;
}

bool PrepareMemory(const Job& job, const std::string& statePath) {
    // Only the five settings and the job's slot come from `before`. Everything else keeps
    // SimSettings' defaults.
    sim::SimSettings settings;
    PutContent(job.before, job.slot, settings);
    return sim::SaveMemory(statePath, sim::MemoryText(settings));
}

std::optional<Content> HeldAfter(const Job& job, const std::string& statePath) {
    sim::SimSettings settings;
    // A memory file that fails to load gives nullopt, which the runners report as unreadable.
    if (!sim::LoadMemory(statePath, settings))
        return std::nullopt;
    return ContentOf(settings, job.slot);
}

void SettleAndStop(sim::SimServer& server) {
    // What was written to the pty before the program ended is still taken in: the
    // device reads on until its input has been quiet for a moment.
    long seen = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Polls every 40 ms and stops once the line count is unchanged between two looks, or after 3
    // seconds.
    while (server.lineCount() != seen && std::chrono::steady_clock::now() < until) {
        seen = server.lineCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    server.stop();
}

} // namespace vantor::campaign
