#include "ui/LoopDriver.h"

#include "link/SerialPort.h"

#include <QElapsedTimer>

namespace vantor {

LoopDriver::LoopDriver(Context ctx, QObject* parent) : QObject(parent), ctx_(ctx), loop_(ctx_) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &LoopDriver::pass);
    // Workers ask for a pass from their own threads; it runs queued on ours.
    ctx_.wake.set([this] { QMetaObject::invokeMethod(this, &LoopDriver::pass, Qt::QueuedConnection); });
    ctx_.link.setBeforeClose([this] { unwatchPort(); });
    schedule(0);
}

LoopDriver::~LoopDriver() {
    ctx_.wake.set(nullptr); // waits for a worker that is inside wake() right now
    ctx_.link.setBeforeClose(nullptr);
    unwatchPort();
}

void LoopDriver::pass() {
    if (loop_.inPass()) {
        // A modal dialog of the running pass is spinning a nested event loop. The
        // port's notifier would fire on every turn of it; hold it until the pass ends.
        if (notifier_)
            notifier_->setEnabled(false);
        passAgain_ = true;
        return;
    }
    passAgain_ = false;
    // Lines already waiting are handled back to back, one pass each, within a small
    // budget of this turn of the event loop: a burst then costs one wake-up per batch,
    // not per line, and window events still get their turn between batches.
    QElapsedTimer budget;
    budget.start();
    MainLoop::PassResult result = loop_.runPass();
    for (int n = 1; result.lineWaiting && n < kBurstPasses && !budget.hasExpired(kBurstBudgetMs); ++n)
        result = loop_.runPass();
    watchPort();
    if (notifier_)
        notifier_->setEnabled(true);
    if (result.lineWaiting || passAgain_)
        schedule(0);
    for (const int64_t due : {result.keepAliveDueMs, result.reconnectDueMs})
        if (due >= 0)
            schedule(static_cast<int>(due));
}

void LoopDriver::schedule(int delayMs) {
    if (!timer_.isActive() || timer_.remainingTime() > delayMs)
        timer_.start(delayMs);
}

void LoopDriver::watchPort() {
    SerialPort* port = ctx_.state.connected.load() ? ctx_.link.port() : nullptr;
    int fd = port ? port->fd() : -1;
    if (fd == watchedFd_)
        return;
    unwatchPort();
    if (fd < 0)
        return;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &LoopDriver::pass);
    watchedFd_ = fd;
}

void LoopDriver::unwatchPort() {
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater(); // we may be inside its own signal
        notifier_ = nullptr;
    }
    watchedFd_ = -1;
}

} // namespace vantor
