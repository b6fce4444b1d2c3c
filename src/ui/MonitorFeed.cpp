#include "ui/MonitorFeed.h"

#include <algorithm>

namespace vantor {

MonitorFeed::MonitorFeed(MonitorView& view, QObject* parent) : QObject(parent), view_(view), gate_(this) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &MonitorFeed::flush);
}

void MonitorFeed::add(const std::string& line) {
    bool startTimer = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        pending_.add(line);
        startTimer = !flushQueued_;
        flushQueued_ = true;
    }
    if (startTimer)
        gate_.post([this] {
            const qint64 sinceLast = lastFlush_.isValid() ? lastFlush_.elapsed() : nextGapMs_;
            timer_.start(static_cast<int>(std::max<qint64>(kFrameMs, nextGapMs_ - sinceLast)));
        });
}

void MonitorFeed::flush() {
    {
        std::lock_guard lock(mutex_);
        shown_.swap(pending_);
        flushQueued_ = false;
    }
    timer_.stop();
    lastFlush_.restart();
    const auto lines = static_cast<qint64>(std::min<std::size_t>(shown_.size(), 1'000'000));
    nextGapMs_ = std::clamp<qint64>(lines * kFrameMs, kFrameMs, maxGapMs_);
    view_.appendLines(shown_);
    shown_.clear();
}

void MonitorFeed::setMaxBatchGap(int ms) { maxGapMs_ = std::max(kFrameMs, ms); }

void MonitorFeed::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        pending_.clear();
    }
    gate_.close();
    timer_.stop();
}

} // namespace vantor
