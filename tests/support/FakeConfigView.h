/*
 * RecordingConfigView turns each show call into fields of one snapshot and answers readWindow from
 * a public field the test fills in, while RecordingProgressSteps keeps the open options and the
 * percent of each update. Every accessor takes the same mutex as the writers and returns a copy,
 * so the test thread can poll while workers are still calling in. WaitForWorkers polls a worker
 * pool's running() count, calls a callback about once a millisecond, and calls it once more after
 * the loop, so the final state is always seen.
 */
#pragma once
// A recording configuration view and a progress view that keeps every update, for the
// transfer tests. Both are called from workers and read by the test thread.

#include "app/Views.h"
#include "config/ConfigView.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantor::test {

class RecordingConfigView : public ConfigView {
public:
    // What the window shows after the calls so far.
    struct Shown {
        // Each optional stays empty until its show call comes, so a test can tell a field that was
        // never shown from a shown zero.
        std::optional<uint32_t> deviceIp, netmask, ampIp;
        std::optional<DeviceInfoTexts> info;
        std::string portText;
        bool defaultPort = false;
        std::optional<LoadingModeDisplay> loading;
        std::string temperature;
        // Counts every show call of all five kinds, so a test can check that nothing beyond the
        // expected calls was shown.
        int calls = 0;
    };

    void showDeviceAddresses(uint32_t deviceIp, uint32_t netmask) override {
        std::lock_guard lock(mutex_);
        // The fields and the counter change under one lock, so a reader never sees the count ahead
        // of the values.
        shown_.deviceIp = deviceIp, shown_.netmask = netmask, ++shown_.calls;
    }
    void showDeviceInfo(const DeviceInfoTexts& info) override {
        std::lock_guard lock(mutex_);
        shown_.info = info, ++shown_.calls;
    }
    void showAmplifier(uint32_t ampIp, const std::string& portText, bool defaultPort) override {
        std::lock_guard lock(mutex_);
        shown_.ampIp = ampIp, shown_.portText = portText, shown_.defaultPort = defaultPort, ++shown_.calls;
    }
    void showLoadingMode(const LoadingModeDisplay& loading) override {
        std::lock_guard lock(mutex_);
        shown_.loading = loading, ++shown_.calls;
    }
    void showTemperature(const std::string& text) override {
        std::lock_guard lock(mutex_);
        shown_.temperature = text, ++shown_.calls;
    }
    WindowConfig readWindow() override {
        std::lock_guard lock(mutex_);
        // Lets a test tell how many times a transfer read the fields.
        ++windowReads_;
        // Returns a copy under the lock, but the test writes `window` without it.
        return window;
    }

    void markFieldsAsOnDevice(std::optional<WindowConfig> written) override {
        std::lock_guard lock(mutex_);
        // With no config given, the current readWindow answer counts as what the device holds:
        // markFieldsAsOnDevice(nullopt) makes fieldsAsOnDevice() equal to `window`.
        onDevice_ = written ? *written : window;
        ++marks_;
    }
    WindowConfig fieldsAsOnDevice() override {
        std::lock_guard lock(mutex_);
        return onDevice_;
    }
    int marks() {
        std::lock_guard lock(mutex_);
        return marks_;
    }

    Shown shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    int windowReads() {
        std::lock_guard lock(mutex_);
        return windowReads_;
    }

    // What readWindow answers; set before a transfer starts. As built, the default-port
    // box is checked over an empty port field.
    WindowConfig window{0, 0, 0, "", true, -1, false};

private:
    std::mutex mutex_;
    Shown shown_;
    int windowReads_ = 0;
    // Holds a default-constructed config until the first mark.
    WindowConfig onDevice_; // the fields at the last mark
    int marks_ = 0;
};

class RecordingProgressSteps : public ProgressView {
public:
    void open(const ProgressOptions& options) override {
        std::lock_guard lock(mutex_);
        // Each open is kept in order, so a transfer that opens the window twice leaves two
        // entries.
        opened_.push_back(options);
        open_ = true;
    }
    void update(int percent, bool buttonDisabled) override {
        std::lock_guard lock(mutex_);
        // Updates made before any open or after close are dropped, so percents_ holds only what an
        // open window would show.
        if (!open_)
            return;
        percents_.push_back(percent);
        // Starts true and turns false at the first update with the button enabled, then stays
        // false; with no updates at all it stays true.
        allDisabled_ = allDisabled_ && buttonDisabled;
    }
    void close() override {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    bool isOpen() override {
        std::lock_guard lock(mutex_);
        return open_;
    }

    std::vector<ProgressOptions> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    std::vector<int> percents() {
        std::lock_guard lock(mutex_);
        return percents_;
    }
    bool everyUpdateDisabledTheButton() {
        std::lock_guard lock(mutex_);
        return allDisabled_;
    }

private:
    std::mutex mutex_;
    std::vector<ProgressOptions> opened_;
    std::vector<int> percents_;
    bool open_ = false;
    bool allDisabled_ = true;
};

// Waits (up to `limit`) until no worker of `workers` runs, calling `each` meanwhile.
template <class Workers, class Each> bool WaitForWorkers(Workers& workers, std::chrono::milliseconds limit, Each each) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (workers.running() > 0 && std::chrono::steady_clock::now() < until) {
        each();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Called once more after the loop, so `each` sees the state after the last worker ended or the
    // limit passed.
    each();
    return workers.running() == 0;
}

} // namespace vantor::test
