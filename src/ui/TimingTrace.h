#pragma once
// With $VANTOR_TIMING set, the program writes a line on standard error when its main
// window first reaches the screen and whenever the status line changes, each stamped
// with the monotonic clock in microseconds, so that a benchmark can time a start from
// the outside (bench/perf_table.cpp):
//   vantor-timing exposed <us> <width>x<height>
//   vantor-timing status <us> <text>

#include <QObject>

class QWidget;
class QString;

namespace vantor {

class TimingTrace : public QObject {
    Q_OBJECT
public:
    static bool enabled();
    // Watches `window` until it is first exposed; nothing without $VANTOR_TIMING.
    static void watch(QWidget& window);
    static void note(const char* what, const QString& detail);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TimingTrace(QWidget& window);
    QWidget& window_;
};

} // namespace vantor
