#pragma once
// Carries monitor lines from any thread to the monitor view in batches.
//
// A batch is shown one frame after its first line arrives, and the next batch waits a
// frame for each line of the last one (up to the longest gap). A repaint costs as much
// as storing a few thousand lines: a trickle of lines shows at once, while a fast
// stream backs off to about one repaint a second and keeps the monitor's share of the
// CPU small (bench/monitor_bench.cpp).

#include "ui/GuiGate.h"
#include "ui/MonitorView.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <mutex>
#include <string>

namespace vantor {

class MonitorFeed : public QObject {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;
    static constexpr int kMaxBatchGapMs = 1000;

    // `view` lives on the GUI thread and outlives the feed.
    explicit MonitorFeed(MonitorView& view, QObject* parent = nullptr);

    // Any thread: queues one line.
    void add(const std::string& line);
    // GUI thread: shows what was queued so far at once.
    void flush();
    // GUI thread: the longest wait between two batches on a fast stream.
    void setMaxBatchGap(int ms);
    // GUI thread, before the view goes: later lines are dropped.
    void close();

private:
    MonitorView& view_;
    GuiGate gate_;
    std::mutex mutex_; // protects pending_, flushQueued_ and closed_
    LineBatch pending_;
    bool flushQueued_ = false;
    bool closed_ = false;
    // GUI thread only.
    LineBatch shown_; // the spare batch keeps its capacity: no allocation per flush
    QTimer timer_;
    QElapsedTimer lastFlush_;
    qint64 nextGapMs_ = 0;
    int maxGapMs_ = kMaxBatchGapMs;
};

} // namespace vantor
