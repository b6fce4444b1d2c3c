#include "cli/CliRun.h"

#include "cli/DeviceSession.h"
#include "config/ConfigFile.h"
#include "config/ConfigFileCheck.h"
#include "script/ScriptFile.h"

#include <chrono>
#include <thread>

namespace vantor {

namespace {

// A port is opened for `ports` only to ask who is there.
void Identify(DeviceSession& session, DeviceResult& result) {
    result.outcome = session.readChip();
    if (result.outcome.ok())
        result.chip = session.chip();
}

void ReadConfig(const CliOptions& options, DeviceSession& session, DeviceResult& result) {
    result.outcome = session.readConfig();
    if (!result.outcome.ok())
        return;
    result.chip = session.chip();
    result.config = session.config();
    result.presets = session.loadToPreset();
    if (options.output.empty())
        return;
    const std::string path = OutputPathFor(options.output, result.port, result.chip->serial);
    if (!SaveConfigFile(path, result.chip->serial, *result.config))
        result.outcome = Outcome::Fail(Failure::FileError, "cannot write " + path);
    else
        result.savedTo = path;
}

void ReadScript(const CliOptions& options, DeviceSession& session, DeviceResult& result) {
    ScriptSlots slots;
    result.outcome = session.readScript(options.scriptNumber, slots);
    if (!result.outcome.ok())
        return;
    result.steps = StepRows(slots);
    if (options.output.empty())
        return;
    // The serial number is asked for only when the file name wants it.
    std::string serial;
    if (options.output.find("{serial}") != std::string::npos) {
        if (Outcome chip = session.readChip(); !chip.ok()) {
            result.outcome = chip;
            return;
        }
        serial = session.chip().serial;
    }
    const std::string path = OutputPathFor(options.output, result.port, serial);
    if (!SaveScriptFile(path, *result.steps))
        result.outcome = Outcome::Fail(Failure::FileError, "cannot write " + path);
    else
        result.savedTo = path;
}

} // namespace

std::variant<CliInput, std::string> LoadCliInput(const CliOptions& options) {
    CliInput input;
    if (options.command == CliCommand::Write) {
        const FileRead read = ReadFileBounded(options.file, kMaxConfigFileBytes);
        if (read.status == FileRead::Status::TooLarge)
            return options.file + ": too large for a configuration file";
        if (read.status != FileRead::Status::Ok)
            return options.file + " can't open!";
        // Nobody sees these values before they are programmed: every key must be
        // there and hold a value the device can take.
        const auto checked = CheckConfigFile(read.data);
        if (const auto* problem = std::get_if<ConfigFileProblem>(&checked))
            return ConfigProblemText(options.file, *problem);
        std::get<ConfigFileContents>(checked).applyTo(input.config);
    } else if (options.command == CliCommand::ScriptWrite) {
        ScriptLoad load = LoadScriptFile(options.file);
        switch (load.status) {
        case ScriptLoad::Status::Ok:
            break;
        case ScriptLoad::Status::CannotOpen:
            return options.file + ": Can't open script file!";
        case ScriptLoad::Status::TooLarge:
            return options.file + ": too large for a script file";
        case ScriptLoad::Status::TooManyLines:
            return options.file + ": too many lines for a script file";
        }
        if (const auto problem = ScriptWriteProblem(load.rows))
            return options.file + ":" + *problem;
        input.rows = std::move(load.rows);
    }
    return input;
}

DeviceResult RunOnPort(const CliOptions& options, const CliInput& input, const std::string& port,
                       const ProgressFn& progress) {
    const auto start = std::chrono::steady_clock::now();
    DeviceResult result;
    result.port = port;
    {
        DeviceSession session(port, options.baud, options.timeout, progress);
        result.outcome = session.connect();
        result.answered = result.outcome.ok();
        if (result.answered) {
            switch (options.command) {
            case CliCommand::Help:
                break;
            case CliCommand::Ports:
                Identify(session, result);
                break;
            case CliCommand::Read:
                ReadConfig(options, session, result);
                break;
            case CliCommand::Write:
                result.outcome = session.writeConfig(input.config);
                break;
            case CliCommand::ScriptRead:
                ReadScript(options, session, result);
                break;
            case CliCommand::ScriptWrite:
                result.outcome = session.writeScript(options.scriptNumber, input.rows);
                break;
            case CliCommand::ScriptDelete:
                result.outcome = session.deleteScript(options.scriptNumber);
                break;
            }
        }
    }
    result.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (progress)
        progress(result.outcome.ok() ? "done" : "FAILED: " + result.outcome.message);
    return result;
}

std::vector<DeviceResult> RunOnPorts(const CliOptions& options, const CliInput& input,
                                     const std::vector<std::string>& ports,
                                     const std::function<void(std::size_t, const std::string&)>& progress) {
    std::vector<DeviceResult> results(ports.size());
    std::vector<std::thread> threads;
    threads.reserve(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        threads.emplace_back([&, i] {
            results[i] = RunOnPort(options, input, ports[i], [&, i](const std::string& text) {
                if (progress)
                    progress(i, text);
            });
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return results;
}

} // namespace vantor
