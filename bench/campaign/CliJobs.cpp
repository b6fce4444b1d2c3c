// The command-line write paths: vantor-cli run as the program it is, with --json, its
// answer and its backup read back and held against the device's memory.

#include "Campaign.h"

#include "CliChecks.h"
#include "CliProcess.h"

#include "config/ConfigFile.h"
#include "config/ConfigFileCheck.h"
#include "hall/InputFile.h"
#include "link/Protocol.h"
#include "script/ScriptFile.h"

#include <csignal>
#include <fstream>
#include <thread>

namespace vantor::campaign {

namespace {

// Builds the DeviceConfig that SaveConfigFile writes as the write job's .vntdev. Ipv4Value turns
// the text addresses into values.
DeviceConfig ConfigOf(const Content& c) {
    DeviceConfig config;
    config.deviceIp = Ipv4Value(c.ip);
    config.netmask = Ipv4Value(c.net);
    config.ampIp = Ipv4Value(c.ampIp);
    config.ampPort = c.ampPort;
    config.loadingMode = c.loading;
    return config;
}

} // namespace

// The order is required: memory is written before the simulator starts, and the simulator runs
// before vantor-cli. The memory is read only after SettleAndStop, so the comparison sees
// everything the device took in.
CliJobRun RunAgainstSim(const Job& job, const std::string& cli, const std::string& dir, const SimSetup& setup,
                        const std::vector<std::string>& args) {
    CliJobRun result;
    // A setup problem returns before anything is started, and callers then report the outcome
    // "setup".
    if (!PrepareMemory(job, setup.statePath)) {
        result.setupProblem = "the device's memory could not be written";
        return result;
    }
    sim::SimServer server(SimOptionsFor(job, setup));
    std::string error;
    if (!server.start(&error)) {
        result.setupProblem = "the simulator did not start: " + error;
        return result;
    }
    // The device's history goes to the job's folder, not to the user's.
    test::CliProcess process(cli, dir, args, {"VANTOR_DATA=" + dir + "/data"});
    // The signal goes out job.fault.ms after the process starts. With a short delay it can arrive
    // before vantor-cli has taken its signals over, which is the case EndedBeforeItBegan handles.
    if (job.fault.kind == FaultKind::Signal) {
        std::this_thread::sleep_for(std::chrono::milliseconds(job.fault.ms));
        process.signal(job.fault.signal);
    }
    // Waits up to 60 seconds for vantor-cli to end and collects its output and exit status.
    result.run = process.finish(std::chrono::seconds(60));
    SettleAndStop(server);
    // Read after the server has stopped, so the count includes lines taken in while settling.
    result.linesReceived = server.lineCount();
    result.held = HeldAfter(job, setup.statePath);
    return result;
}

Verdict RunCliJob(const Job& job, const std::string& cli, const std::string& dir) {
    // Apply reads an inventory file and answers per device, so it has its own runner.
    if (job.path == Path::CliApply)
        return RunApplyJob(job, cli, dir);
    Verdict verdict;
    const SimSetup setup{dir + "/vantor", dir + "/flash"};
    // Options shared by every command-line path. Backups go to the job's folder, and BackupProblem
    // later reads them from there.
    std::vector<std::string> args{"--json", "--timeout", "500", "--backup-dir", dir + "/backups"};
    const std::string slot = std::to_string(job.slot);
    switch (job.path) {
    case Path::CliWrite:
        // The asked settings are saved in the same config file format that write reads from a
        // user.
        SaveConfigFile(dir + "/asked.vntdev", "", ConfigOf(job.asked));
        args.insert(args.end(), {"write", setup.link, dir + "/asked.vntdev"});
        break;
    case Path::CliScriptWrite: {
        // The rows are written by position, so the file asks for the same slot that
        // SlotOf(job.rows) gave job.asked.
        std::ofstream(dir + "/asked.vntscr", std::ios::binary) << SerializeScriptPositions(job.rows);
        args.insert(args.end(), {"script", "write", setup.link, slot, dir + "/asked.vntscr"});
        break;
    }
    case Path::CliScriptDelete:
        args.insert(args.end(), {"script", "delete", setup.link, slot});
        break;
    // Reached by the window paths. Apply returned above.
    default:
        return {"setup", {"not a command-line path"}};
    }
    const CliJobRun ran = RunAgainstSim(job, cli, dir, setup, args);
    if (!ran.setupProblem.empty())
        return {"setup", {ran.setupProblem}};
    if (const std::string ended = EndedBeforeItBegan(job, ran, verdict); !ended.empty())
        return verdict;
    const test::CliResult& run = ran.run;
    const std::optional<Content>& held = ran.held;
    const std::optional<Json> json = ParseJson(run.out);
    // An unreadable memory is recorded first, so a run that also lacks JSON reports both problems
    // in one verdict.
    if (!held)
        verdict.broken.push_back("the device's memory cannot be read");
    // Each command names one link, so exactly one device entry is expected.
    if (!json || !json->contains("devices") || json->at("devices").size() != 1) {
        verdict.outcome = "no-answer";
        verdict.broken.push_back("no JSON with one device on standard output (exit " + std::to_string(run.exit) +
                                 "): " + run.out + " | " + run.err);
        return verdict;
    }
    // Without the device's memory, none of the three promises can be judged.
    if (!held)
        return verdict;
    const Json& device = (*json).at("devices").at(0);
    const std::string result = JsonText(device, "result");
    const std::string message = JsonText(device, "message");
    const bool ok = (*json).at("ok").get<bool>();
    verdict.outcome = result;
    const bool isOld = *held == job.before;
    const bool isNew = *held == job.asked;
    const std::string holds = "the device holds " + ContentText(*held) + "; it held " + ContentText(job.before) +
                              ", was asked for " + ContentText(job.asked) + "; vantor-cli said " + result + ": " +
                              message;

    // 3. A success only with the new content, and the exit status agreeing.
    if ((ok || run.exit == 0) && !isNew)
        verdict.broken.push_back("success reported, but " + holds);
    // The JSON and the exit status must agree. For example, "ok" true with exit 1 is broken even
    // when the device holds the new content.
    if (ok != (run.exit == 0))
        verdict.broken.push_back("\"ok\" " + std::string(ok ? "true" : "false") + " with exit status " +
                                 std::to_string(run.exit));
    // 1. Old or new; else the words say the device was left half-programmed, which is
    // all a program can know once the cable is gone for longer than it waits.
    // What a half-programmed device was read back as, which its words must then match.
    std::optional<Content> named;
    // For a half-programmed write, "config" is what vantor-cli read back. It is laid over the held
    // content, so only the five settings can differ.
    if (result == "half-programmed" && job.path == Path::CliWrite && device.at("config").is_object()) {
        const Json& c = device.at("config");
        named = WithSettings(*held, c);
    } else if (result == "half-programmed" && device.at("steps").is_array()) {
        // For a script path, the "steps" array is read back as a slot and laid over the held
        // content. So only the slot is compared.
        std::vector<std::string> rows;
        for (const Json& step : device.at("steps"))
            rows.push_back(step.get<std::string>());
        named = *held;
        named->slot = SlotOf(rows);
    }
    if (named && *named != *held)
        verdict.broken.push_back("the words name " + ContentText(*named) + ", but " + holds);
    // Hangup and Replug are the faults that take the cable away.
    const bool cableGone = job.fault.kind == FaultKind::Hangup || job.fault.kind == FaultKind::Replug;
    if (!isOld && !isNew && !named && !(result == "half-programmed" && cableGone))
        verdict.broken.push_back("neither old nor new: " + holds);
    // Both results claim the device was left as it was, so anything but the old content breaks
    // them.
    if ((result == "restored" || result == "interrupted") && !isOld)
        verdict.broken.push_back(result + " claims the old content, but " + holds);
    // 2. The backup is the old content as vantor-cli reads it back.
    if (device.contains("backup") && device.at("backup").is_string()) {
        // A named backup is checked whatever the result, including failures.
        if (const auto problem = BackupProblem(job.before, device.at("backup").get<std::string>()))
            verdict.broken.push_back(*problem);
    } else if (result == "ok" || result == "restored") {
        // "ok" and "restored" both mean something was changed, so a missing backup path breaks the
        // second promise.
        verdict.broken.push_back("a change with no backup named: " + holds);
    }
    return verdict;
}

} // namespace vantor::campaign
