#pragma once
// The main window `Window_0`: menus, status bar, the three tabs and their gadgets,
// and the commands that need no window of their own.

#include "app/Views.h"
#include "ui/AboutWindow.h"
#include "ui/GuiGate.h"
#include "ui/MonitorView.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QShortcut;
class QTabWidget;

namespace vantor {

class Core;
class Ipv4Edit;
class ProgressWindow;
class QtProgressView;

// Event ids shared by the menu items and the keyboard shortcuts.
enum CommandId : int {
    kCmdSaveConfig = 0,
    kCmdLoadConfig = 1,
    kCmdSettings = 2,
    kCmdExit = 3,
    kCmdRefresh = 4,
    kCmdRestart = 5,
    kCmdFirmwareUpdate = 6,
    kCmdAbout = 7,
    kCmdArmService = 8,
    kCmdExtendedView = 9,
    kCmdFullServiceView = 10,
};

class MainWindow : public QMainWindow, public MainView {
    Q_OBJECT
public:
    // Builds the window for the core's settings and service level; not yet shown.
    explicit MainWindow(Core& core, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Binds the window-wide keyboard shortcuts (F5, Ctrl+F9, F11, Shift+F10, F8).
    void bindShortcuts();
    const std::vector<QShortcut*>& shortcuts() const { return shortcuts_; }

    // Runs the menu or shortcut command `id`.
    void runCommand(int id);

    // GUI thread, before the window goes: every later view call is a no-op.
    void shutdown();

    ProgressWindow& progressWindow() { return *progressWindow_; }
    ProgressView& progressView();
    AboutWindow* aboutWindow() const { return about_; }

    // Shows what addMonitorLine collected so far at once (otherwise a frame after a
    // line arrives, later while lines stream in fast).
    void flushMonitor();
    // GUI thread. The longest wait between two monitor batches on a fast stream (the
    // bench compares).
    static constexpr int kMonitorMaxBatchGapMs = 1000;
    void setMonitorMaxBatchGap(int ms);
    MonitorView& monitor() { return *monitor_; }

    // MainView: callable from any thread.
    void setStatusText(const std::string& text) override;
    void addMonitorLine(const std::string& line) override;
    void setConfigButtonsEnabled(bool enabled) override;
    void showConnectionControls(const std::vector<std::string>& ports, int selected, bool linkOpen) override;
    void setScriptControlsActive(bool active) override;
    void uncheckScripting() override;
    void showServiceLevel(int level) override;
    void appendStep(const std::string& step) override;
    int selectedScriptNumber() override;

signals:
    // The window was closed (close box, Alt+F4 or "Exit"): the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildConnectionTab(QWidget* page);
    void buildMainTab(QWidget* page);
    void buildOperatingTab(QWidget* page);
    void applyServiceLevel(int level);
    void openAbout();
    void connectDevice();
    void defaultPortToggled(bool checked);

    Core& core_;
    GuiGate gate_;

    QLabel* statusLabel_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::vector<QShortcut*> shortcuts_;

    // Connection
    QComboBox* portList_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    QPushButton* disconnectButton_ = nullptr;

    // Main
    Ipv4Edit* deviceIp_ = nullptr;
    Ipv4Edit* netmask_ = nullptr;
    Ipv4Edit* ampIp_ = nullptr;
    QCheckBox* defaultPortBox_ = nullptr;
    QLabel* ampPortLabel_ = nullptr;
    QLineEdit* ampPortField_ = nullptr;
    QPushButton* reloadButton_ = nullptr;
    QPushButton* programButton_ = nullptr;
    QLabel* temperatureLabel_ = nullptr;
    QLabel* internalNameLabel_ = nullptr;
    QLabel* chipLabel_ = nullptr;
    QLabel* clockLabel_ = nullptr;
    MonitorView* monitor_ = nullptr;

    // Operating
    QComboBox* loadingModeList_ = nullptr;
    QCheckBox* scriptingBox_ = nullptr;
    QListWidget* stepsList_ = nullptr;
    QComboBox* scriptNumberList_ = nullptr;
    std::vector<QWidget*> scriptControls_;

    ProgressWindow* progressWindow_ = nullptr;
    std::unique_ptr<QtProgressView> progressView_;
    QPointer<AboutWindow> about_;

    std::mutex monitorMutex_; // protects pendingLines_, flushQueued_ and monitorClosed_
    LineBatch pendingLines_;
    LineBatch flushBatch_; // GUI thread only
    bool flushQueued_ = false;
    bool monitorClosed_ = false;
    QTimer flushTimer_;
    // GUI thread only: when the last batch was shown, and how long the next one waits.
    QElapsedTimer lastFlush_;
    qint64 nextBatchGapMs_ = 0;
    int maxBatchGapMs_ = kMonitorMaxBatchGapMs;
};

} // namespace vantor
