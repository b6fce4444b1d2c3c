#include "config/ConfigTransfer.h"

#include "app/DisplayRules.h"
#include "app/Session.h"
#include "config/ConfigFields.h"

#include <array>
#include <thread>

namespace vantor {

namespace {

using namespace std::chrono_literals;

void Pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

// Progress of a window this transfer opened; a silent transfer leaves any other
// transfer's window alone.
class Progress {
public:
    Progress(Context& ctx, bool reports) : ctx_(ctx), reports_(reports) {}
    void operator()(int percent) {
        if (reports_)
            ctx_.progress().update(percent, true);
    }
    // The last step: full bar, a moment to see it, then the main loop closes the window.
    // The hold goes after the close request, so a transfer started next opens the
    // window after the request and drops it (OpenTransferProgress).
    void finish(LinkHold* hold) {
        if (reports_) {
            ctx_.progress().update(100, true);
            Pause(250ms);
            ctx_.state.progressClose = ProgressClose::Requested;
            ctx_.wake();
        }
        if (hold)
            hold->release();
    }

private:
    Context& ctx_;
    bool reports_;
};

// The read's queries in sending order (ConfigReadCommands) with the progress each one
// reports (0: none) and the pause after it.
struct ReadStep {
    int progress;
    std::chrono::milliseconds pause;
};
constexpr std::array<ReadStep, 9> kReadSteps{{
    {0, 60ms},   // the empty line
    {5, 60ms},   // IP
    {10, 60ms},  // NET
    {15, 60ms},  // AMPIP
    {20, 60ms},  // AMPPORT
    {25, 60ms},  // AMPLOADING
    {30, 60ms},  // TEMP
    {35, 100ms}, // LOADTOPRESET
    {40, 0ms},   // /ss/chip
}};

// The write's commands before the loading mode (ConfigWriteCommands) and their progress.
constexpr std::array<int, 5> kWriteProgress{0, 30, 40, 50, 60};

// Waits until the read's answers are in, the link is gone, or the deadline passes.
void AwaitReadAnswers(Context& ctx, std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline && ctx.state.connected.load()) {
        if (ctx.state.allReadRepliesSeen() && ctx.state.connectionState.load() != ConnectionState::ReceivingChip)
            return;
        Pause(10ms);
    }
}

} // namespace

void ReadConfigFromDevice(Context& ctx, ConfigView& view, bool silent) {
    if (!ctx.state.connected.load()) {
        ReportError(ctx, "Sorry, you are not connected to device!");
        return;
    }
    // The automatic read gives way quietly: whatever holds the link was asked for.
    std::shared_ptr<LinkHold> hold = silent ? LinkHold::Take(ctx.state) : HoldLinkForTransfer(ctx);
    if (!hold)
        return;
    if (!silent) {
        if (ctx.dialogs.askYesNo("Really read config from device? This overwrite the current configure!",
                                 Icon::Information) != Answer::Yes)
            return;
        OpenTransferProgress(ctx, {.message = "Read from device...", .buttonEnabled = false});
    }
    ctx.workers.start([ctx, &view, silent, hold]() mutable { ReadConfigWorker(ctx, view, silent, hold); });
}

void ReadConfigWorker(Context ctx, ConfigView& view, bool silent, std::shared_ptr<LinkHold> hold) {
    ctx.state.clearConfigAndPresets();
    ctx.state.readReplies = 0;
    Progress progress(ctx, !silent);
    progress(2);
    const std::vector<std::string> commands = ConfigReadCommands();
    for (std::size_t i = 0; i < commands.size() && i < kReadSteps.size(); ++i) {
        SendCommand(ctx, commands[i]);
        if (kReadSteps[i].progress > 0)
            progress(kReadSteps[i].progress);
        Pause(kReadSteps[i].pause);
    }
    const ShowAfter after = silent ? ShowAfter::SilentRead : ShowAfter::Read;
    ctx.workers.start([ctx, &view, after, hold]() mutable { ShowDeviceData(ctx, view, after, hold); });
}

void ShowDeviceData(Context ctx, ConfigView& view, ShowAfter after, std::shared_ptr<LinkHold> hold) {
    const auto start = std::chrono::steady_clock::now();
    Progress progress(ctx, after == ShowAfter::Read);
    if (after != ShowAfter::FileLoad) {
        Pause(300ms);
        AwaitReadAnswers(ctx, start + kReadAnswerDeadline);
        // A chip block without its end line would keep every later reply from the
        // keyword table; the read that asked for it is over.
        ConnectionState chip = ConnectionState::ReceivingChip;
        ctx.state.connectionState.compare_exchange_strong(chip, ConnectionState::DeviceReady);
    }
    const DeviceDisplay display = DeviceDisplayFor(ctx.state.config(), ctx.state.chip());

    view.showDeviceAddresses(display.deviceIp, display.netmask);
    progress(50);
    view.showDeviceInfo(display.info);
    progress(65);
    view.showAmplifier(display.ampIp, display.ampPortText, display.defaultPort);
    progress(85);
    view.showLoadingMode(display.loading);
    ctx.state.scripting = display.loading.action == LoadingModeAction::Scripting ? Scripting::Awaited : Scripting::Off;
    UpdateScriptControls(ctx);
    view.showTemperature(display.temperatureText);
    ctx.view().setStatusText("Refresh...finsh!");
    progress.finish(hold.get());
}

void StartAutomaticConfigRead(Context& ctx, ConfigView& view) {
    // Off the main thread: the dispatcher must not sleep.
    ctx.workers.start([ctx, &view]() mutable {
        Pause(50ms);
        // The link may have gone in the meantime; a silent read then does nothing.
        if (!ctx.state.connected.load())
            return;
        if (std::shared_ptr<LinkHold> hold = LinkHold::Take(ctx.state))
            ReadConfigWorker(ctx, view, true, std::move(hold));
    });
}

void WriteConfigToDevice(Context& ctx, ConfigView& view) {
    if (!ctx.state.connected.load()) {
        ReportError(ctx, "Sorry, you are not connected to device!");
        return;
    }
    std::shared_ptr<LinkHold> hold = HoldLinkForTransfer(ctx);
    if (!hold)
        return;
    if (ctx.dialogs.askYesNo("Really programmed config to device? This can not be reversed. All data on the device "
                             "will be overwritten!",
                             Icon::Warning) != Answer::Yes)
        return;
    OpenTransferProgress(ctx, {.message = "Save to device...", .buttonEnabled = false});
    TakeConfigFromWindow(ctx, view);
    ctx.workers.start([ctx, hold]() mutable { WriteConfigWorker(ctx, hold); });
}

void TakeConfigFromWindow(Context& ctx, ConfigView& view) {
    Pause(1ms);
    const WindowConfig window = view.readWindow();
    ctx.state.updateConfig([&window](DeviceConfig& record) { record = ConfigFromWindow(window, record); });
}

void WriteConfigWorker(Context ctx, std::shared_ptr<LinkHold> hold) {
    const DeviceConfig config = ctx.state.config();
    Progress progress(ctx, true);
    progress(20);
    // The loading command is made below, when it is sent: the scripting answer may
    // still arrive while the addresses go out.
    const std::vector<std::string> commands = ConfigWriteCommands(config, false);
    for (std::size_t i = 0; i < kWriteProgress.size(); ++i) {
        SendCommand(ctx, commands[i]);
        if (kWriteProgress[i] > 0)
            progress(kWriteProgress[i]);
        Pause(100ms);
    }
    SendCommand(ctx, LoadingCommand(config.loadingMode, ctx.state.scripting.load() == Scripting::Confirmed));
    progress(75);
    ctx.view().setStatusText("Save Config to Device...finsh!");
    progress.finish(hold.get());
}

} // namespace vantor
