// The main window as the core sees it: the main view, the steps list and the device
// fields. Any thread may call in; the gate hands each call to the GUI thread.

#include "ui/MainWindow.h"

#include "ui/ConnectionPage.h"
#include "ui/DevicePage.h"
#include "ui/Gadgets.h"
#include "ui/MonitorFeed.h"
#include "ui/OperatingPage.h"
#include "ui/TimingTrace.h"

#include <QLabel>
#include <QListWidget>
#include <QTabWidget>

namespace vantor {

namespace {
// The index showMainTab passes to tabs_; as indices count from zero, it is the second tab.
constexpr int kMainTab = 1;
} // namespace

// ---- MainView ----

void MainWindow::setStatusText(const std::string& text) {
    // The text becomes a QString in the caller's thread and the lambda keeps its own copy, so the
    // caller's string may be gone before the GUI thread runs the post.
    gate_.post([this, text = QString::fromStdString(text)] {
        statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        SetNews(*statusLabel_, text);
        TimingTrace::note("status", text);
    });
}

// Unlike the calls around it, this one goes to the monitor feed directly, without the gate.
void MainWindow::addMonitorLine(const std::string& line) { monitorFeed_->add(line); }

void MainWindow::setConfigButtonsEnabled(bool enabled) {
    // Worked case: focus is on programButton, and disabling moves Qt's focus to some widget X; the
    // button goes into focusBeforeDisable_ and X into focusParked_. On enabling, focus returns to
    // the button if it still sits on X or nowhere; if the person moved it to Y meanwhile, it stays
    // on Y.
    gate_.post([this, enabled] {
        // A lost link takes the buttons away under the person's focus; once they are
        // back, so is the focus, unless the person has moved it meanwhile.
        QWidget* had = focusWidget();
        // Only the two buttons with these object names take part; focus on any other widget is
        // left where it is.
        const bool onButton = had && (had->objectName() == QLatin1String("programButton") ||
                                      had->objectName() == QLatin1String("reloadButton"));
        devicePage_->setConfigButtonsEnabled(enabled);
        // Only when disabling actually took the focus from the button; if it stayed, nothing is
        // recorded.
        if (!enabled && onButton && had != focusWidget()) {
            focusBeforeDisable_ = had;
            focusParked_ = focusWidget();
        } else if (enabled && focusBeforeDisable_) {
            // No focused widget at all also counts as untouched by the person.
            if (focusWidget() == focusParked_ || !focusWidget())
                focusBeforeDisable_->setFocus(Qt::OtherFocusReason);
            // Cleared after each enabling, whether or not focus went back, so a later enabling
            // cannot return focus to a button from a disabling long before.
            focusBeforeDisable_ = nullptr;
        }
    });
}

void MainWindow::showConnectionControls(const std::vector<std::string>& ports, int selected, bool linkOpen) {
    gate_.post([this, ports, selected, linkOpen] { connectionPage_->showControls(ports, selected, linkOpen); });
}

void MainWindow::showMainTab() {
    gate_.post([this] { tabs_->setCurrentIndex(kMainTab); });
}

void MainWindow::setScriptControlsActive(bool active) {
    gate_.post([this, active] { operatingPage_->setScriptControlsActive(active); });
}

void MainWindow::uncheckScripting() {
    gate_.post([this] { operatingPage_->setScriptingChecked(false); });
}

void MainWindow::showServiceLevel(ServiceLevel level) {
    gate_.post([this, level] { devicePage_->showServiceLevel(level); });
}

void MainWindow::appendStep(const std::string& step) {
    gate_.post([this, step = QString::fromStdString(step)] { operatingPage_->appendStep(step); });
}

int MainWindow::selectedScriptNumber() {
    // Unlike post, call gives back a value: the page's script number, with -1 handed to the gate
    // as the fallback result.
    return gate_.call<int>([this] { return operatingPage_->scriptNumber(); }, -1);
}

// ---- ScriptView ----

std::vector<std::string> MainWindow::rows() {
    // Same pattern, with an empty vector as the fallback result.
    return gate_.call<std::vector<std::string>>([this] { return operatingPage_->stepRows(); }, {});
}

void MainWindow::clear() {
    gate_.post([this] { operatingPage_->steps()->clear(); });
}

// Forwards to appendStep, so both names post the same work.
void MainWindow::append(const std::string& text) { appendStep(text); }

void MainWindow::setRow(int row, const std::string& text) {
    gate_.post([this, row, text = QString::fromStdString(text)] { operatingPage_->setStepRow(row, text); });
}

void MainWindow::removeRow(int row) {
    // takeItem removes the item from the list and hands it over, and delete frees it; for a row
    // out of range takeItem gives nullptr and the delete does nothing.
    gate_.post([this, row] { delete operatingPage_->steps()->takeItem(row); });
}

int MainWindow::selectedRow() {
    return gate_.call<int>(
        [this] {
            const QList<QListWidgetItem*> selected = operatingPage_->steps()->selectedItems();
            // The row of the first item in Qt's selection list, or -1 when nothing is selected,
            // the same value as the gate's fallback.
            return selected.isEmpty() ? -1 : operatingPage_->steps()->row(selected.front());
        },
        -1);
}

void MainWindow::selectRow(int row) {
    gate_.post([this, row] { operatingPage_->steps()->setCurrentRow(row); });
}

// ---- ConfigView ----

void MainWindow::showDeviceAddresses(uint32_t deviceIp, uint32_t netmask) {
    gate_.post([this, deviceIp, netmask] { devicePage_->setDeviceAddresses(deviceIp, netmask); });
}

void MainWindow::showDeviceInfo(const DeviceInfoTexts& info) {
    gate_.post([this, info] { devicePage_->setInfoTexts(info); });
}

void MainWindow::showAmplifier(uint32_t ampIp, const std::string& portText, bool defaultPort) {
    gate_.post([this, ampIp, portText = QString::fromStdString(portText), defaultPort] {
        devicePage_->setAmpIp(ampIp);
        devicePage_->setAmpPort(portText, defaultPort);
    });
}

void MainWindow::showLoadingMode(const LoadingModeDisplay& loading) {
    gate_.post([this, loading] {
        // Worked cases: Scripting moves the position, disables the loading-mode choice and checks
        // scripting; Leave keeps the position, enables the choice and unchecks scripting; any
        // other action moves the position and otherwise acts as Leave.
        const bool scripting = loading.action == LoadingModeAction::Scripting;
        if (loading.action != LoadingModeAction::Leave)
            operatingPage_->selectLoadingPosition(loading.position);
        operatingPage_->setLoadingModeEnabled(!scripting);
        operatingPage_->setScriptingChecked(scripting);
    });
}

void MainWindow::showTemperature(const std::string& text) {
    gate_.post([this, text = QString::fromStdString(text)] { devicePage_->setTemperatureText(text); });
}

// Reads the widgets directly, without the gate; in this file it is only called from inside lambdas
// the gate runs.
WindowConfig MainWindow::configFields() const {
    WindowConfig window;
    window.deviceIp = devicePage_->deviceIp();
    window.netmask = devicePage_->netmask();
    window.ampIp = devicePage_->ampIp();
    window.ampPortText = devicePage_->ampPortText().toStdString();
    window.defaultPortChecked = devicePage_->defaultPortChecked();
    window.loadingCode = operatingPage_->loadingModeCode();
    window.scriptingChecked = operatingPage_->scriptingChecked();
    return window;
}

WindowConfig MainWindow::readWindow() {
    return gate_.call<WindowConfig>([this] { return configFields(); }, WindowConfig{});
}

void MainWindow::markFieldsAsOnDevice(std::optional<WindowConfig> written) {
    // A written configuration is stored as given; without one, the fields are read as they stand
    // when the GUI thread runs this post, not when the call was made.
    gate_.post([this, written = std::move(written)] { fieldsOnDevice_ = written ? *written : configFields(); });
}

// Returns a copy of what markFieldsAsOnDevice stored last, read directly rather than through the
// gate.
WindowConfig MainWindow::fieldsAsOnDevice() { return fieldsOnDevice_; }

} // namespace vantor
