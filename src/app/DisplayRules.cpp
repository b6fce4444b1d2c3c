#include "app/DisplayRules.h"

#include <algorithm>

namespace vantor {

void UpdateLinkButtons(Context& ctx) {
    ctx.view().setConfigButtonsEnabled(IsLinkOpen(ctx.state.connectionState.load()));
}

void RefreshConnectionControls(Context& ctx) {
    const auto& ports = ctx.settings.detectedPorts;
    const auto found = std::find(ports.begin(), ports.end(), ctx.settings.currentPort);
    const int selected = found == ports.end() ? -1 : static_cast<int>(found - ports.begin());
    ctx.view().showConnectionControls(ports, selected, IsLinkOpen(ctx.state.connectionState.load()));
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
