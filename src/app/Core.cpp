/*
 * Holds the program's shared state and connects the serial port, the settings and the windows.
 * Until real views are set, calls go to do-nothing views, so reports and sends made during
 * start-up are harmless. Commands are written as Latin-1 lines under portMutex_. Connecting and
 * disconnecting swap the port, update the connection state and refresh the controls. Service
 * shortcuts move the service level, and workers run on detached threads that are counted in
 * workers_.
 */
#include "app/Core.h"

#include "link/Protocol.h"
#include "link/SerialPort.h"

#include <thread>

namespace vantor {

namespace {

// Stand-ins until the windows exist: start-up reports and sends before the main window is open.
class NoMainView final : public MainView {
public:
    void setStatusText(const std::string&) override {}
    void addMonitorLine(const std::string&) override {}
    void setConfigButtonsEnabled(bool) override {}
    void showConnectionControls(const std::vector<std::string>&, int, bool) override {}
    void setScriptControlsActive(bool) override {}
    void uncheckScripting() override {}
    void showServiceLevel(int) override {}
    void appendStep(const std::string&) override {}
    int selectedScriptNumber() override { return -1; }
};

class NoProgressView final : public ProgressView {
public:
    void open(const std::string&, bool, const std::string&) override {}
    void update(int, bool) override {}
    void close() override {}
    bool isOpen() override { return false; }
};

NoMainView gNoMainView;
NoProgressView gNoProgressView;

} // namespace

// The log gets the serial through a lambda, so each use reads the current settings under their
// lock.
Core::Core(Dialogs& dialogs_, std::string folder)
    : log(dialogs_, state.serviceLevel, state.loggingSwitch, [this] { return settings().serial; },
          std::move(folder)),
      dialogs(dialogs_), view_(&gNoMainView), progress_(&gNoProgressView) {}

Core::~Core() = default;

// Returns a copy taken under the lock, so a thread never sees a half-written settings value.
ProgramSettings Core::settings() const {
    std::lock_guard lock(settingsMutex_);
    return settings_;
}

void Core::setSettings(const ProgramSettings& settings) {
    std::lock_guard lock(settingsMutex_);
    settings_ = settings;
}

void Core::setMainView(MainView* view) { view_ = view ? view : &gNoMainView; }
void Core::setProgressView(ProgressView* view) { progress_ = view ? view : &gNoProgressView; }

void Core::setWakeHook(std::function<void()> wake) {
    std::lock_guard lock(wakeMutex_);
    wake_ = std::move(wake);
}

// The hook runs while wakeMutex_ is held, so setWakeHook waits for a running call to finish before
// replacing it.
void Core::wake() {
    std::lock_guard lock(wakeMutex_);
    if (wake_)
        wake_();
}

void Core::SendCommand(const std::string& text) {
    if (!state.connected.load()) {
        ReportError("Sorry, you have no connection");
        return;
    }
    view().addMonitorLine(LocalTimeText() + ": [SEND]: " + text);
    LogInfo("OUTPUT#" + text);
    // The monitor and the log show the UTF-8 text, while the port gets the Latin-1 form ended with
    // CR LF.
    std::string line = Utf8ToLatin1(text) + "\r\n";
    bool written = false;
    {
        std::lock_guard lock(portMutex_);
        // written stays false when there is no port as well as when the write fails. Either way
        // the main loop is woken.
        if (port_)
            written = port_->writeAll(line);
    }
    // A lost port is noticed and reported by the main loop; wake it so it looks now.
    if (!written)
        wake();
}

void Core::ConnectDevice(const SerialParams& params) {
    if (state.connected.load())
        return;
    auto port = SerialPort::open(params.port, params);
    if (port) {
        {
            std::lock_guard lock(portMutex_);
            port_ = std::move(port);
        }
        // Counted up on every successful open, and only after the port is in place.
        ++linkGeneration_;
        state.connected = true;
        state.connectionState = kWaitingForDevice;
        view().setStatusText("Port [" + params.port + "] open. Wait of device...");
        UpdateLinkButtons();
        wake(); // the first keep-alive goes out on the next pass
    } else {
        ReportError("Can't open usb serial port");
    }
    RefreshConnectionControls();
}

void Core::Disconnect() {
    if (!state.connected.load())
        return;
    // The hook runs while the port is still open.
    if (beforeLinkClose)
        beforeLinkClose();
    {
        std::lock_guard lock(portMutex_);
        port_.reset();
    }
    state.connectionState = kNotConnected;
    UpdateLinkButtons();
    // connected is cleared last, after the state and the buttons have changed.
    state.connected = false;
    RefreshConnectionControls();
}

void Core::UpdateLinkButtons() {
    // Zero disables the configuration buttons, a positive state enables them, and a negative state
    // leaves them as they are.
    int64_t s = state.connectionState.load();
    if (s == 0)
        view().setConfigButtonsEnabled(false);
    else if (s > 0)
        view().setConfigButtonsEnabled(true);
}

void Core::RefreshConnectionControls() {
    int selected = -1;
    // selected stays -1 when currentPort is not among the detected ports.
    for (std::size_t i = 0; i < detectedPorts.size(); ++i) {
        if (detectedPorts[i] == currentPort) {
            selected = static_cast<int>(i);
            break;
        }
    }
    view().showConnectionControls(detectedPorts, selected, state.connectionState.load() >= 1);
}

void Core::UpdateScriptControls() {
    int64_t flag = state.scriptingActive.load();
    // Only the values 0 and 1 change the controls. Any other value leaves them as they are.
    if (flag == 0)
        view().setScriptControlsActive(false);
    else if (flag == 1)
        view().setScriptControlsActive(true);
}

void Core::UpdateServiceView() { view().showServiceLevel(state.serviceLevel.load()); }

// Shortcut 8 arms the keys, and nothing here disarms them. Shortcut 9 raises the level from 0 to 1
// only when armed, and lowers it from 1 to 0 even when not armed. Level 2 ignores 9, and armed 10
// sets level 2 from any level.
void Core::HandleServiceShortcut(int id) {
    switch (id) {
    case 8:
        state.serviceKeysArmed = true;
        break;
    case 9:
        LogInfo("User#Activated Extended View");
        if (state.serviceKeysArmed.load() && state.serviceLevel.load() < 1) {
            state.serviceLevel = 1;
            UpdateServiceView();
        } else if (state.serviceLevel.load() == 1) {
            state.serviceLevel = 0;
            UpdateServiceView();
        }
        break;
    case 10:
        if (state.serviceKeysArmed.load()) {
            state.serviceLevel = 2;
            UpdateServiceView();
        }
        break;
    default:
        break;
    }
}

void Core::RequestDeviceRestart() {
    // RESET is sent only on an explicit Yes, and SendCommand still refuses it without a
    // connection.
    if (dialogs.ask("You really do reset the Vantor Device?", Icon::Warning, false) == Answer::Yes)
        SendCommand("RESET");
}

void Core::RequestFirmwareUpdate() {
    if (!state.connected.load()) {
        ReportError("Sorry, you are not connected to device!");
        return;
    }
    if (dialogs.ask("You are sure?", Icon::Warning, false) != Answer::Yes)
        return;
    StartWorker([this] { ReportError("Not supported!"); });
}

// The count rises before the thread starts and falls after the work returns. The thread is
// detached and holds this, so Core must outlive any running worker.
void Core::StartWorker(std::function<void()> work) {
    ++workers_;
    std::thread([this, work = std::move(work)] {
        work();
        --workers_;
    }).detach();
}

} // namespace vantor
