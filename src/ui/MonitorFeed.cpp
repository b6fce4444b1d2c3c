/*
 * Carries lines queued from any thread to the view in timed batches on the GUI thread. add appends
 * to pending_ under the mutex and, for the first line since the last flush, posts schedule through
 * gate_; schedule arms the single-shot timer, and its timeout runs flush. flush swaps pending_
 * with the spare shown_ batch, hands that batch to the view and sets the next gap from its size.
 * Event filters on the view and its top-level window cut a long wait short when the monitor comes
 * on screen.
 */
#include "ui/MonitorFeed.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace vantor {

MonitorFeed::MonitorFeed(MonitorView& view, QObject* parent) : QObject(parent), view_(view), gate_(this) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &MonitorFeed::flush);
    // Lines held back while the monitor was out of sight are shown as it comes back.
    view_.installEventFilter(this);
}

void MonitorFeed::add(std::string_view line) {
    bool startTimer = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        pending_.add(line);
        // Only the line that finds no flush queued posts schedule; later lines join that batch
        // until flush clears the flag.
        startTimer = !flushQueued_;
        flushQueued_ = true;
    }
    if (startTimer)
        gate_.post([this] { schedule(); });
}

bool MonitorFeed::onScreen() const {
    if (!view_.isVisible())
        return false;
    const QWidget* window = view_.window();
    return !window->isMinimized();
}

void MonitorFeed::schedule() {
    if (window_ != view_.window()) {
        // The view may have been put into its window after the feed was made.
        if (window_)
            window_->removeEventFilter(this);
        window_ = view_.window();
        // A top-level view already has the filter from the constructor.
        if (window_ != &view_)
            window_->installEventFilter(this);
    }
    const qint64 gap = onScreen() ? nextGapMs_ : kHiddenBatchGapMs;
    // On the first batch lastFlush_ is invalid, so sinceLast equals gap and the wait is one frame.
    // Example: gap 64, 20 ms since the last flush, so the timer waits 44 ms.
    const qint64 sinceLast = lastFlush_.isValid() ? lastFlush_.elapsed() : gap;
    timer_.start(static_cast<int>(std::max<qint64>(kFrameMs, gap - sinceLast)));
}

bool MonitorFeed::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::WindowStateChange) && timer_.isActive() && onScreen() &&
        timer_.remainingTime() > kFrameMs)
        timer_.start(kFrameMs);
    return QObject::eventFilter(watched, event);
}

void MonitorFeed::flush() {
    {
        std::lock_guard lock(mutex_);
        // The lock covers only the swap, not the repaint.
        shown_.swap(pending_);
        flushQueued_ = false;
    }
    timer_.stop();
    lastFlush_.restart();
    // Capped before multiplying so the product cannot overflow. Example: 1 line gives 16 ms, 3
    // give 48, 5 give 80, which is clamped to 64.
    const auto lines = static_cast<qint64>(std::min<std::size_t>(shown_.size(), 1'000'000));
    nextGapMs_ = std::clamp<qint64>(lines * kFrameMs, kFrameMs, maxGapMs_);
    view_.appendLines(shown_);
    shown_.clear();
}

void MonitorFeed::setMaxBatchGap(int ms) { maxGapMs_ = std::max(kFrameMs, ms); }

void MonitorFeed::close() {
    {
        std::lock_guard lock(mutex_);
        // From here add returns at once, and the lines still queued are dropped.
        closed_ = true;
        pending_.clear();
    }
    gate_.close();
    timer_.stop();
    view_.removeEventFilter(this);
    if (window_)
        window_->removeEventFilter(this);
}

} // namespace vantor
