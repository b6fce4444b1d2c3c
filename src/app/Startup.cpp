#include "app/Startup.h"

#include "app/Core.h"
#include "app/SettingsFile.h"
#include "link/PortSearch.h"

namespace vantor {

namespace {

std::string Arg(const std::vector<std::string>& args, std::size_t i) { return i < args.size() ? args[i] : ""; }

// Reads the settings start-up needs; every missing key takes its default.
ProgramSettings ReadSettings(const SettingsFile& file) {
    ProgramSettings s;
    s.firststart = file.readInt("firststart", s.firststart);
    s.serial.baud = static_cast<int32_t>(file.readInt("serialbaud", s.serial.baud));
    s.serial.parity = file.readInt("serialparity", s.serial.parity);
    s.serial.dataBits = static_cast<int8_t>(file.readInt("serialdatabits", s.serial.dataBits));
    s.serial.stopBits = static_cast<float>(file.readFloat("serialstopbits", s.serial.stopBits));
    s.serial.handshake = file.readInt("serialhandshake", s.serial.handshake);
    s.directconnect = static_cast<uint8_t>(file.readInt("directconnect", s.directconnect));
    s.directrefresh = static_cast<uint8_t>(file.readInt("directrefresh", s.directrefresh));
    s.serial.port = file.readString("serialport", "");
    if (s.firststart == 0)
        s.likefwupd = static_cast<uint8_t>(file.readInt("likefwupd", s.likefwupd));
    return s;
}

bool WriteFreshSettings(const ProgramSettings& s, const std::string& path) {
    SettingsFile file;
    file.writeInt("firststart", 0);
    file.writeString("serialport", s.serial.port);
    file.writeInt("serialbaud", s.serial.baud);
    file.writeInt("serialparity", s.serial.parity);
    file.writeInt("serialdatabits", s.serial.dataBits);
    file.writeFloat("serialstopbits", s.serial.stopBits);
    file.writeInt("serialhandshake", s.serial.handshake);
    file.writeInt("directconnect", 1);
    file.writeInt("directrefresh", 0);
    file.writeInt("likefwupd", s.likefwupd);
    return file.save(path);
}

} // namespace

int RunProgram(Core& core, StartupUi& ui, const std::vector<std::string>& args, const std::string& folder) {
    DeviceState& state = core.state;
    const RgbaImage logo = LoadPngImage(folder + "/prog_logo3.png");

    const std::string first = Arg(args, 0);
    if (first == "-saveinfos")
        state.loggingSwitch = 1;
    else if (first == "-service")
        state.serviceLevel = 1;
    else if (first == "-dfydfrp8032")
        state.serviceLevel = 2;
    else if (first == "-help")
        core.ReportError("Bad start parameters!\\nPlease contact the service.");

    const std::string second = Arg(args, 1);
    if (second == "-log")
        state.loggingSwitch = 1;
    const std::string settingsPath = folder + "/" + kSettingsFileName;
    SettingsFile file;
    if (second != "-noconfig")
        file.load(settingsPath);

    ProgramSettings settings = ReadSettings(file);
    PortSearchResult search = FindDevicePort(settings.serial, ScanPrefixes());
    core.detectedPorts.insert(core.detectedPorts.end(), search.detected.begin(), search.detected.end());
    if (!search.anyOpened)
        core.dialogs.message("Can't found a serial port! Get USB cable in?", Icon::None);
    settings.serial.port = search.port;
    core.currentPort = search.port;
    core.setSettings(settings);

    if (settings.firststart == 1) {
        core.LogInfo("Erster Start, versuche Settings zu schreiben...");
        if (WriteFreshSettings(settings, settingsPath))
            core.LogInfo("Setting-Datei angelegt!");
        else
            core.ReportError("Can't create config file");
    }

    if (state.serviceLevel.load() > 0)
        core.LogInfo(">>> WARNING: Program open with servicemode " + std::to_string(state.serviceLevel.load()) +
                     "! <<<");

    if (settings.firststart == 1) {
        core.LogInfo("Öffne Erststart Fenster...");
        int answer = ui.runFirstStart(logo);
        if (answer < 0)
            core.ReportError("Window_Firstart ERROR!");
        else if (answer == 2)
            settings.firststart = 0;
        core.setSettings(settings);
    }
    if (settings.firststart != 0) {
        core.log.close();
        return 0;
    }

    core.LogInfo("Öffne Hauptfenster...");
    MainView* view = ui.openMainWindow();
    if (!view) {
        core.ReportError("Window_0 not Open!");
        core.log.close();
        return 1;
    }
    core.setMainView(view);
    ui.bindShortcuts();

    state.connectionState = kNotConnected;
    core.UpdateLinkButtons();
    if (settings.directconnect == 1) {
        SerialParams params = settings.serial;
        params.port = core.currentPort;
        core.ConnectDevice(params);
    }
    core.RefreshConnectionControls();
    core.UpdateLinkButtons();
    core.UpdateScriptControls();

    ui.runMainLoop();

    core.Disconnect();
    ui.closeMainWindow(); // late calls of workers meet the window's closed gate
    core.log.close();
    return 0;
}

} // namespace vantor
