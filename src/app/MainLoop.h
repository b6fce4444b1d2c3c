#pragma once
// One pass of the main loop: keep-alive, at most one received line, its dispatch, and
// the progress-close request. Plain C++: the Qt binding only decides when to call it.

#include "app/Context.h"
#include "app/Reconnect.h"
#include "app/ReplyDispatcher.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantor {

class MainLoop {
public:
    explicit MainLoop(Context& ctx);

    struct PassResult {
        bool lineWaiting = false;    // another whole line is already buffered: pass again at once
        int64_t keepAliveDueMs = -1; // ms until the next keep-alive is due, -1 when none is
        int64_t reconnectDueMs = -1; // ms until the lost port is looked for again, -1 when not
    };
    PassResult runPass();

    // A line keeps its first 64 KiB; the rest up to its line feed is dropped.
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;

    // True while a pass runs (a modal dialog inside it spins a nested event loop).
    bool inPass() const { return inPass_; }

private:
    // Milliseconds since the loop was made (the keep-alive clock).
    int64_t nowMs() const;
    // Forgets what was buffered of the previous connection.
    void resetLink();
    void keepAlive();
    bool readWaitingBytes(); // false when the port is gone
    // Cuts the next line out of buffer_ into line_; false when none is complete.
    bool takeLine();
    void handleLine();
    // A whole line waits in buffer_ past what was already taken.
    bool lineBuffered() const;

    Context& ctx_;
    ReplyDispatcher dispatcher_;
    std::chrono::steady_clock::time_point start_;
    uint64_t generation_ = 0; // the link the buffers belong to
    int64_t lastCheckMs_ = 0; // 0: no keep-alive sent on this link yet
    std::string buffer_;      // bytes read from the port
    std::size_t taken_ = 0;   // of buffer_, the bytes already cut into lines
    std::string partial_;     // the line being assembled
    // Reused from line to line, so a line costs no allocation of its own.
    std::string line_;            // the received line, as UTF-8
    std::string monitorLine_;     // time stamp and line, as the monitor shows it
    std::string logLine_;         // the log entry's text
    int64_t identityAskedMs_ = 0; // when the handshake asked who the device is; 0: not waiting
    bool inPass_ = false;         // a modal dialog inside a pass must not start another pass
    // The lost port comes back: connect again, when the settings connect by themselves.
    Reconnect reconnect_;
};

} // namespace vantor
