#pragma once
// The main window `Window_0`: menus, status bar and the three tab pages, and the Qt
// binding of the main view that the core talks to.

#include "app/Context.h"
#include "app/DeviceCommands.h"
#include "config/ConfigView.h"
#include "script/ScriptView.h"
#include "ui/AboutWindow.h"
#include "ui/GuiGate.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QShortcut;
class QTabWidget;

namespace vantor {

class ConnectionPage;
class DevicePage;
class DevicesWindow;
class HistoryWindow;
class MonitorFeed;
class MonitorView;
class OperatingPage;
class ProgressWindow;
class QtProgressView;
class SettingsWindow;
class StepEditorWindow;

class MainWindow : public QMainWindow, public MainView, public ScriptView, public ConfigView {
    Q_OBJECT
public:
    // Builds the window for the context's settings and service level; not yet shown.
    explicit MainWindow(Context ctx, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Binds the window-wide keyboard shortcuts (F5, Ctrl+F9, F11, Shift+F10, F8, F6, F7).
    void bindShortcuts();
    const std::vector<QShortcut*>& shortcuts() const { return shortcuts_; }

    // Runs the menu or shortcut command `id`.
    void runCommand(CommandId id);

    // GUI thread, before the window goes: every later view call is a no-op.
    void shutdown();

    ConnectionPage& connectionPage() { return *connectionPage_; }
    DevicePage& devicePage() { return *devicePage_; }
    OperatingPage& operatingPage() { return *operatingPage_; }
    ProgressWindow& progressWindow() { return *progressWindow_; }
    ProgressView& progressView();
    AboutWindow* aboutWindow() const { return about_; }
    SettingsWindow* settingsWindow() const;
    HistoryWindow* historyWindow() const;
    DevicesWindow* devicesWindow() const;
    // Connects to `port` (a device the Devices window lists) and reads it, asking first
    // when the Main tab holds changes not written; the port held now is let go.
    void openPort(const std::string& port);
    MonitorView& monitor();
    MonitorFeed& monitorFeed() { return *monitorFeed_; }
    // Shows the monitor lines collected so far at once.
    void flushMonitor();

    // MainView: callable from any thread.
    void setStatusText(const std::string& text) override;
    void addMonitorLine(const std::string& line) override;
    void setConfigButtonsEnabled(bool enabled) override;
    void showConnectionControls(const std::vector<std::string>& ports, int selected, bool linkOpen) override;
    void showMainTab() override;
    void setScriptControlsActive(bool active) override;
    void uncheckScripting() override;
    void showServiceLevel(ServiceLevel level) override;
    void appendStep(const std::string& step) override;
    int selectedScriptNumber() override;

    // ScriptView, the steps list: meant for the GUI thread; a call from elsewhere is
    // handed to it.
    std::vector<std::string> rows() override;
    void clear() override;
    void append(const std::string& text) override;
    void setRow(int row, const std::string& text) override;
    void removeRow(int row) override;
    int selectedRow() override;
    void selectRow(int row) override;

    // The open step editor, if any.
    StepEditorWindow* stepEditor() const;

    // ConfigView: the show calls and the mark from any thread, readWindow and
    // fieldsAsOnDevice on the GUI thread.
    void showDeviceAddresses(uint32_t deviceIp, uint32_t netmask) override;
    void showDeviceInfo(const DeviceInfoTexts& info) override;
    void showAmplifier(uint32_t ampIp, const std::string& portText, bool defaultPort) override;
    void showLoadingMode(const LoadingModeDisplay& loading) override;
    void showTemperature(const std::string& text) override;
    WindowConfig readWindow() override;
    void markFieldsAsOnDevice(std::optional<WindowConfig> written) override;
    WindowConfig fieldsAsOnDevice() override;

signals:
    // The window was closed (close box, Alt+F4 or "Exit"): the program ends.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    void openAbout();
    void openSettings();
    // "Device history": opens the window, or brings the open one to the front and reads
    // the history again.
    void openHistory();
    // Puts a backup the history window offers (kept at `when`) into the Main tab or
    // the steps list, asking first where values typed and not written would be lost.
    void loadBackup(const std::string& path, const std::string& when);
    // "Connect": a port search it needs runs off this thread, the window stays usable.
    void connectDevice();
    // "Devices...": opens the window, or brings the open one to the front.
    void openDevices();
    // Reads the device once the handshake on the port just opened is answered, unless
    // the handshake's own read does.
    void readAfterHandshake();
    // The script controls of the "Operating" tab and the progress window's "Abort".
    void wireScriptCommands();
    void openStepEditor();
    void scriptingToggled(bool checked);
    // Gives the focus to the first gadget of the page in front when the focused one is
    // gone (hidden, disabled or on a page in the back).
    void keepFocus();
    // The configuration fields as they stand. GUI thread.
    WindowConfig configFields() const;

    Context ctx_;
    GuiGate gate_;

    QLabel* statusLabel_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::vector<QShortcut*> shortcuts_;
    // Alt and a letter: the title action of the menu it opens.
    std::vector<std::pair<QKeyCombination, QAction*>> menuKeys_;
    ConnectionPage* connectionPage_ = nullptr;
    DevicePage* devicePage_ = nullptr;
    OperatingPage* operatingPage_ = nullptr;
    MonitorFeed* monitorFeed_ = nullptr;

    ProgressWindow* progressWindow_ = nullptr;
    std::unique_ptr<QtProgressView> progressView_;
    QPointer<AboutWindow> about_;
    QPointer<SettingsWindow> settingsWindow_;
    QPointer<HistoryWindow> historyWindow_;
    QPointer<DevicesWindow> devicesWindow_;
    bool searching_ = false; // a port search for "Connect" runs (GUI thread)
    std::string portsFile_;  // the Devices window's ports file, when no settings file keeps it
    QPointer<StepEditorWindow> stepEditor_;
    WindowConfig fieldsOnDevice_; // the fields at the last mark (GUI thread)
    // The configuration button that had the focus when the buttons were disabled, and
    // where the focus went then.
    QPointer<QWidget> focusBeforeDisable_;
    QPointer<QWidget> focusParked_;
};

} // namespace vantor
