/*
 * Each call starts one reader in a fresh folder against a new simulator and appends its figures in
 * milliseconds after exec to a StartTimes. StartOnce may route the tool through ser2net or add a
 * silent port to its scan. It also keeps the tool's window size in g_windowSize for later bare
 * window runs.
 */
#include "perf_start.h"

#include "Ser2net.h"
#include "TempDir.h"

namespace vantor::perf {

bool Ser2netInstalled() { return !test::Ser2netPath().empty(); }

void StartOnce(bool silentExtra, StartTimes& times, MapWatch& maps, Through through) {
    Folder folder;
    sim::SimOptions device;
    device.linkPath = folder / "device";
    device.baud = 115200;
    auto server = StartSim(device);
    std::unique_ptr<sim::SimServer> silent;
    if (silentExtra) {
        sim::SimOptions quiet;
        // The name matches the scan prefix folder/"ttyQ" passed to StartTool, so this silent port
        // joins the scan.
        quiet.linkPath = folder / "ttyQ0";
        quiet.silent = true;
        silent = StartSim(quiet);
    }
    // ser2net opens the pty when the tool connects, and sets its line speed on RFC 2217.
    test::TempDir served;
    test::Ser2net ser2net;
    std::string port = device.linkPath;
    if (through != Through::Pty) {
        std::vector<test::Ser2net::Share> shares{{server->slavePath(), through == Through::Rfc2217}};
        if (!ser2net.start(served, shares)) {
            std::fprintf(stderr, "perf_table: ser2net did not start\n");
            return;
        }
        port = (through == Through::Rfc2217 ? "rfc2217" : "tcp") + std::string("://127.0.0.1:") +
               std::to_string(shares.front().port);
    }
    WriteSettings(folder.path, port, 115200);
    const auto tool = StartTool(folder, folder / "ttyQ");
    const auto exposed = tool->waitFor("exposed", "", 10'000);
    const auto ready = tool->waitFor("status", "Device in servicemode!", 10'000);
    if (exposed)
        times.exposed.push_back(*exposed);
    if (ready)
        times.ready.push_back(*ready);
    // Only the plain pty start feeds the mapped figure, which main reuses as the tool's.
    if (const auto mapped = silentExtra || through != Through::Pty ? std::nullopt : maps.mappedMs(*tool, 10'000))
        times.mapped.push_back(*mapped);
    const std::string size = tool->detail("exposed");
    // "910x620" becomes "910 620", the form StartPeer splits.
    if (const auto x = size.find('x'); x != std::string::npos)
        g_windowSize = size.substr(0, x) + " " + size.substr(x + 1);
}

void PeerStartOnce(Reader reader, StartTimes& times, MapWatch& maps) {
    Folder folder;
    sim::SimOptions device;
    device.linkPath = folder / "device";
    auto server = StartSim(device);
    // With 0 lines the bare window never writes its "lines" note.
    const auto peer = StartReader(reader, folder, device.linkPath, 0);
    if (const auto exposed = peer->waitFor("exposed", "", 10'000))
        times.exposed.push_back(*exposed);
    if (const auto mapped = maps.mappedMs(*peer, 10'000))
        times.mapped.push_back(*mapped);
}

} // namespace vantor::perf
