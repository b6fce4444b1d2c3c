#pragma once
// The error report and the log file. Callable from any thread.

#include "app/DeviceState.h"
#include "link/SerialParams.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace vantor {

class Dialogs;

class Log {
public:
    // `serviceLevel` and `logging` are read at every entry; `header` gives the
    // serial settings in memory when the file is created.
    Log(Dialogs& dialogs, const std::atomic<ServiceLevel>& serviceLevel, const std::atomic<bool>& logging,
        std::function<SerialParams()> header, std::string folder = ".");
    ~Log();

    // Message box with an error icon; at service level 2 also an error entry.
    void ReportError(const std::string& text);
    // An info entry when logging is on or the service level is 2.
    void LogInfo(const std::string& text);
    // The same entry, but it may wait in memory until flush(), the next entry written
    // at once, or a few KB: a burst of received lines costs one write, not one each.
    void LogInfoDeferred(const std::string& text);
    // Writes the entries that wait.
    void flush();
    // LogInfo would write: a caller can skip building an entry nobody keeps.
    bool wantsInfo() const { return logging_.load() || serviceLevel_.load() == ServiceLevel::Full; }
    // Ends the log: later entries are dropped, never written to a new file.
    void close();
    // The file written so far, "" before the first entry.
    std::string path() const;

private:
    enum class Kind { Info, Error };
    void write(Kind kind, const std::string& text, bool deferred = false);
    void writeWaiting(); // mutex_ held

    Dialogs& dialogs_;
    const std::atomic<ServiceLevel>& serviceLevel_;
    const std::atomic<bool>& logging_;
    std::function<SerialParams()> header_;
    std::string folder_;
    mutable std::mutex mutex_; // protects file_, path_, closed_ and waiting_: creation and each whole entry
    std::FILE* file_ = nullptr;
    bool closed_ = false; // after close() nothing more is written
    std::string path_;
    std::string waiting_; // entries not written yet, in order; keeps its capacity
};

// "hh:mm:ss" in local time.
std::string LocalTimeText();

} // namespace vantor
