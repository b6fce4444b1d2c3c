// Measures the link path of the real tool (serial layer, Qt-driven main loop, reply
// dispatcher) against the device simulator on a pseudo-terminal, and prints ratios:
//   throughput: lines handled per second against the wire's line rate, at 115200 and 9600 baud,
//               and unpaced (the device writing as fast as the pty takes it) against 115200;
//   cost:       main-thread CPU milliseconds per 1,000 lines;
//   latency:    a reply's last byte written by the device -> its dispatch (median, p99);
//   idle:       wake-ups per second and CPU while connected and the device is silent.
//   and the same stream shown by the real main window and its communication monitor.
// Usage: QT_QPA_PLATFORM=offscreen link_bench [lines at 115200 (default 5000)]

#include "SimServer.h"

#include "TestApp.h"
#include "app/DeviceCommands.h"
#include "app/DisplayRules.h"
#include "app/Session.h"
#include "app/Views.h"
#include "ui/LoopDriver.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace vantor;
using vantor::test::TestApp;
using Clock = std::chrono::steady_clock;

namespace {

class QuietDialogs : public NullDialogs {
public:
    void message(const std::string& text, Icon) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
};

// Counts received lines (the monitor sees each one just before its dispatch).
class CountingView : public NullMainView {
public:
    void addMonitorLine(const std::string& line) override {
        if (forward)
            forward->addMonitorLine(line);
        if (line.find(": [SEND]: ") != std::string::npos)
            return;
        auto now = Clock::now();
        std::lock_guard lock(mutex);
        arrivals.push_back(now);
    }

    std::size_t count() {
        std::lock_guard lock(mutex);
        return arrivals.size();
    }
    std::mutex mutex;
    std::vector<Clock::time_point> arrivals;
    MainView* forward = nullptr;
};

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

long ThreadWakeUps() {
    std::ifstream status("/proc/thread-self/status");
    std::string key;
    long voluntary = 0, involuntary = 0;
    while (status >> key) {
        if (key == "voluntary_ctxt_switches:")
            status >> voluntary;
        else if (key == "nonvoluntary_ctxt_switches:")
            status >> involuntary;
    }
    return voluntary + involuntary;
}

// Runs the Qt event loop until `done` or `limitMs`, looking every 100 ms (a cost that
// the measured figures include and that is far below what they show).
template <class F> void RunUntil(F done, int limitMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() >= limitMs)
            loop.quit();
    });
    check.start(100);
    if (!done())
        loop.exec();
}

void RunFor(int ms) {
    QTimer::singleShot(ms, QCoreApplication::instance(), [] { QCoreApplication::exit(); });
    QCoreApplication::exec();
}

// With `window`, the real main window (service level 2, monitor shown) is the view
// and the lines are counted by its monitor; the difference to the counting view is
// what showing them costs.
void Throughput(int baud, long lines, bool window = false) {
    sim::SimOptions options;
    options.baud = baud;
    options.stream = lines;
    sim::SimServer server(options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return;
    }
    QuietDialogs dialogs;
    CountingView view;
    TestApp core(dialogs, "/tmp");
    core.views.setMain(&view);
    std::unique_ptr<MainWindow> mainWindow;
    if (window) {
        core.state.serviceLevel = ServiceLevel::Full;
        mainWindow = std::make_unique<MainWindow>(core.ctx);
        mainWindow->show();
        view.forward = mainWindow.get();
    }
    SerialParams params;
    params.port = server.slavePath();
    params.baud = baud > 0 ? baud : 115200; // unpaced: the pty ignores the rate
    double cpu0 = ThreadCpuMs();            // includes the handshake: a few passes
    ConnectDevice(core.ctx, params);
    LoopDriver driver(core.ctx);

    const std::size_t total = static_cast<std::size_t>(lines) + 1; // the handshake answer too
    RunUntil([&] { return view.count() >= total; },
             static_cast<int>(lines * 20 * 10 * 1000 / (baud > 0 ? baud : 115200) + 10000));
    double cpu = ThreadCpuMs() - cpu0;

    std::size_t got = view.count();
    double seconds = 0;
    if (got > 2)
        seconds = std::chrono::duration<double>(view.arrivals[got - 1] - view.arrivals[1]).count();
    // The stream is "TEMP: <k>C\r\n": count its bytes to get the wire's line rate.
    double bytes = 0;
    for (long k = 1; k <= lines; ++k)
        bytes += static_cast<double>(std::string("TEMP: " + std::to_string(k) + "C\r\n").size());
    // Unpaced, the device writes as fast as the pty takes it: compare with 115200 baud.
    double wireRate = ((baud > 0 ? baud : 115200) / 10.0) / (bytes / static_cast<double>(lines));
    double rate = seconds > 0 ? static_cast<double>(got - 2) / seconds : 0;
    std::printf("%s %7s baud: %zu/%ld lines, %.0f lines/s vs wire %.0f lines/s: ratio %.3f; "
                "CPU %.3f ms per 1000 lines\n",
                window ? "with main window" : "throughput      ", baud > 0 ? std::to_string(baud).c_str() : "unpaced",
                got - 1, lines, rate, wireRate, wireRate > 0 ? rate / wireRate : 0,
                cpu * 1000.0 / static_cast<double>(std::max<std::size_t>(got - 1, 1)));

    // Connected, device ready and silent.
    long wake0 = ThreadWakeUps();
    double idle0 = ThreadCpuMs();
    RunFor(3000);
    if (baud == 0 || window) {
        Disconnect(core.ctx);
        return;
    }
    std::printf("idle while connected (%d baud): %.2f wake-ups/s, CPU %.3f ms/s\n", baud,
                static_cast<double>(ThreadWakeUps() - wake0) / 3.0, (ThreadCpuMs() - idle0) / 3.0);
    Disconnect(core.ctx);
}

// The device end of a pty, written by the bench itself so it knows when each last byte left.
void Latency(int samples) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    std::string slave = ptsname(master);
    int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(s, &t);
    cfmakeraw(&t);
    tcsetattr(s, TCSANOW, &t);
    ::close(s);

    QuietDialogs dialogs;
    CountingView view;
    TestApp core(dialogs, "/tmp");
    core.views.setMain(&view);
    SerialParams params;
    params.port = slave;
    params.baud = 115200;
    ConnectDevice(core.ctx, params);
    LoopDriver driver(core.ctx);
    const std::string answer = "/SS/CHECK/OK\r\n";
    [[maybe_unused]] auto w = ::write(master, answer.data(), answer.size());
    RunUntil([&] { return view.count() >= 1; }, 2000);

    std::vector<Clock::time_point> sent(static_cast<std::size_t>(samples));
    std::atomic<bool> stop{false};
    std::thread device([&] {
        const std::string line = "NETMASK: 255.255.255.0\r\n";
        for (int i = 0; i < samples && !stop; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            sent[static_cast<std::size_t>(i)] = Clock::now(); // the write hands over all bytes at once
            [[maybe_unused]] auto n = ::write(master, line.data(), line.size());
        }
    });
    RunUntil([&] { return view.count() >= static_cast<std::size_t>(samples) + 1; }, samples * 10 + 5000);
    stop = true;
    device.join();

    std::vector<double> us;
    for (int i = 0; i < samples && static_cast<std::size_t>(i) + 1 < view.count(); ++i)
        us.push_back(std::chrono::duration<double, std::micro>(view.arrivals[static_cast<std::size_t>(i) + 1] -
                                                               sent[static_cast<std::size_t>(i)])
                         .count());
    std::sort(us.begin(), us.end());
    if (!us.empty())
        std::printf("latency last byte -> dispatch (%zu replies): median %.0f us, p99 %.0f us (aim p99 < 2000 us)\n",
                    us.size(), us[us.size() / 2], us[us.size() * 99 / 100]);
    Disconnect(core.ctx);
    ::close(master);
}

} // namespace

int main(int argc, char** argv) {
    long lines = argc > 1 ? std::atol(argv[1]) : 5000;
    QApplication app(argc, argv);
    Throughput(0, lines * 4); // the most the tool handles: headroom over the fastest wire
    Throughput(115200, lines);
    Throughput(115200, lines, true);
    Throughput(9600, std::max(lines / 10, 100L));
    Latency(500);
    return 0;
}
