#pragma once
// Worker threads: started by the main thread, never joined, counted so that shutdown
// knows whether one may still reach a window.

#include <atomic>
#include <functional>
#include <mutex>

namespace vantor {

class Workers {
public:
    // Runs `work` on a thread of its own that nobody joins. Whatever `work` reaches must
    // outlive it, so the program never destroys the parts of its context.
    void start(std::function<void()> work);
    int running() const { return running_.load(); }

private:
    std::atomic<int> running_{0};
};

// Asks the main loop for a pass soon, from any thread. The Qt binding installs the call.
class LoopWake {
public:
    void set(std::function<void()> wake);
    void operator()();

private:
    std::mutex mutex_; // protects wake_; set(nullptr) waits for a caller inside it
    std::function<void()> wake_;
};

} // namespace vantor
