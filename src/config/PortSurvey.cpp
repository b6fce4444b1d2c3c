/*
 * Gathers the ports a survey should try, reads each one on its own detached thread, and reports
 * the results through the event callbacks. Start runs list on a thread. list answers the held port
 * at once as Connected and starts a reader for every other candidate. left_ counts the readings
 * still due, plus one for list itself, so done fires after the last of them. running_ counts live
 * threads so that stop can wait for them, and eventMutex_ together with stopped_ keeps any event
 * from starting after stop returns.
 */
#include "config/PortSurvey.h"

#include "app/FileIo.h"
#include "link/NetworkPort.h"
#include "link/PortSearch.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace vantor {

namespace {

namespace fs = std::filesystem;

// A larger file is refused with a message rather than read.
constexpr std::size_t kPortsListLimit = 64 * 1024;

// What a name reaches: the device a link points to, the name itself for a network port
// or a name that cannot be resolved.
std::string DeviceOf(const std::string& port) {
    if (IsNetworkPortName(port))
        return port;
    std::error_code ec;
    // Resolving links lets two names for one device count once; a name that cannot be resolved
    // stands for itself.
    const fs::path target = fs::canonical(port, ec);
    return ec ? port : target.string();
}

bool Exists(const std::string& name) {
    std::error_code ec;
    return fs::exists(name, ec);
}

} // namespace

std::vector<std::string> PortsListEntries(const std::string& text) {
    std::vector<std::string> ports;
    std::size_t start = 0;
    // The "<=" lets a last line without a newline be read. A text ending in '\n', or an empty
    // text, yields one more empty line, which is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Everything from '#' on is dropped, so "COM3 # bench" gives "COM3".
        if (const std::size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        // A repeated name keeps only its first place.
        if (std::find(ports.begin(), ports.end(), line) == ports.end())
            ports.push_back(line);
    }
    return ports;
}

std::variant<std::vector<std::string>, std::string> ReadPortsList(const std::string& path) {
    const FileRead read = ReadFileBounded(path, kPortsListLimit);
    if (read.status == FileRead::Status::TooLarge)
        return path + ": larger than 64 KiB, not a list of ports";
    if (read.status != FileRead::Status::Ok)
        return path + ": cannot be read";
    std::vector<std::string> ports = PortsListEntries(read.data);
    if (ports.empty())
        return path + ": names no port";
    return ports;
}

std::vector<SurveyCandidate> SurveyCandidates(const SurveyPlan& plan) {
    std::vector<SurveyCandidate> candidates;
    std::vector<std::string> devices;
    const auto add = [&](const std::string& port, bool always, bool held) {
        if (port.empty())
            return;
        const std::string device = DeviceOf(port);
        // The first name that reaches a device wins, which is why the held port is added first.
        if (std::find(devices.begin(), devices.end(), device) != devices.end())
            return;
        devices.push_back(device);
        candidates.push_back({port, always, held});
    };
    add(plan.heldPort, true, true);
    for (const std::string& port : plan.configured)
        add(port, true, false);
    for (const std::string& port : PresentPorts(plan.folders))
        add(port, true, false);
    for (const std::string& port : plan.listed)
        add(port, true, false);
    // Names that are not there cost no thread.
    for (const std::string& name : ScanNames(plan.prefixes))
        if (Exists(name))
            add(name, false, false);
    return candidates;
}

PortSurvey::PortSurvey(SurveyPlan plan, Events events) : plan_(std::move(plan)), events_(std::move(events)) {}

std::shared_ptr<PortSurvey> PortSurvey::Start(SurveyPlan plan, Events events) {
    // The survey is owned by a shared_ptr so that readers can take shared_from_this and keep it
    // alive after the caller lets go.
    std::shared_ptr<PortSurvey> survey(new PortSurvey(std::move(plan), std::move(events)));
    // This count is taken before the thread starts, so a stop that comes at once still waits for
    // list.
    ++survey->running_;
    std::thread([survey] { survey->list(); }).detach();
    return survey;
}

void PortSurvey::stop() {
    stopped_ = true;
    {
        // An event under way ends before this returns; none starts after it.
        const std::lock_guard lock(eventMutex_);
    }
    std::unique_lock lock(endMutex_);
    // stop returns after at most one second even if a reader is still inside ProbePort. Once
    // stopped_ is set, such a reader reports nothing.
    ended_.wait_for(lock, std::chrono::seconds(1), [this] { return running_.load() == 0; });
}

void PortSurvey::threadEnded() {
    const std::lock_guard lock(endMutex_);
    --running_;
    ended_.notify_all();
}

template <class F> void PortSurvey::tell(F&& call) {
    const std::lock_guard lock(eventMutex_);
    if (!stopped_.load())
        call();
}

void PortSurvey::list() {
    const std::vector<SurveyCandidate> candidates = SurveyCandidates(plan_);
    tell([&] {
        if (events_.listed)
            events_.listed(candidates.size());
    });
    // Counted before the first reader starts, so that the last one to end is the last.
    left_ = candidates.size() + 1;
    for (const SurveyCandidate& candidate : candidates) {
        // The held port is never opened here; it is reported without a thread.
        if (candidate.held) {
            PortReading reading;
            reading.port = candidate.port;
            reading.answer = PortAnswer::Connected;
            tell([&] {
                if (events_.read)
                    events_.read(reading);
            });
            finishOne();
            continue;
        }
        ++running_;
        // The captured self keeps the survey alive until this reader ends.
        std::thread([self = shared_from_this(), candidate] {
            self->readOne(candidate);
            self->threadEnded();
        }).detach();
    }
    finishOne();
    threadEnded();
}

void PortSurvey::readOne(const SurveyCandidate& candidate) {
    const PortReading reading =
        ProbePort(candidate.port, plan_.params, plan_.answerLimit, [this] { return stopped_.load(); });
    // An unanswered scanned name is reported as nullopt, so it still counts toward done.
    const bool shown = candidate.always || reading.handshake || reading.answer == PortAnswer::Busy;
    tell([&] {
        if (events_.read)
            events_.read(shown ? std::optional<PortReading>(reading) : std::nullopt);
    });
    finishOne();
}

void PortSurvey::finishOne() {
    // Only one caller brings left_ to zero, so done is told at most once.
    if (--left_ == 0)
        tell([&] {
            if (events_.done)
                events_.done();
        });
}

} // namespace vantor
