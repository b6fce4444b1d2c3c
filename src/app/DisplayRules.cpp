#include "app/DisplayRules.h"

#include <algorithm>

namespace vantor {

void UpdateLinkButtons(Context& ctx) {
    ctx.view().setConfigButtonsEnabled(IsLinkOpen(ctx.state.connectionState.load()));
}

void RefreshConnectionControls(Context& ctx, MainTab mainTab) {
    // The port in use is shown selected even when the start-up search did not find it
    // (a stable name, or a device plugged in later).
    std::vector<std::string> ports = ctx.settings.detectedPorts;
    const std::string& current = ctx.settings.currentPort;
    if (!current.empty() && std::find(ports.begin(), ports.end(), current) == ports.end())
        ports.push_back(current);
    const auto found = std::find(ports.begin(), ports.end(), current);
    const int selected = found == ports.end() ? -1 : static_cast<int>(found - ports.begin());
    const bool linkOpen = IsLinkOpen(ctx.state.connectionState.load());
    ctx.view().showConnectionControls(ports, selected, linkOpen);
    if (linkOpen && mainTab == MainTab::Bring)
        ctx.view().showMainTab();
}

void UpdateScriptControls(Context& ctx) {
    switch (ctx.state.scripting.load()) {
    case Scripting::Off:
        ctx.view().setScriptControlsActive(false);
        break;
    case Scripting::Awaited:
        ctx.view().setScriptControlsActive(true);
        break;
    case Scripting::Announced:
    case Scripting::Confirmed:
        break;
    }
}

void UpdateServiceView(Context& ctx) { ctx.view().showServiceLevel(ctx.state.serviceLevel.load()); }

} // namespace vantor
