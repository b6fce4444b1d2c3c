// The main window's side of the "Device history" window.

#include "ui/MainWindow.h"

#include "app/DeviceHistory.h"
#include "app/Session.h"
#include "config/ConfigFileCommands.h"
#include "script/ScriptFileRequests.h"
#include "ui/DevicePage.h"
#include "ui/HistoryWindow.h"
#include "ui/OperatingPage.h"

#include <QTabWidget>

namespace vantor {

HistoryWindow* MainWindow::historyWindow() const { return historyWindow_; }

void MainWindow::openHistory() {
    LogInfo(ctx_, "User#Open Device history");
    if (historyWindow_) {
        historyWindow_->reload();
        historyWindow_->raise();
        historyWindow_->activateWindow();
        return;
    }
    HistoryWindowSetup setup;
    setup.devicesRoot = ctx_.settings.devicesRoot;
    setup.windowFolder = ctx_.settings.folder;
    // The device connected now, as its handshake named it.
    if (ctx_.state.connected.load())
        setup.shownSerial = ctx_.state.identity().value_or(std::string());
    setup.lastRead = [ctx = ctx_]() -> std::optional<DeviceConfig> {
        if (const std::optional<ConfigReading> read = ctx.state.lastRead())
            return read->config;
        return std::nullopt;
    };
    setup.lastSteps = [ctx = ctx_](int slot) { return ctx.state.knownSlot(slot); };
    setup.loadBackup = [this](const std::string& path) { loadBackup(path); };
    historyWindow_ = new HistoryWindow(std::move(setup), this);
    historyWindow_->setAttribute(Qt::WA_DeleteOnClose);
    LogInfo(ctx_, "OPEN#Window_History");
    historyWindow_->show();
}

void MainWindow::loadBackup(const std::string& path) {
    const bool script = path.size() >= 7 && path.compare(path.size() - 7, 7, ".vntscr") == 0;
    // Nothing goes to the device: the person writes it, through the write question.
    const bool loaded = script ? LoadScriptFromFile(ctx_, *this, path) : LoadConfigFromFile(ctx_, *this, path);
    if (!loaded)
        return;
    tabs_->setCurrentWidget(script ? static_cast<QWidget*>(operatingPage_) : static_cast<QWidget*>(devicePage_));
    // The configuration's fields say "Refresh...finsh!" once shown, as a loaded file does.
    if (script)
        setStatusText("Loaded " + path + "; Write Script writes it");
    raise();
    activateWindow();
}

} // namespace vantor
