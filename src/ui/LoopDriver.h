#pragma once
// Drives the core's main loop from Qt's event loop: a pass runs when bytes wait on the
// port, when the keep-alive falls due, and when a worker asks for one. Idle, it sleeps.

#include "app/Context.h"
#include "app/MainLoop.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

namespace vantor {

class LoopDriver : public QObject {
    Q_OBJECT
public:
    explicit LoopDriver(Context ctx, QObject* parent = nullptr);
    ~LoopDriver() override;
    MainLoop& loop() { return loop_; }

    // Runs a pass now if none is running; otherwise schedules one.
    void pass();

private:
    // One turn of the event loop runs at most this many passes, for at most this long.
    static constexpr int kBurstPasses = 512;
    static constexpr qint64 kBurstBudgetMs = 4;

    void schedule(int delayMs);
    void watchPort();
    void unwatchPort();

    Context ctx_;
    MainLoop loop_;
    QTimer timer_;
    QSocketNotifier* notifier_ = nullptr;
    int watchedFd_ = -1;
    bool passAgain_ = false; // a pass was asked for while one was running
};

} // namespace vantor
