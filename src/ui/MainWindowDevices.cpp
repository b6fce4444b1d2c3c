// The main window's side of the "Devices" window, and "Connect" with its port search
// off the window's thread.

#include "ui/MainWindow.h"

#include "app/PortsFileSetting.h"
#include "app/Session.h"
#include "config/ConfigTransfer.h"
#include "link/NetworkPort.h"
#include "link/PortList.h"
#include "ui/DevicesWindow.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace vantor {

namespace {

// How often the window looks whether the handshake on a port just opened was answered,
// and for how long.
constexpr int kHandshakeLookMs = 20;
constexpr auto kHandshakeLookLimit = std::chrono::seconds(30);

// Whether two names reach the same port (a link and the device it points to).
bool SamePort(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    if (a.empty() || b.empty() || IsNetworkPortName(a) || IsNetworkPortName(b))
        return false;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

} // namespace

DevicesWindow* MainWindow::devicesWindow() const { return devicesWindow_; }

void MainWindow::connectDevice() {
    if (ctx_.state.connected.load() || searching_)
        return;
    if (!ConnectNeedsSearch(ctx_)) {
        ConnectChosenPort(ctx_);
        return;
    }
    // The search opens every numbered port and waits for answers: a second or more that
    // the window must not stand still for.
    searching_ = true;
    const std::string before = statusLabel_->text().toStdString();
    setStatusText("Searching the ports...");
    const SerialParams params = ctx_.settings.get().serial;
    std::vector<std::string> prefixes = ScanPrefixes();
    // The worker keeps the gate's handle, not the window: the window may be gone when the
    // search ends, and then the handle does nothing.
    ctx_.workers.start([this, gate = gate_.handle(), params, prefixes = std::move(prefixes), before] {
        // The configured port is probed first, as at start-up; its answer is not used.
        PortSearchResult found = FindDevicePort(params, prefixes);
        gate.post([this, found = std::move(found), before] {
            searching_ = false;
            ConnectAfterSearch(ctx_, found);
            // Nothing opened: the search's words go, the box has said why.
            if (!ctx_.state.connected.load() && statusLabel_->text() == QStringLiteral("Searching the ports..."))
                setStatusText(before);
        });
    });
}

void MainWindow::openDevices() {
    LogInfo(ctx_, "User#Open Devices");
    if (devicesWindow_) {
        devicesWindow_->raise();
        devicesWindow_->activateWindow();
        return;
    }
    DevicesWindowSetup setup;
    setup.plan = [this] {
        SurveyPlan plan;
        plan.params = ctx_.settings.get().serial;
        plan.prefixes = ScanPrefixes();
        plan.folders = SystemPortFolders();
        plan.configured = {plan.params.port, ctx_.settings.currentPort};
        if (ctx_.state.connected.load())
            plan.heldPort = ctx_.link.portName();
        return plan;
    };
    setup.heldReading = [this](const std::string& port) -> std::optional<PortReading> {
        if (!ctx_.state.connected.load() || !SamePort(ctx_.link.portName(), port))
            return std::nullopt;
        PortReading reading;
        reading.port = port;
        reading.answer = PortAnswer::Connected;
        // What this window read on its link, in this connection only.
        if (const ChipInfo chip = ctx_.state.chip(); !chip.serial.empty())
            reading.chip = chip;
        if (const std::optional<ConfigReading> read = ctx_.state.lastRead();
            read && read->session == ctx_.state.linkSession.load())
            reading.config = read->config;
        return reading;
    };
    setup.openPort = [this](const std::string& port) { openPort(port); };
    setup.choosePortsFile = [this] {
        return ctx_.dialogs.openFile({.title = "Ports file",
                                      .proposedName = "",
                                      .patterns = "Port lists (*.txt)|*.txt|All files (*.*)|*.*",
                                      .selected = 0});
    };
    const std::string kept = ReadPortsFileSetting(ctx_.settings.filePath);
    setup.portsFile = kept.empty() ? portsFile_ : kept;
    setup.keepPortsFile = [this](const std::string& path) {
        portsFile_ = path;
        SavePortsFileSetting(ctx_.settings.filePath, path);
    };
    devicesWindow_ = new DevicesWindow(std::move(setup), this);
    devicesWindow_->setAttribute(Qt::WA_DeleteOnClose);
    LogInfo(ctx_, "OPEN#Window_Devices");
    devicesWindow_->show();
}

void MainWindow::openPort(const std::string& port) {
    LogInfo(ctx_, "User#Open " + port + " from Devices");
    if (ctx_.state.linkHeld.load()) {
        ReportError(ctx_, "Please wait: another transfer with the device is still running!");
        return;
    }
    if (ctx_.state.connected.load() && SamePort(ctx_.link.portName(), port)) {
        // Held already: read it again, as "Refresh data (F5)" does with its question.
        raise();
        activateWindow();
        ReadConfigFromDevice(ctx_, *this, false);
        return;
    }
    if (HoldsUnwrittenChanges(*this) &&
        ctx_.dialogs.askYesNoDefaultNo("The Main tab holds changes not written to the device. Connect to " + port +
                                           " and read it, replacing them?",
                                       Icon::Warning) != Answer::Yes)
        return;
    if (ctx_.state.connected.load())
        Disconnect(ctx_);
    std::vector<std::string>& known = ctx_.settings.detectedPorts;
    if (std::find(known.begin(), known.end(), port) == known.end())
        known.push_back(port);
    ctx_.settings.currentPort = port;
    SerialParams params = ctx_.settings.get().serial;
    params.port = port;
    ConnectDevice(ctx_, params);
    if (!ctx_.state.connected.load())
        return;
    raise();
    activateWindow();
    readAfterHandshake();
}

void MainWindow::readAfterHandshake() {
    const uint64_t session = ctx_.state.linkSession.load();
    const auto until = std::chrono::steady_clock::now() + kHandshakeLookLimit;
    auto* look = new QTimer(this);
    look->setInterval(kHandshakeLookMs);
    connect(look, &QTimer::timeout, this, [this, look, session, until] {
        const bool sameLink = ctx_.state.connected.load() && ctx_.state.linkSession.load() == session;
        if (!sameLink || std::chrono::steady_clock::now() > until) {
            look->deleteLater();
            return;
        }
        if (!IsDeviceReady(ctx_.state.connectionState.load()))
            return;
        look->deleteLater();
        // The handshake reads by itself when the settings ask for it, unless the Main tab
        // held changes (which the person has just agreed to replace).
        const bool handshakeReads =
            ctx_.settings.get().directrefresh == 1 && !(session > 1 && ctx_.hooks.configChangesUnwritten());
        if (!handshakeReads)
            StartAutomaticConfigRead(ctx_, *this);
    });
    look->start();
}

} // namespace vantor
