// The inventory's apply as a write path: an inventory of one device, keyed by its port,
// asking for some of the five settings and, by a coin, a script for the job's slot.

#include "CliChecks.h"

#include "script/ScriptFile.h"

#include <fstream>

namespace vantor::campaign {

namespace {

// The inventory of the job. A setting that stays is by the seed's bits an empty cell
// (the device's value kept) or its present value (already held, so not sent).
std::string InventoryOf(const Job& job, const std::string& link) {
    const std::string slot = "script" + std::to_string(job.slot);
    std::string csv = "port,DeviceIP,DeviceNET,AMPIP,AMPPORT,AMPLOADING";
    if (!job.rows.empty())
        csv += "," + slot;
    csv += "\n" + link;
    const std::string asked[] = {job.asked.ip, job.asked.net, job.asked.ampIp, std::to_string(job.asked.ampPort),
                                 std::to_string(job.asked.loading)};
    const std::string before[] = {job.before.ip, job.before.net, job.before.ampIp, std::to_string(job.before.ampPort),
                                  std::to_string(job.before.loading)};
    for (int i = 0; i < 5; ++i) {
        const bool named = asked[i] != before[i] || ((job.seed >> i) & 1U) != 0;
        csv += "," + (named ? asked[i] : std::string());
    }
    if (!job.rows.empty())
        csv += "," + slot + ".vntscr";
    return csv + "\n";
}

} // namespace

Verdict RunApplyJob(const Job& job, const std::string& cli, const std::string& dir) {
    const SimSetup setup{dir + "/vantor", dir + "/flash"};
    std::ofstream(dir + "/hall.csv", std::ios::binary) << InventoryOf(job, setup.link);
    std::ofstream(dir + "/ports", std::ios::binary) << setup.link << "\n";
    if (!job.rows.empty())
        std::ofstream(dir + "/script" + std::to_string(job.slot) + ".vntscr", std::ios::binary)
            << SerializeScriptPositions(job.rows);
    const CliJobRun ran = RunAgainstSim(job, cli, dir, setup,
                                        {"--json", "--timeout", "500", "--backup-dir", dir + "/backups", "--ports",
                                         dir + "/ports", "apply", dir + "/hall.csv"});
    if (!ran.setupProblem.empty())
        return {"setup", {ran.setupProblem}};

    Verdict verdict;
    if (const std::string ended = EndedBeforeItBegan(job, ran, verdict); !ended.empty())
        return verdict;
    const std::optional<Json> json = ParseJson(ran.run.out);
    const Json* device = nullptr;
    if (json && json->contains("devices"))
        for (const Json& entry : (*json).at("devices"))
            if (JsonText(entry, "port") == setup.link)
                device = &entry;
    // The inventory's checks may refuse the drawn values (an address that is its own
    // network's), before any port is opened: the device must be as it was.
    if (json && JsonText(*json, "result") == "bad-input" && ran.held) {
        verdict.outcome = "refused";
        if (*ran.held != job.before || ran.run.exit == 0)
            verdict.broken.push_back("the inventory was refused, but the device holds " + ContentText(*ran.held) +
                                     " (exit " + std::to_string(ran.run.exit) + ")");
        return verdict;
    }
    if (!device) {
        verdict.outcome = "no-answer";
        verdict.broken.push_back("no JSON naming the device's port on standard output (exit " +
                                 std::to_string(ran.run.exit) + "): " + ran.run.out + " | " + ran.run.err);
        return verdict;
    }
    if (!ran.held) {
        verdict.broken.push_back("the device's memory cannot be read");
        return verdict;
    }
    const Content& held = *ran.held;
    const std::string result = JsonText(*device, "result");
    const bool ok = (*json).at("ok").get<bool>();
    verdict.outcome = result;
    const bool isOld = held == job.before;
    const bool isNew = held == job.asked;
    const std::string holds = "the device holds " + ContentText(held) + "; it held " + ContentText(job.before) +
                              ", was asked for " + ContentText(job.asked) + "; vantor-cli said " + result + ": " +
                              JsonText(*device, "message");

    // 3. A success only with the new content, and the exit status agreeing.
    if ((ok || ran.run.exit == 0 || result == "programmed") && !isNew)
        verdict.broken.push_back("success reported, but " + holds);
    if (ok != (ran.run.exit == 0))
        verdict.broken.push_back("\"ok\" " + std::string(ok ? "true" : "false") + " with exit status " +
                                 std::to_string(ran.run.exit));

    // 1. What the words name ("after", "scripts_after") is what it holds; where they
    // name nothing, it is as it was, or the cable was gone for longer than it waits.
    const bool cableGone = job.fault.kind == FaultKind::Hangup || job.fault.kind == FaultKind::Replug;
    const bool halfProgrammed = result == "half-programmed";
    Content named = job.before;
    bool unknown = false;
    if ((*device).at("after").is_object())
        named = WithSettings(named, (*device)["after"]);
    else
        unknown = halfProgrammed && !SameSettings(job.before, job.asked);
    const Json& scripts = (*device).at("scripts_after");
    const std::string slot = std::to_string(job.slot);
    if (scripts.contains(slot) && scripts.at(slot).is_array()) {
        std::vector<std::string> rows;
        for (const Json& row : scripts.at(slot))
            rows.push_back(row.get<std::string>());
        named.slot = SlotOf(rows);
    } else if (scripts.contains(slot)) {
        unknown = true;
    }
    if (!unknown && named != held)
        verdict.broken.push_back("the words name " + ContentText(named) + ", but " + holds);
    if (unknown && !isOld && !isNew && !cableGone)
        verdict.broken.push_back("neither old nor new, and the words do not say what: " + holds);
    if (!halfProgrammed && !isOld && !isNew)
        verdict.broken.push_back("neither old nor new: " + holds);

    // 2. Every backup is the old content as vantor-cli reads it back.
    const Json& backups = (*device).at("backups");
    for (const Json& backup : backups)
        if (const auto problem = BackupProblem(job.before, backup.get<std::string>()))
            verdict.broken.push_back(*problem);
    if ((result == "programmed" || result == "restored") && backups.empty())
        verdict.broken.push_back("a change with no backup named: " + holds);
    return verdict;
}

} // namespace vantor::campaign
