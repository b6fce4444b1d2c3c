// The main window's side of the "Device history" window.

#include "ui/MainWindow.h"

#include "app/DeviceHistory.h"
#include "app/Session.h"
#include "config/ConfigFileCommands.h"
#include "config/ConfigTransfer.h"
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
    setup.loadBackup = [this](const std::string& path, const std::string& when) { loadBackup(path, when); };
    setup.settingsPath = ctx_.settings.filePath;
    historyWindow_ = new HistoryWindow(std::move(setup), this);
    historyWindow_->setAttribute(Qt::WA_DeleteOnClose);
    LogInfo(ctx_, "OPEN#Window_History");
    historyWindow_->show();
}

void MainWindow::loadBackup(const std::string& path, const std::string& when) {
    const bool script = path.size() >= 7 && path.compare(path.size() - 7, 7, ".vntscr") == 0;
    // Values typed into the Main tab and not written would be lost: asked as
    // "Load other configuration" asks.
    if (!script && HoldsUnwrittenChanges(*this) &&
        ctx_.dialogs.askYesNo("Really open a other configuration? You a are overwrite the current configuration! But "
                              "not the saved configuration on hardware.",
                              Icon::None) != Answer::Yes)
        return;
    // Nothing goes to the device: the person writes it, through the write question.
    const std::string loaded = "Loaded the backup of " + when;
    const bool done = script ? LoadScriptFromFile(ctx_, *this, path) : LoadConfigFromFile(ctx_, *this, path, loaded);
    if (!done)
        return;
    tabs_->setCurrentWidget(script ? static_cast<QWidget*>(operatingPage_) : static_cast<QWidget*>(devicePage_));
    if (script)
        setStatusText(loaded + "; Write Script writes it");
    // In front of the history window, with the keyboard: the fields just loaded are
    // what the person works on next.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

} // namespace vantor
