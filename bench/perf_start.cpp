#include "perf_start.h"

namespace vantor::perf {

void StartOnce(bool silentExtra, StartTimes& times, MapWatch& maps) {
    Folder folder;
    sim::SimOptions device;
    device.linkPath = folder / "device";
    device.baud = 115200;
    auto server = StartSim(device);
    std::unique_ptr<sim::SimServer> silent;
    if (silentExtra) {
        sim::SimOptions quiet;
        quiet.linkPath = folder / "ttyQ0";
        quiet.silent = true;
        silent = StartSim(quiet);
    }
    WriteSettings(folder.path, device.linkPath, 115200);
    const auto tool = StartTool(folder, folder / "ttyQ");
    const auto exposed = tool->waitFor("exposed", "", 10'000);
    const auto ready = tool->waitFor("status", "Device in servicemode!", 10'000);
    if (exposed)
        times.exposed.push_back(*exposed);
    if (ready)
        times.ready.push_back(*ready);
    if (const auto mapped = silentExtra ? std::nullopt : maps.mappedMs(*tool, 10'000))
        times.mapped.push_back(*mapped);
    const std::string size = tool->detail("exposed");
    if (const auto x = size.find('x'); x != std::string::npos)
        g_windowSize = size.substr(0, x) + " " + size.substr(x + 1);
}

void PeerStartOnce(Reader reader, StartTimes& times, MapWatch& maps) {
    Folder folder;
    sim::SimOptions device;
    device.linkPath = folder / "device";
    auto server = StartSim(device);
    const auto peer = StartReader(reader, folder, device.linkPath, 0);
    if (const auto exposed = peer->waitFor("exposed", "", 10'000))
        times.exposed.push_back(*exposed);
    if (const auto mapped = maps.mappedMs(*peer, 10'000))
        times.mapped.push_back(*mapped);
}

} // namespace vantor::perf
