#pragma once
// SimDevice on a pseudo-terminal, served by one thread: reads command lines from the
// master side, answers with "\r\n"-ended lines paced at the baud rate, and can put a
// stable path (a symlink) in front of the slave side for the tool to open.
//
// Paced output reaches the pty the way a USB serial adapter hands it to the host: the
// bytes that crossed the wire collect in the adapter and go out together at a 1 ms USB
// frame, once a packet is full, the line has fallen quiet, or the adapter's latency
// timer runs out. SimOptions::byteByByte writes them as they cross instead.

#include "SimDevice.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantor::sim {

// One query whose answer comes late.
struct LateReply {
    std::string keyword; // the query's keyword in either letter case ("TEMP", "/ss/chip")
    int ms = 0;          // on top of slowMs
};

struct SimOptions {
    std::string linkPath; // symlink to the slave; "" for none
    int baud = 9600;      // output pacing, 10 bits per byte; 0 sends unpaced
    Model model = Model::RK9;
    DeviceFaults device;
    int slowMs = 0;                     // delay before each answer
    std::vector<LateReply> lateReplies; // answers delayed further; the others overtake them
    bool silent = false;                // commands are taken in, nothing is answered
    std::size_t longLine = 0;           // the first "/ss/check" answer is preceded by this many
                                        // bytes without a line end, burying it in one long line
    long hangupAfter = 0;               // after this many received lines (empty ones count) and
                                        // their answers, hang up: close the pty and stop; 0 never
    long stream = 0;                    // after the first handshake answer, send this many lines
                                        // "TEMP: <k>C" for k = 1..stream as fast as the baud allows
    bool byteByByte = false;            // paced output written a byte (or two milliseconds' worth)
                                        // at a time, instead of in USB packets
    int streamAfterMs = 0;              // start the stream this long after start(), without a
                                        // handshake (for a reader that sends nothing); 0 never
    // What the chip block reports in place of the model's own (chip set, CPU clock,
    // firmware, hardware, internal name, serial number); "" keeps the default.
    std::array<std::string, 6> chip;
    std::string statePath; // the device's memory (SimMemory): loaded at start when the
                           // file is there, written at start when not, and replaced
                           // after every command that changes it; "" keeps none
    long replugAfter = 0;  // after this many received lines and their answers, hang
                           // up as hangupAfter does, then come back once on the same
                           // link, holding what it held; 0 never
    int replugMs = 0;      // how long the device stays away before it comes back
};

class SimServer {
public:
    explicit SimServer(SimOptions options);
    ~SimServer(); // stops
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Opens the pty, links the path and starts serving; false with a reason on failure.
    bool start(std::string* error = nullptr);
    // Stops serving, closes the pty and removes the link. Safe to call twice.
    void stop();

    const std::string& slavePath() const { return slavePath_; }
    const std::string& linkPath() const { return options_.linkPath; }
    // The path a client opens: the link when there is one, else the slave.
    const std::string& portPath() const { return options_.linkPath.empty() ? slavePath_ : options_.linkPath; }

    // True once the hang-up fault has fired (the pty is closed, the link removed).
    bool hungUp() const { return hungUp_.load(); }
    // Times the device has been unplugged by the replug fault, and whether it is away now.
    int unplugs() const { return unplugs_.load(); }
    bool away() const { return away_.load(); }
    // Lines received so far (empty ones included).
    long lineCount() const { return lineCount_.load(); }
    // Lines sent so far: line ends written to the pty.
    long sentLines() const { return sentLines_.load(); }
    // Stops (or resumes) answering from now on, like the silent option.
    void setSilent(bool silent) { silent_.store(silent); }
    // The most recent received lines, oldest first (at most the last 4096).
    std::vector<std::string> received() const;
    // A copy of the device, or a change made to it, taken between two commands.
    SimDevice device() const;
    void editDevice(const std::function<void(SimDevice&)>& edit);

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
        bool startsStream = false;
    };

    enum class Served { Stopped, HungUp };

    bool openPty(std::string* error);
    void run();
    Served serve();
    void takeLine(const std::string& line, std::chrono::steady_clock::time_point now);
    void hangUp(bool forGood);
    void closeAll();
    void remember(); // saves the memory when the last command changed it; under mutex_
    // During a hang-up: whether the client has taken in what was sent (its input queue
    // stayed empty for a moment) or the wait for it has run out.
    bool drained(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point& drainUntil,
                 std::chrono::steady_clock::time_point& emptySince) const;
    static void closeFd(int& fd);

    SimOptions options_;
    std::string slavePath_;
    int master_ = -1;
    int slave_ = -1; // held open so the master never sees a hang-up between clients
    int wake_ = -1;  // eventfd that ends the serving thread
    bool linked_ = false;
    std::thread thread_;
    std::atomic<bool> hungUp_{false};
    std::atomic<long> lineCount_{0};
    std::atomic<long> sentLines_{0};
    std::atomic<bool> silent_{false};
    std::atomic<int> unplugs_{0};
    std::atomic<bool> away_{false};

    mutable std::mutex mutex_; // guards device_, received_ and remembered_
    SimDevice device_;
    std::deque<std::string> received_;
    std::string remembered_; // the memory as last saved to statePath

    // Owned by the serving thread alone.
    std::string partial_;
    std::deque<Pending> pending_;
    bool longLineSent_ = false;
    bool streamStarted_ = false;
    bool hangupDue_ = false;
    bool replugDue_ = false;
};

} // namespace vantor::sim
