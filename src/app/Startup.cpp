#include "app/Startup.h"

#include "app/DeviceHistory.h"
#include "app/DisplayRules.h"
#include "app/Session.h"
#include "app/SettingsFile.h"
#include "app/WindowHistory.h"
#include "link/PortSearch.h"
#include "link/SerialPort.h"

#include <cerrno>
#include <cstdio>

namespace vantor {

namespace {

std::string Arg(const std::vector<std::string>& args, std::size_t i) { return i < args.size() ? args[i] : ""; }

// Reads the settings start-up needs; every missing key takes its default. The
// firmware-update switch counts only once the first start is done.
ProgramSettings ReadSettings(const SettingsFile& file) {
    ProgramSettings s;
    for (SettingKey key : AllSettingKeys())
        if (key != SettingKey::LikeFwUpd)
            ReadSetting(file, key, s);
    if (s.firststart == 0)
        ReadSetting(file, SettingKey::LikeFwUpd, s);
    return s;
}

bool WriteFreshSettings(ProgramSettings s, const std::string& path) {
    s.firststart = 0;
    s.directconnect = 1;
    s.directrefresh = 0;
    SettingsFile file;
    for (SettingKey key : AllSettingKeys())
        WriteSetting(file, key, s);
    return static_cast<bool>(file.save(path));
}

} // namespace

int RunProgram(Context& ctx, StartupUi& ui, const std::vector<std::string>& args, const std::string& folder) {
    DeviceState& state = ctx.state;

    const std::string first = Arg(args, 0);
    if (first == "-saveinfos")
        state.logging = true;
    else if (first == "-service")
        state.serviceLevel = ServiceLevel::Extended;
    else if (first == "-dfydfrp8032")
        state.serviceLevel = ServiceLevel::Full;
    else if (first == "-help")
        ReportError(ctx, "Bad start parameters!\\nPlease contact the service.");

    const std::string second = Arg(args, 1);
    if (second == "-log")
        state.logging = true;
    const std::string settingsPath = folder + "/" + kSettingsFileName;
    ctx.settings.filePath = settingsPath;
    ctx.settings.folder = folder;
    ctx.settings.devicesRoot = DefaultDevicesRoot();
    SettingsFile file;
    const bool tooLarge = second != "-noconfig" && file.loadStatus(settingsPath) == FileRead::Status::TooLarge;

    ProgramSettings settings = ReadSettings(file);
    if (tooLarge) {
        // Not a file this program wrote: neither read in part nor written over. The
        // run goes on with the defaults, without the first-start window, whose save
        // would replace the file.
        ReportError(ctx, "Can't read setting data: " + settingsPath +
                             " is larger than 1 MiB, too large for a settings file.\nThe file is left as it is; "
                             "this run uses the default settings.");
        settings.firststart = 0;
    }
    PortSearchResult search = FindDevicePort(settings.serial, ScanPrefixes());
    ctx.settings.detectedPorts.insert(ctx.settings.detectedPorts.end(), search.detected.begin(), search.detected.end());
    // A port another program holds is there: say so rather than blame the cable alone.
    const std::string busy = search.busy.empty() ? std::string() : search.busy.back();
    if (!search.anyOpened)
        ctx.dialogs.message("Can't found a serial port! Get USB cable in?" +
                                (busy.empty() ? std::string() : "\n" + busy + ": " + OpenFailureText(EBUSY)),
                            Icon::None);
    // The configured name stays in the settings in memory (an unplugged stable name
    // must survive the next save); the search's port is the one the next connect uses.
    const std::string configured = settings.serial.port;
    settings.serial.port = search.port;
    ctx.settings.currentPort = search.port;
    ctx.settings.set(settings);

    if (settings.firststart == 1) {
        LogInfo(ctx, "Erster Start, versuche Settings zu schreiben...");
        if (WriteFreshSettings(settings, settingsPath))
            LogInfo(ctx, "Setting-Datei angelegt!");
        else
            ReportError(ctx, "Can't create config file");
    } else if (!configured.empty()) {
        settings.serial.port = configured;
        ctx.settings.set(settings);
    }

    if (const ServiceLevel level = state.serviceLevel.load(); level != ServiceLevel::Normal)
        LogInfo(ctx, ">>> WARNING: Program open with servicemode " + std::to_string(static_cast<int>(level)) + "! <<<");

    if (settings.firststart == 1) {
        LogInfo(ctx, "Öffne Erststart Fenster...");
        const FirstStartAnswer answer = ui.runFirstStart(folder + "/prog_logo3.png");
        if (answer == FirstStartAnswer::CannotOpen)
            ReportError(ctx, "Window_Firstart ERROR!");
        else if (answer == FirstStartAnswer::Start)
            settings.firststart = 0;
        ctx.settings.set(settings);
    }
    if (settings.firststart != 0) {
        // Only 0 and 1 mean anything; a hand-edited value ends the program as well, but
        // one started from a terminal should not be left guessing why.
        if (settings.firststart != 1)
            std::fprintf(stderr, "vantor-config: %s holds firststart = %lld (0 or 1 expected); not starting.\n",
                         settingsPath.c_str(), static_cast<long long>(settings.firststart));
        ctx.log.close();
        return 0;
    }

    LogInfo(ctx, "Öffne Hauptfenster...");
    MainView* view = ui.openMainWindow();
    if (!view) {
        ReportError(ctx, "Window_0 not Open!");
        ctx.log.close();
        return 1;
    }
    ctx.views.setMain(view);
    ui.bindShortcuts();

    state.connectionState = ConnectionState::NotConnected;
    UpdateLinkButtons(ctx);
    if (settings.directconnect == 1) {
        SerialParams params = settings.serial;
        params.port = ctx.settings.currentPort.empty() ? busy : ctx.settings.currentPort;
        ConnectDevice(ctx, params);
    }
    RefreshConnectionControls(ctx);
    UpdateLinkButtons(ctx);
    UpdateScriptControls(ctx);

    ui.runMainLoop();

    Disconnect(ctx);
    FileUnsettledWrite(ctx, "the device was not connected again before the program ended");
    ui.closeMainWindow(); // late calls of workers meet the window's closed gate
    ctx.log.close();
    return 0;
}

} // namespace vantor
