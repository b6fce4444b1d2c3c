/*
 * Reads vantor-cli's JSON answers and its backup files back into a Content so the runners can
 * compare them with the device's memory. JsonText is a lenient string lookup that the other
 * helpers use. WithSettings lays a JSON config's five settings over a Content and keeps its slot.
 * BackupProblem parses a backup by its extension and compares it with the starting content.
 * EndedBeforeItBegan spots a run ended by the job's own signal and fills the verdict for it.
 */
#include "CliChecks.h"

#include "config/ConfigFileCheck.h"
#include "hall/InputFile.h"
#include "link/Protocol.h"
#include "script/ScriptFile.h"

#include <variant>

namespace vantor::campaign {

// Gives "" both for a missing key and for a non-string value, so callers can compare text without
// checking the JSON type first.
std::string JsonText(const Json& json, const std::string& key) {
    return json.contains(key) && json.at(key).is_string() ? json.at(key).get<std::string>() : "";
}

bool SameSettings(const Content& a, const Content& b) {
    return a.ip == b.ip && a.net == b.net && a.ampIp == b.ampIp && a.ampPort == b.ampPort && a.loading == b.loading;
}

Content WithSettings(const Content& before, const Json& config) {
    Content named = before;
    named.ip = JsonText(config, "DeviceIP");
    named.net = JsonText(config, "DeviceNET");
    named.ampIp = JsonText(config, "AMPIP");
    // A missing AMPPORT or AMPLOADING becomes -1, so it shows as a mismatch. A number is read as a
    // double and truncated to int.
    named.ampPort = config.contains("AMPPORT") ? static_cast<int>(config.at("AMPPORT").get<double>()) : -1;
    named.loading = config.contains("AMPLOADING") ? static_cast<int>(config.at("AMPLOADING").get<double>()) : -1;
    return named;
}

std::optional<std::string> BackupProblem(const Content& before, const std::string& path) {
    const std::string bytes = test::ReadFile(path);
    // Starting from `before` means a .vntdev backup is judged only on the five settings, and a
    // script backup only on the slot.
    Content kept = before;
    // The extension alone decides. Any path not ending in .vntdev is read as a script file.
    if (path.ends_with(".vntdev")) {
        const auto checked = CheckConfigFile(bytes);
        // Uses the same strict check that vantor-cli write applies, so a backup that write would
        // refuse is reported with write's own reason.
        if (const auto* problem = std::get_if<ConfigFileProblem>(&checked))
            return "backup " + path + " is refused by vantor-cli write: " + problem->text;
        const ConfigFileContents& file = std::get<ConfigFileContents>(checked);
        kept.ip = Ipv4Text(file.deviceIp);
        kept.net = Ipv4Text(file.netmask);
        kept.ampIp = Ipv4Text(file.ampIp);
        kept.ampPort = file.ampPort;
        kept.loading = file.loadingMode;
    } else {
        kept.slot = SlotOf(ScriptRowsFromBytes(bytes));
    }
    if (kept != before)
        return "backup " + path + " holds " + ContentText(kept) + ", the device held " + ContentText(before);
    return std::nullopt;
}

std::string EndedBeforeItBegan(const Job& job, const CliJobRun& ran, Verdict& verdict) {
    // Only a run ended by exactly the job's signal counts here. The "" return tells the caller to
    // go on with the usual checks.
    if (job.fault.kind != FaultKind::Signal || ran.run.signal != job.fault.signal)
        return "";
    verdict.outcome = "ended by the signal at its start";
    // Such a run must have changed nothing. Any received line, an unreadable memory, or a content
    // other than `before` breaks it.
    if (ran.linesReceived != 0 || !ran.held || *ran.held != job.before)
        verdict.broken.push_back("ended by the signal with no words, after " + std::to_string(ran.linesReceived) +
                                 " lines reached the device");
    return verdict.outcome;
}

} // namespace vantor::campaign
