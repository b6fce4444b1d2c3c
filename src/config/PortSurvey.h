#pragma once
// Every device the machine can reach, read in the background: the serial ports the
// search finds, the ports of a list file (the --ports format) and the port the main
// window holds, each read by ProbePort on a thread of its own. Plain C++; the owner
// hands what it is told to its own thread.

#include "config/PortProbe.h"
#include "link/PortList.h"
#include "link/SerialParams.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantor {

// The ports a ports file names: one a line, blanks around it dropped, "#" starting a
// comment, empty lines skipped, each port once. The reason when the file cannot be
// read (it is bounded to 64 KiB) or names no port.
std::variant<std::vector<std::string>, std::string> ReadPortsList(const std::string& path);
// The same for the text of such a file.
std::vector<std::string> PortsListEntries(const std::string& text);

struct SurveyPlan {
    SerialParams params;                 // the line settings; the port is each candidate's own
    std::vector<std::string> prefixes;   // the numbered names the search opens (ScanPrefixes())
    PortFolders folders;                 // the serial ports present (SystemPortFolders())
    std::vector<std::string> configured; // the settings' port and the one the next connect uses
    std::vector<std::string> listed;     // the ports file's entries
    std::string heldPort;                // the port the main window holds, not opened; "" for none
    std::chrono::milliseconds answerLimit{2000};
};

struct SurveyCandidate {
    std::string port;
    // Shown whatever it answers (a USB adapter present, a port named in the settings or
    // the file). A numbered name the search tries is shown only when a device answers or
    // another program holds it, so the machine's own ports with nothing behind them stay out.
    bool always = false;
    bool held = false; // the main window's port
};

// The ports to read, in order: the held port, the configured port, the ports present,
// the listed ports, then the numbered names that exist. One name per device: a link
// and the device it points to count once (the first name stays).
std::vector<SurveyCandidate> SurveyCandidates(const SurveyPlan& plan);

class PortSurvey : public std::enable_shared_from_this<PortSurvey> {
public:
    struct Events {
        // The number of ports being read, once they are listed.
        std::function<void(std::size_t total)> listed;
        // One port read; nullopt for a port left out of the list.
        std::function<void(const std::optional<PortReading>& reading)> read;
        // Every port has been read.
        std::function<void()> done;
    };

    // Starts listing and reading on threads of their own; the events come from those
    // threads, one at a time, until stop().
    static std::shared_ptr<PortSurvey> Start(SurveyPlan plan, Events events);

    // No event comes after this returns, and the threads have ended (they end at their
    // next wait: the ports they hold are let go within about 50 ms), so nothing of the
    // reading outlives its owner, a program that ends included; a reader stuck longer
    // than a second is left to end on its own. Any thread but the reading's.
    void stop();
    bool stopped() const { return stopped_.load(); }
    // Threads still reading (for tests and shutdown).
    int running() const { return running_.load(); }

    PortSurvey(const PortSurvey&) = delete;
    PortSurvey& operator=(const PortSurvey&) = delete;

private:
    PortSurvey(SurveyPlan plan, Events events);
    void list();
    void readOne(const SurveyCandidate& candidate);
    void finishOne();
    template <class F> void tell(F&& call);

    SurveyPlan plan_;
    Events events_;
    std::mutex eventMutex_; // one event at a time; stop() waits for the one under way
    std::atomic<bool> stopped_{false};
    std::atomic<int> running_{0};
    std::atomic<std::size_t> left_{0};
    std::mutex endMutex_; // with ended_: stop() waits for running_ to reach 0
    std::condition_variable ended_;
    void threadEnded();
};

} // namespace vantor
