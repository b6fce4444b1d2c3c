#include "app/Session.h"

#include "app/DisplayRules.h"
#include "link/NetworkPort.h"
#include "link/PortSearch.h"
#include "link/Protocol.h"

#include <algorithm>
#include <unistd.h>

namespace vantor {

void SendCommand(Context& ctx, const std::string& text) {
    if (!ctx.state.connected.load()) {
        ReportError(ctx, "Sorry, you have no connection");
        return;
    }
    ctx.view().addMonitorLine(LocalTimeText() + ": [SEND]: " + text);
    LogInfo(ctx, "OUTPUT#" + text);
    // A lost port is noticed and reported by the main loop; wake it so it looks now.
    if (!ctx.link.write(Utf8ToLatin1(text) + "\r\n"))
        ctx.wake();
}

bool OpenLink(Context& ctx, const SerialParams& params, std::string* why, MainTab mainTab) {
    if (!ctx.link.open(params, why))
        return false;
    // A read's answers and what it found belong to the connection they came in.
    ++ctx.state.linkSession;
    ctx.state.readReplies = 0;
    // Who the device is gets read in the handshake; what was read of the last one
    // must not name this one.
    ctx.state.setChip({});
    ctx.state.connected = true;
    ctx.state.connectionState = ConnectionState::WaitingForDevice;
    ctx.view().setStatusText("Port [" + params.port + "] open. Wait of device...");
    UpdateLinkButtons(ctx);
    RefreshConnectionControls(ctx, mainTab);
    ctx.wake(); // the first keep-alive goes out on the next pass
    return true;
}

void ConnectDevice(Context& ctx, const SerialParams& params) {
    if (ctx.state.connected.load())
        return;
    std::string why;
    if (OpenLink(ctx, params, &why))
        return;
    // The reason (in use, permission, no such device) on a line of its own.
    if (params.port.empty())
        why = "No serial port was found. Is the USB cable in?";
    ReportError(ctx, why.empty() ? "Can't open usb serial port" : "Can't open usb serial port\n" + why);
    RefreshConnectionControls(ctx);
}

namespace {

// The port is not there (unplugged, renamed by the system); a network port is always
// worth a try.
bool PortAbsent(const std::string& port) {
    return port.empty() || (!IsNetworkPortName(port) && ::access(port.c_str(), F_OK) != 0);
}

} // namespace

bool ConnectNeedsSearch(Context& ctx) {
    return PortAbsent(ctx.settings.currentPort) || ctx.settings.detectedPorts.empty();
}

void ConnectAfterSearch(Context& ctx, const PortSearchResult& search) {
    if (ctx.state.connected.load())
        return;
    SerialParams params = ctx.settings.get().serial;
    std::vector<std::string>& known = ctx.settings.detectedPorts;
    for (const std::string& name : search.detected)
        if (std::find(known.begin(), known.end(), name) == known.end())
            known.push_back(name);
    if (search.anyOpened)
        ctx.settings.currentPort = search.port;
    LogInfo(ctx, "PROCEDURE#Port search on connect: " + (search.anyOpened ? search.port : "no port opened"));
    RefreshConnectionControls(ctx);
    // A port held by another program is not a missing cable: the connect is tried
    // on it, and its failure says who has it.
    if (!search.anyOpened && !search.busy.empty()) {
        params.port = search.busy.back();
        ConnectDevice(ctx, params);
        return;
    }
    params.port = ctx.settings.currentPort;
    ConnectDevice(ctx, params);
}

void ConnectChosenPort(Context& ctx) {
    if (ctx.state.connected.load())
        return;
    if (ConnectNeedsSearch(ctx)) {
        // The configured port is probed first, as at start-up; its answer is not used.
        ConnectAfterSearch(ctx, FindDevicePort(ctx.settings.get().serial, ScanPrefixes()));
        return;
    }
    SerialParams params = ctx.settings.get().serial;
    params.port = ctx.settings.currentPort;
    ConnectDevice(ctx, params);
}

std::shared_ptr<LinkHold> HoldLinkForTransfer(Context& ctx) {
    std::shared_ptr<LinkHold> hold = LinkHold::Take(ctx.state);
    if (!hold)
        ReportError(ctx, "Please wait: another transfer with the device is still running!");
    return hold;
}

void OpenTransferProgress(Context& ctx, const ProgressOptions& options) {
    ctx.state.progressClose = ProgressClose::None;
    ctx.progress().open(options);
}

void Disconnect(Context& ctx, const std::string& status) {
    if (!ctx.state.connected.load())
        return;
    // The status first: a transfer's worker ends once it sees the link closed and then
    // has the last word about its own end ("...failed!").
    ctx.view().setStatusText(status);
    ctx.link.close();
    ctx.state.connectionState = ConnectionState::NotConnected;
    UpdateLinkButtons(ctx);
    ctx.state.connected = false;
    RefreshConnectionControls(ctx);
}

} // namespace vantor
