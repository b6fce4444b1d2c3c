#pragma once
// Carries monitor lines from any thread to the monitor view in batches.
//
// A batch is shown one frame after its first line arrives, and the next batch waits a
// frame for each line of the last one, up to the longest gap: a trickle of lines shows
// at once, and a fast stream settles at a repaint every kMaxBatchGapMs, so no line
// waits more than about a tenth of a second to be seen while the repaints stay few.
// While the monitor is not on screen (another tab, the window minimised) nothing is
// painted, so its lines are stored once a second and shown at once when it comes back
// (bench/monitor_bench.cpp).

#include "ui/GuiGate.h"
#include "ui/MonitorView.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <mutex>
#include <string>
#include <string_view>

namespace vantor {

class MonitorFeed : public QObject {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;
    static constexpr int kMaxBatchGapMs = 64;
    static constexpr int kHiddenBatchGapMs = 1000;

    // `view` lives on the GUI thread and outlives the feed.
    explicit MonitorFeed(MonitorView& view, QObject* parent = nullptr);

    // Any thread: queues one line.
    void add(std::string_view line);
    // GUI thread: shows what was queued so far at once.
    void flush();
    // GUI thread: the longest wait between two batches on a fast stream.
    void setMaxBatchGap(int ms);
    // GUI thread, before the view goes: later lines are dropped.
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // GUI thread: starts the timer for the queued lines.
    void schedule();
    // The monitor can be seen: it is shown and its window is not minimised.
    bool onScreen() const;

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
    QPointer<QWidget> window_; // the top-level window watched for being minimised
};

} // namespace vantor
