// The peer the tool is measured against in bench/perf_table.cpp: a bare Qt 6 window of
// the tool's size that reads a serial stream with a QSocketNotifier and shows its
// lines in a QPlainTextEdit, appended in batches every 50 ms. It sends "/ss/check"
// once, so a simulated device starts its stream.
// Usage: bare_window PORT WIDTH HEIGHT [LINES]
// With $VANTOR_TIMING set it writes on standard error, monotonic clock in microseconds:
//   vantor-timing exposed <us> <width>x<height>
//   vantor-timing lines <us> <count>      once LINES lines have been shown

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

bool Timing() {
    static const bool on = std::getenv("VANTOR_TIMING") != nullptr;
    return on;
}

void Note(const char* what, const std::string& detail) {
    if (!Timing())
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "vantor-timing %s %lld %s\n", what,
                 static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000, detail.c_str());
    std::fflush(stderr);
}

class ExposeNote : public QObject {
public:
    explicit ExposeNote(QWidget& window) : window_(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_.windowHandle() && event->type() == QEvent::Expose &&
            window_.windowHandle()->isExposed()) {
            Note("exposed", std::to_string(window_.width()) + "x" + std::to_string(window_.height()));
            watched->removeEventFilter(this);
        }
        return false;
    }

private:
    QWidget& window_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bare_window PORT WIDTH HEIGHT [LINES]\n");
        return 2;
    }
    const long expected = argc > 4 ? std::atol(argv[4]) : 0;
    QPlainTextEdit view;
    view.setReadOnly(true);
    view.setUndoRedoEnabled(false);
    view.resize(std::atoi(argv[2]), std::atoi(argv[3]));
    ExposeNote exposed(view);
    view.winId(); // the native window, so its exposure can be watched
    view.windowHandle()->installEventFilter(&exposed);
    view.show();

    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    termios tty{};
    tcgetattr(fd, &tty);
    cfmakeraw(&tty);
    cfsetspeed(&tty, B115200);
    tcsetattr(fd, TCSANOW, &tty);
    [[maybe_unused]] const ssize_t sent = ::write(fd, "/ss/check\r\n", 11);

    std::string partial;
    QStringList pending;
    long shown = 0;
    QTimer batch;
    batch.setSingleShot(true);
    batch.setInterval(50);
    QObject::connect(&batch, &QTimer::timeout, [&] {
        view.appendPlainText(pending.join(QLatin1Char('\n')));
        shown += pending.size();
        pending.clear();
        if (expected > 0 && shown >= expected) {
            Note("lines", std::to_string(shown));
            shown = -1'000'000'000; // once
        }
    });
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i) {
                const char c = chunk[i];
                if (c == '\n') {
                    pending.append(QString::fromLatin1(partial.data(), static_cast<qsizetype>(partial.size())));
                    partial.clear();
                } else if (c != '\r') {
                    partial.push_back(c);
                }
            }
        }
        if (!pending.isEmpty() && !batch.isActive())
            batch.start();
    });
    return app.exec();
}
