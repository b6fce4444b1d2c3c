#pragma once
// The program-wide state and the routines almost every part calls: the error report
// and log, the send operation, connect and disconnect, and the display rules.

#include "app/DeviceState.h"
#include "app/Log.h"
#include "app/ProgramSettings.h"
#include "app/Views.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantor {

class SerialPort;

class Core {
public:
    // `folder` is where the log file goes (the working directory in the program).
    explicit Core(Dialogs& dialogs, std::string folder = ".");
    ~Core();

    DeviceState state;
    Log log;
    Dialogs& dialogs;

    // Main thread only: the ports the start-up search found (never cleared) and the
    // port that the next connect uses.
    std::vector<std::string> detectedPorts;
    std::string currentPort;

    ProgramSettings settings() const;
    void setSettings(const ProgramSettings& settings);

    // The window views; until set, calls go nowhere. Main thread only.
    void setMainView(MainView* view);
    void setProgressView(ProgressView* view);
    MainView& view() { return *view_.load(); }
    ProgressView& progress() { return *progress_.load(); }

    // Asks the main loop for a pass soon (any thread). The Qt binding installs it.
    void setWakeHook(std::function<void()> wake);
    void wake();

    void ReportError(const std::string& text) { log.ReportError(text); }
    void LogInfo(const std::string& text) { log.LogInfo(text); }

    // Shows, logs and writes `text` + CR LF to the link port as one write. Any thread.
    void SendCommand(const std::string& text);

    // Opens the link port (main thread). Does nothing when already connected.
    void ConnectDevice(const SerialParams& params);
    // Closes the link port and returns to not connected (main thread).
    void Disconnect();

    // The port while connected (main thread; the main loop reads it).
    SerialPort* linkPort() { return port_.get(); }
    // Counts the opens of the link port, so the main loop can tell a new link from the last.
    uint64_t linkGeneration() const { return linkGeneration_; }

    void UpdateLinkButtons();
    void RefreshConnectionControls();
    void UpdateScriptControls();
    void UpdateServiceView();

    // Main-window commands that need no window of their own (main thread).
    // Ctrl+F9 (id 8), F11 (id 9), Shift+F10 (id 10): arm and change the service level.
    void HandleServiceShortcut(int id);
    // "Device restart": asks, then sends "RESET".
    void RequestDeviceRestart();
    // "Device Firmware Update": asks, then a worker reports "Not supported!".
    void RequestFirmwareUpdate();

    // Starts `work` on a thread of its own that nobody joins. The Core must outlive
    // it, so the program never destroys its Core.
    void StartWorker(std::function<void()> work);
    int workersRunning() const { return workers_.load(); }

    // Called on the main thread just before the link port closes, so whoever watches
    // its descriptor lets go first.
    std::function<void()> beforeLinkClose;

    // Called by the reply dispatcher when the device answered the check and the
    // settings ask for an automatic configuration read.
    std::function<void()> automaticConfigRead;

private:
    mutable std::mutex settingsMutex_; // protects settings_ (the log header reads it from any thread)
    ProgramSettings settings_;

    // Workers reach the views too; the windows behind them close their own gates.
    std::atomic<MainView*> view_;
    std::atomic<ProgressView*> progress_;

    std::mutex portMutex_; // protects port_ against a close while a worker writes
    std::unique_ptr<SerialPort> port_;
    uint64_t linkGeneration_ = 0;

    std::atomic<int> workers_{0};

    std::mutex wakeMutex_; // protects wake_
    std::function<void()> wake_;
};

} // namespace vantor
