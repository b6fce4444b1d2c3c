#include "app/Reconnect.h"

#include "app/Session.h"
#include "link/NetworkPort.h"
#include "link/PortList.h"
#include "link/PortSearch.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace vantor {

namespace {
constexpr int64_t kLookEveryMs = 500;
// How long a lost network port's server has to accept a connection.
constexpr int64_t kProbeLimitMs = 3000;
// Looks in which a port that appeared is searched again while it does not open yet
// (the system may still be setting it up, or another program is testing it).
constexpr int kSearchesPerAppearance = 10;

bool Exists(const std::string& path) { return !path.empty() && ::access(path.c_str(), F_OK) == 0; }
} // namespace

void Reconnect::start(const SerialParams& params, const std::string& inUse, int64_t nowMs) {
    lost_ = params;
    inUse_ = inUse;
    probe_.reset();
    searchesLeft_ = 0;
    fresh_.clear();
    nextMs_ = nowMs + kLookEveryMs;
    // What is there while the device is going counts as there before: only a port
    // that comes after is a reason to search.
    seen_ = presentPorts();
}

void Reconnect::stop() {
    lost_.reset();
    probe_.reset();
}

int64_t Reconnect::dueInMs(int64_t nowMs) const { return std::max<int64_t>(0, nextMs_ - nowMs); }

void Reconnect::look(int64_t nowMs) {
    if (!lost_ || nowMs < nextMs_)
        return;
    nextMs_ = nowMs + kLookEveryMs;
    // Only a port that is there again is opened; an open that fails (not yet ready,
    // taken by another program) is tried again quietly.
    if (IsNetworkPortName(lost_->port)) {
        if (networkPortAnswers())
            open(*lost_);
        return;
    }
    if (Exists(lost_->port)) {
        open(*lost_);
        return;
    }
    searchWhenAPortAppears();
}

bool Reconnect::open(SerialParams params) {
    // A reconnect comes without the person asking: their tab stays in front.
    if (!OpenLink(ctx_, params, nullptr, MainTab::Leave))
        return false;
    LogInfo(ctx_, "OPEN#Reconnected to " + params.port);
    stop();
    return true;
}

std::vector<std::string> Reconnect::presentPorts() const {
    std::vector<std::string> ports = PresentPorts(SystemPortFolders());
    for (const std::string& name : ScanNames(ScanPrefixes()))
        if (Exists(name))
            ports.push_back(name);
    if (Exists(inUse_))
        ports.push_back(inUse_);
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

void Reconnect::searchWhenAPortAppears() {
    std::vector<std::string> present = presentPorts();
    bool appeared = false;
    for (const std::string& name : present)
        if (!std::binary_search(seen_.begin(), seen_.end(), name)) {
            appeared = true;
            fresh_.insert(std::upper_bound(fresh_.begin(), fresh_.end(), name), name);
        }
    seen_ = std::move(present);
    if (appeared)
        searchesLeft_ = kSearchesPerAppearance;
    if (searchesLeft_ == 0)
        return;
    --searchesLeft_;
    // The search Connect runs, with the port that was in use as the one to probe, so
    // a stable name outside the numbered ones is found too. It blocks the pass for as
    // long as the ports that open take to answer, as Connect does; it runs only when
    // a port has appeared, not while the device stays away.
    SerialParams params = *lost_;
    params.port = Exists(inUse_) ? inUse_ : std::string();
    const PortSearchResult search = FindDevicePort(params, ScanPrefixes());
    std::vector<std::string>& known = ctx_.settings.detectedPorts;
    for (const std::string& name : search.detected)
        if (std::find(known.begin(), known.end(), name) == known.end())
            known.push_back(name);
    LogInfo(ctx_, "PROCEDURE#Port search on reconnect: " + (search.anyOpened ? search.port : "no port opened"));
    // Only a port that came after the device went is the device coming back: the
    // machine's own serial ports, which open whether a device is there or not, are not.
    std::string found;
    for (const std::string& name : search.detected)
        if (std::binary_search(fresh_.begin(), fresh_.end(), name))
            found = name;
    if (!search.port.empty() && search.port == inUse_ && std::binary_search(fresh_.begin(), fresh_.end(), inUse_))
        found = inUse_; // the stable name the search keeps last
    if (found.empty())
        return;
    ctx_.settings.currentPort = found;
    params = *lost_;
    params.port = found;
    open(params);
}

bool Reconnect::networkPortAnswers() {
    if (probe_) {
        const Probe result = probe_->load();
        if (result == Probe::Running)
            return false;
        probe_.reset();
        if (result == Probe::Answered)
            return true;
    }
    // Asks again; the answer is taken on a later look.
    probe_ = std::make_shared<std::atomic<Probe>>(Probe::Running);
    std::thread([probe = probe_, port = lost_->port] {
        probe->store(NetworkPortAnswers(port, std::chrono::milliseconds(kProbeLimitMs)) ? Probe::Answered
                                                                                        : Probe::Silent);
    }).detach();
    return false;
}

} // namespace vantor
