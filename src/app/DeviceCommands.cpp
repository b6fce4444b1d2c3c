/*
 * Carries out three main-window commands on the shared Context. The service-key shortcuts move the
 * service level. A confirmed restart sends RESET, and a confirmed firmware update only has a
 * worker report that it is not supported.
 */
#include "app/DeviceCommands.h"

#include "app/DisplayRules.h"
#include "app/Session.h"

namespace vantor {

void HandleServiceShortcut(Context& ctx, CommandId id) {
    DeviceState& state = ctx.state;
    switch (id) {
    case CommandId::ArmServiceKeys:
        state.serviceKeysArmed = true;
        break;
    case CommandId::ExtendedView:
        LogInfo(ctx, "User#Activated Extended View");
        // F11 toggles. When armed and at Normal it goes to Extended, and at Extended it returns to
        // Normal whether armed or not. At Full it does nothing, though the log line is still
        // written.
        if (state.serviceKeysArmed.load() && state.serviceLevel.load() == ServiceLevel::Normal) {
            state.serviceLevel = ServiceLevel::Extended;
            UpdateServiceView(ctx);
        } else if (state.serviceLevel.load() == ServiceLevel::Extended) {
            state.serviceLevel = ServiceLevel::Normal;
            UpdateServiceView(ctx);
        }
        break;
    case CommandId::FullServiceView:
        // Shift+F10 reaches Full only after Ctrl+F9 has armed the keys, and nothing here ever
        // disarms them.
        if (state.serviceKeysArmed.load()) {
            state.serviceLevel = ServiceLevel::Full;
            UpdateServiceView(ctx);
        }
        break;
    default:
        break;
    }
}

void RequestDeviceRestart(Context& ctx) {
    if (ctx.dialogs.askYesNo("You really do reset the Vantor Device?", Icon::Warning) == Answer::Yes)
        SendCommand(ctx, "RESET");
}

void RequestFirmwareUpdate(Context& ctx) {
    if (!ctx.state.connected.load()) {
        ReportError(ctx, "Sorry, you are not connected to device!");
        return;
    }
    if (ctx.dialogs.askYesNo("You are sure?", Icon::Warning) != Answer::Yes)
        return;
    ctx.workers.start([ctx]() mutable { ReportError(ctx, "Not supported!"); });
}

} // namespace vantor
