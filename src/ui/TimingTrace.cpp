/*
 * Writes timing lines to standard error, but only when VANTOR_TIMING is set. note stamps each line
 * with the monotonic clock. watch hangs a filter, owned by the widget, that moves onto the native
 * window once the widget is shown, writes one line at its first exposure, then detaches itself.
 */
#include "ui/TimingTrace.h"

#include <QEvent>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <time.h>

namespace vantor {

bool TimingTrace::enabled() {
    // Read once, at the first call: setting the variable later changes nothing.
    static const bool on = std::getenv("VANTOR_TIMING") != nullptr;
    return on;
}

void TimingTrace::watch(QWidget& window) {
    if (enabled())
        window.installEventFilter(new TimingTrace(window));
}

void TimingTrace::note(const char* what, const QString& detail) {
    if (!enabled())
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 2 s and 345678901 ns give 2345678 µs.
    const long long us = static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    std::fprintf(stderr, "vantor-timing %s %lld %s\n", what, us, detail.toUtf8().constData());
    std::fflush(stderr);
}

TimingTrace::TimingTrace(QWidget& window) : QObject(&window), window_(window) {}

bool TimingTrace::eventFilter(QObject* watched, QEvent* event) {
    // The native window exists once the widget is shown; its exposure is the first
    // moment anything of it can be seen.
    if (watched == &window_ && event->type() == QEvent::Show && window_.windowHandle())
        window_.windowHandle()->installEventFilter(this);
    if (watched == window_.windowHandle() && event->type() == QEvent::Expose && window_.windowHandle()->isExposed()) {
        note("exposed", QStringLiteral("%1x%2").arg(window_.width()).arg(window_.height()));
        window_.removeEventFilter(this);
        window_.windowHandle()->removeEventFilter(this);
        // Deleted later, not at once, since the filter is still running its own event call.
        deleteLater();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vantor
