/*
 * Connects the window's save and load actions to configuration files through the dialogs, state
 * and workers of a Context. Saving takes the window's values into the state record first and
 * writes them with the chip's serial. Loading asks before replacing the record, reads the file
 * leniently, and asks again when the file's serial differs. It then either shows device data on a
 * worker or shows the record at once with a status text.
 */
#include "config/ConfigFileCommands.h"

#include "app/DisplayRules.h"
#include "app/Session.h"
#include "config/ConfigFile.h"
#include "config/ConfigTransfer.h"
#include "config/DeviceDisplay.h"

namespace vantor {

namespace {

FileDialogOptions ConfigFileDialog(const char* titleSuffix, std::string proposedName) {
    return {.title = std::string(kProgramTitle) + titleSuffix,
            .proposedName = std::move(proposedName),
            .patterns = std::string(kConfigFilePatterns),
            .selected = kConfigFilePatternSelected};
}

// The record as loaded into the fields, at once: nothing is read from the device.
void ShowLoadedRecord(Context& ctx, ConfigView& view) {
    const DeviceDisplay display = DeviceDisplayFor(ctx.state.config(), ctx.state.chip());
    view.showDeviceAddresses(display.deviceIp, display.netmask);
    view.showDeviceInfo(display.info);
    view.showAmplifier(display.ampIp, display.ampPortText, display.defaultPort);
    view.showLoadingMode(display.loading);
    // A loading code that means scripting leaves scripting Awaited rather than confirmed; any
    // other code turns it off.
    ctx.state.scripting = display.loading.action == LoadingModeAction::Scripting ? Scripting::Awaited : Scripting::Off;
    UpdateScriptControls(ctx);
    view.showTemperature(display.temperatureText);
}

} // namespace

void SaveConfiguration(Context& ctx, ConfigView& view) {
    const std::string chosen = ctx.dialogs.saveFile(ConfigFileDialog(" | Save AMP config...", "year_loc_amp.vntdev"));
    if (chosen.empty())
        return;
    // Done before serializing, so the file holds what the window shows now rather than the last
    // read.
    TakeConfigFromWindow(ctx, view);
    // The extension is added before the content check, so the question concerns the file actually
    // written; an existing empty file is replaced without asking.
    const std::string path = ConfigFileName(chosen);
    if (ConfigFileHasContent(path) && ctx.dialogs.askYesNo("File exist! Overwritten?", Icon::None) != Answer::Yes)
        return;
    // Through a link to its target, never over a file the user may not write.
    if (const SaveResult saved = SaveFile(path, SerializeConfigFile(ctx.state.chip().serial, ctx.state.config()));
        !saved)
        ReportError(ctx, path + " can't save!\n" + SaveErrorText(saved));
}

void LoadConfiguration(Context& ctx, ConfigView& view) {
    if (ctx.dialogs.askYesNo("Really open a other configuration? You a are overwrite the current configuration! But "
                             "not the saved configuration on hardware.",
                             Icon::None) != Answer::Yes)
        return;
    const std::string path = ctx.dialogs.openFile(ConfigFileDialog(" | Load other config...", ""));
    if (path.empty())
        return;
    LoadConfigFromFile(ctx, view, path);
}

bool LoadConfigFromFile(Context& ctx, ConfigView& view, const std::string& path, const std::string& status) {
    const ConfigFileLoad load = LoadConfigFile(path);
    switch (load.status) {
    case ConfigFileLoad::Status::Ok:
        break;
    case ConfigFileLoad::Status::CannotOpen:
        ReportError(ctx, path + " can't open!");
        return false;
    case ConfigFileLoad::Status::TooLarge:
        ReportError(ctx, path + " can't open! A configuration file holds at most 1 MiB.");
        return false;
    }
    const std::string& serial = load.contents.serial;
    // A file without a serial, or with the connected chip's, loads without this question.
    if (!serial.empty() && serial != ctx.state.chip().serial &&
        ctx.dialogs.askYesNo("The saved config has a different hardware serial number. Really open the saved config?",
                             Icon::None) != Answer::Yes)
        return false;
    // applyTo sets only the five stored values; the record's temperature stays.
    ctx.state.updateConfig([&load](DeviceConfig& record) { load.contents.applyTo(record); });
    if (status.empty()) {
        // ctx is copied into the worker, but view is captured by reference, so the view must
        // outlive the worker.
        ctx.workers.start([ctx, &view]() mutable { ShowDeviceData(ctx, view, ShowAfter::FileLoad); });
        return true;
    }
    // When a status is given, no worker is started: the record is shown at once and the status
    // replaces the status text.
    ShowLoadedRecord(ctx, view);
    ctx.view().setStatusText(status);
    return true;
}

} // namespace vantor
