#pragma once
// Hands calls from any thread to the GUI thread, and refuses them once closed.
//
// Workers outlive the windows (nobody joins them), so every window that a worker may
// reach sits behind a gate: the owner closes it on the GUI thread before the window
// goes, and from then on every call is a no-op. A worker waiting for an answer is
// released by the close as well, so the GUI thread never waits on a worker.

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace vantor {

class GuiGate {
public:
    // `context` lives on the GUI thread and must outlive the open gate.
    explicit GuiGate(QObject* context);
    ~GuiGate();
    GuiGate(const GuiGate&) = delete;
    GuiGate& operator=(const GuiGate&) = delete;

    bool onGuiThread() const;
    bool isOpen() const;

    // Runs `work` on the GUI thread: at once when called there, else queued.
    // Nothing happens once the gate is closed.
    void post(std::function<void()> work);

    // Runs `work` on the GUI thread and returns its result; `fallback` when the gate
    // is (or gets) closed before the answer is there.
    template <class R> R call(std::function<R()> work, R fallback) {
        if (onGuiThread())
            return isOpen() ? work() : fallback;
        auto box = std::make_shared<Box<R>>();
        const bool answered = runAndWait(box, [box, work = std::move(work)] { box->value = work(); });
        return answered ? box->value : fallback;
    }

    // GUI thread. Refuses every later call and releases the waiting callers.
    void close();

private:
    struct Shared;

public:
    // The gate's way in, for a worker to keep: a copy outlives the gate (and the window
    // that holds it) and does nothing once the gate is closed or gone.
    class Handle {
    public:
        // Queues `work` for the GUI thread, unless the gate is closed by then.
        void post(std::function<void()> work) const;

    private:
        friend class GuiGate;
        QObject* context_ = nullptr;
        std::shared_ptr<Shared> shared_;
    };
    Handle handle() const;

private:
    struct Waiter {
        bool done = false; // guarded by Shared::mutex
    };
    template <class R> struct Box : Waiter { R value{}; };
    struct Shared {
        std::mutex mutex; // protects open and every Waiter::done
        std::condition_variable answered;
        bool open = true;
    };

    bool runAndWait(std::shared_ptr<Waiter> waiter, std::function<void()> work);

    QObject* context_;
    // Shared with the queued calls, so a call still queued or a worker still waking up
    // never reaches a destroyed gate.
    std::shared_ptr<Shared> shared_;
};

} // namespace vantor
