// The performance table of docs/performance.md in one run, measured from outside: the real
// vantor-config process against the device simulator, side by side with a bare Qt 6
// window (bench/peer/bare_window.cpp) that reads the same stream and shows it in
// batches every 50 ms, and with GtkTerm, a serial terminal users know, when it is
// installed (it is no dependency of ours).
//   CPU per 1,000 lines: a burst (the device writing as fast as the pty takes it) and a
//       steady 480 lines/s, with the simulator's USB packets and byte by byte; CPU is
//       the sum over the process's threads of /proc/<pid>/task/*/schedstat (the
//       scheduler's run time, as utime+stime of /proc/<pid>/stat but to the nanosecond);
//   start: exec to the main window's first exposure, and to "Device in servicemode!",
//       against a device that answers at once, and with a silent extra port in the scan;
//       to "Device in servicemode!" also with the settings naming a ser2net on the
//       loopback in front of the pty (tcp:// and rfc2217://), against the pty itself
//       (bench/perf_start.cpp; the processes measured are started by perf_readers.h);
//   monitor latency: a line handed to the monitor -> the monitor's next paint (the real
//       main window and main loop in this process), median and p99;
//   connected and idle: wake-ups a second (context switches of all threads in
//       /proc/<pid>/task/*/status) and VmRSS, against a device that has stopped talking;
//   X server CPU at the steady stream: how much each side makes the display repaint;
//   burst: the stream's first byte -> the reader has emptied the pty's queue;
//   window mapped: exec -> the X server maps the process's first top-level window, as an
//       X client of our own sees it (the one start figure every reader has).
// The tool runs at the full service level (monitor on screen, every line logged).
// Run on a display: xvfb-run -a build/bench/bench/perf_table [repeats (default 3)] [start|burst]
// (the second argument runs only the start rows or only the burst rows).

#include "perf_readers.h"
#include "perf_start.h"

#include "TestApp.h"
#include "app/Session.h"
#include "app/Views.h"
#include "ui/LoopDriver.h"
#include "ui/MainWindow.h"
#include "ui/MonitorView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace vantor;
using namespace vantor::perf;

namespace {

constexpr int kSteadyRate = 480; // lines a second
constexpr long kBurstLines = 20'000;
// A short burst, where what each burst costs once (repaints, the status line,
// accessibility events) weighs more than what each line costs.
constexpr long kShortBurstLines = 5'000;
constexpr int kSteadySeconds = 4;

// The number after "<key>:" in a /proc status file; 0 when it is missing.
long StatusField(const std::string& statusPath, const std::string& key) {
    std::ifstream status(statusPath);
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::atol(line.c_str() + key.size() + 1);
    return 0;
}

// ---- CPU per line ----

// Lines a paced stream of `lines` "TEMP: <k>C" lines carries per second at `baud`.
int BaudFor(long lines, int rate) {
    double bytes = 0;
    for (long k = 1; k <= lines; ++k)
        bytes += static_cast<double>(std::string("TEMP: " + std::to_string(k) + "C\r\n").size());
    return static_cast<int>(bytes / static_cast<double>(lines) * 10.0 * rate + 0.5);
}

struct StreamCost {
    double msPer1000 = 0;
    double percent = 0;                      // of one core, over the stream's time on the wire
    long lines = 0;                          // lines that arrived
    std::optional<double> xPercent;          // the X server's CPU on the same terms: how much the reader repaints
    std::optional<double> drainMs;           // a burst: its first byte -> the reader has taken the last one
    std::optional<double> drainAfterWriteMs; // of that, after the simulator's last write
};

// The X server of $DISPLAY: a local Xvfb (or Xorg) whose command line holds ":N";
// -1 when there is none, as on the offscreen platform.
pid_t XServerPid() {
    const char* env = std::getenv("DISPLAY");
    const std::string display = env ? env : "";
    if (display.empty() || display[0] != ':')
        return -1;
    const std::string number = display.substr(0, display.find('.')); // ":N" of ":N.screen"
    DIR* proc = opendir("/proc");
    if (!proc)
        return -1;
    pid_t found = -1;
    while (dirent* entry = readdir(proc)) {
        if (found > 0 || !std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        std::ifstream file(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(file, arg, '\0');)
            args.push_back(arg);
        if (args.empty())
            continue;
        const std::string program = std::filesystem::path(args[0]).filename().string();
        if ((program == "Xvfb" || program == "Xorg") && std::find(args.begin() + 1, args.end(), number) != args.end())
            found = static_cast<pid_t>(std::atol(entry->d_name));
    }
    closedir(proc);
    return found;
}

// From `notBefore` on, waits until the process has used no CPU for 300 ms.
double WaitForQuiet(Child& child, Clock::time_point notBefore, int limitMs) {
    std::this_thread::sleep_until(notBefore);
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    double last = child.cpuMs();
    int quiet = 0;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double now = child.cpuMs();
        quiet = now - last < 0.2 ? quiet + 1 : 0;
        last = now;
        if (quiet >= 3)
            break;
    }
    return last;
}

long CountLoggedLines(const Folder& folder) {
    long count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        if (entry.path().filename().string().rfind("CFGVN_LOG_", 0) != 0)
            continue;
        std::ifstream log(entry.path());
        std::string line;
        while (std::getline(log, line))
            count += line.find("INPUT#TEMP: ") != std::string::npos;
    }
    return count;
}

// How long the kernel holds a burst for the reader: from the simulator's first write
// after arm() until the reader has read the last byte, and how much of that came after
// the simulator's last write (the simulator makes its lines only a little ahead of the
// pty, so a reader that keeps up finishes with it). What the reader has not read yet
// shows in FIONREAD on a descriptor of our own on the slave; a pty master tells nothing
// (its TIOCOUTQ stays 0). The bytes still in the pty's buffer behind a full input queue
// are not in that count, but move into it within a millisecond or two once the reader
// makes room, so the queue counts as empty when it has stayed empty, and the simulator
// has written nothing more, for 50 ms.
class DrainWatch {
public:
    DrainWatch(const sim::SimServer& server, long lines)
        : server_(server), lines_(lines),
          fd_(::open(server.slavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~DrainWatch() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    DrainWatch(const DrainWatch&) = delete;
    DrainWatch& operator=(const DrainWatch&) = delete;

    // Call before the stream starts.
    void arm() {
        thread_ = std::thread([this] { run(); });
    }
    struct Times {
        double ms = 0;             // first byte -> all read
        double afterLastWrite = 0; // the simulator's last write -> all read
    };
    // Waits for the burst to be read.
    std::optional<Times> times() {
        if (thread_.joinable())
            thread_.join();
        return times_;
    }

private:
    void run() {
        using namespace std::chrono_literals;
        const auto deadline = Clock::now() + 60s;
        const long before = server_.sentLines();
        while (server_.sentLines() == before) {
            if (fd_ < 0 || stop_ || Clock::now() > deadline)
                return;
            std::this_thread::sleep_for(200us);
        }
        const auto first = Clock::now();
        auto busy = first;
        auto lastWrite = first;
        long written = server_.sentLines();
        while (!stop_ && Clock::now() < deadline) {
            std::this_thread::sleep_for(500us);
            const long now = server_.sentLines();
            int unread = 0;
            if (::ioctl(fd_, FIONREAD, &unread) != 0)
                return;
            const auto at = Clock::now();
            if (now != written)
                lastWrite = at;
            if (unread > 0 || now != written) {
                busy = at;
                written = now;
            } else if (written - before >= lines_ && at - busy >= 50ms) {
                const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
                times_ = Times{ms(busy - first), ms(busy - lastWrite)};
                return;
            }
        }
    }

    const sim::SimServer& server_;
    const long lines_;
    const int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::optional<Times> times_;
};

// When the device's first stream line went out (or `limit`, if it never did).
Clock::time_point WaitForStreamStart(const sim::SimServer& server, Clock::time_point limit) {
    while (server.sentLines() == 0 && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Clock::now();
}

// `baud` 0: a burst as fast as the pty takes it.
StreamCost Stream(Reader reader, int baud, long lines, bool byteByByte, const char* level = "-dfydfrp8032") {
    Folder folder;
    sim::SimOptions device;
    device.linkPath = folder / "device";
    device.baud = baud;
    device.stream = lines;
    device.byteByByte = byteByByte;
    // The stream starts well after the window is up, so the start is not counted. A
    // terminal sends no handshake: its stream starts by the clock. A burst starts by the
    // clock too, half a second after a handshake answered at once, so that what it costs
    // is counted apart from what the handshake costs (the status line, the controls).
    const bool burst = baud == 0;
    if (reader == Reader::GtkTerm)
        device.streamAfterMs = 2000;
    else if (burst)
        device.streamAfterMs = 2600;
    else
        device.lateReplies.push_back({"/ss/check", 2000});
    const int quietFromMs = reader != Reader::GtkTerm && burst ? 2700 : 2100;
    auto server = StartSim(device);
    WriteSettings(folder.path, device.linkPath, 115200);
    // Opened before the child, whose exclusive open would keep it out.
    const auto drain = baud == 0 ? std::make_unique<DrainWatch>(*server, lines) : nullptr;
    // The bare window also shows the handshake answer.
    const auto exec = Clock::now();
    const auto child = StartReader(reader, folder, device.linkPath, lines + 1, level);
    // A build without the timing lines is measured from the same moments after its exec.
    (void)child->waitFor("exposed", "", 1'400);
    std::this_thread::sleep_until(exec + std::chrono::milliseconds(1500));
    if (Clock::now() > exec + std::chrono::milliseconds(1900))
        std::fprintf(stderr, "perf_table: the reader was slow to open the port; the stream may have begun\n");
    const pid_t xserver = XServerPid();
    StreamCost cost;
    if (baud > 0) {
        // The steady state alone: the handshake before the stream and the last batch
        // after it are no part of a steady stream's cost.
        const auto began = WaitForStreamStart(*server, exec + std::chrono::milliseconds(6000));
        const auto wire = std::chrono::milliseconds(lines * 1000 / kSteadyRate);
        std::this_thread::sleep_until(began + std::chrono::milliseconds(500));
        const auto from = Clock::now();
        const double cpu0 = child->cpuMs();
        const double x0 = xserver > 0 ? CpuMs(xserver) : 0;
        std::this_thread::sleep_until(began + wire - std::chrono::milliseconds(500));
        const double cpu1 = child->cpuMs();
        const double x1 = xserver > 0 ? CpuMs(xserver) : 0;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
        cost.percent = (cpu1 - cpu0) / ms * 100.0;
        cost.msPer1000 = (cpu1 - cpu0) / (kSteadyRate * ms / 1000.0) * 1000.0;
        if (xserver > 0)
            cost.xPercent = (x1 - x0) / ms * 100.0;
        WaitForQuiet(*child, began + wire + std::chrono::milliseconds(100), 60'000); // then count the lines
    } else {
        if (reader != Reader::GtkTerm)
            std::this_thread::sleep_until(exec + std::chrono::milliseconds(2200)); // the handshake done with
        const double cpu0 = child->cpuMs();
        if (drain)
            drain->arm();
        const double cpu1 = WaitForQuiet(*child, exec + std::chrono::milliseconds(quietFromMs), 60'000);
        if (const auto times = drain ? drain->times() : std::nullopt) {
            cost.drainMs = times->ms;
            cost.drainAfterWriteMs = times->afterLastWrite;
        }
        cost.msPer1000 = (cpu1 - cpu0) * 1000.0 / static_cast<double>(lines);
    }
    if (reader == Reader::BareWindow)
        cost.lines = child->waitFor("lines", "", 500) ? lines : 0;
    else if (reader == Reader::Tool)
        cost.lines = std::string(level) == "-service" ? lines : CountLoggedLines(folder);
    else
        cost.lines = lines; // a terminal keeps no count of what it has shown
    return cost;
}

struct CostRuns {
    std::vector<double> ms, percent, xPercent, drainMs, drainAfterWriteMs;
    long lost = 0;
    void add(const StreamCost& c, long lines) {
        ms.push_back(c.msPer1000);
        percent.push_back(c.percent);
        if (c.xPercent)
            xPercent.push_back(*c.xPercent);
        if (c.drainMs)
            drainMs.push_back(*c.drainMs);
        if (c.drainAfterWriteMs)
            drainAfterWriteMs.push_back(*c.drainAfterWriteMs);
        lost = std::max(lost, lines - c.lines);
    }
};

// ---- connected and idle ----

struct IdleState {
    double wakeupsPerSecond = 0;
    double rssMiB = 0;
};

// Context switches of every live thread so far: each wake-up is one, voluntary, and a
// thread preempted while it runs adds a nonvoluntary one.
long ContextSwitches(pid_t pid) {
    long count = 0;
    for (const std::string& thread : Threads(pid))
        count += StatusField(thread + "/status", "voluntary_ctxt_switches") +
                 StatusField(thread + "/status", "nonvoluntary_ctxt_switches");
    return count;
}

// Connected to a device that answers the handshake and then sends nothing: the tool
// keeps the device awake only while it waits for it, so once "Device in servicemode!"
// is shown nothing should wake it. Wake-ups are counted over 5 s from 2.5 s after the
// exec, when the start has settled; the memory is VmRSS at the end of them.
IdleState Idle(Reader reader) {
    using namespace std::chrono_literals;
    Folder folder;
    sim::SimOptions device;
    device.linkPath = folder / "device";
    device.baud = 115200;
    auto server = StartSim(device);
    WriteSettings(folder.path, device.linkPath, 115200);
    const auto exec = Clock::now();
    const auto child = StartReader(reader, folder, device.linkPath, 0);
    if (reader == Reader::Tool && !child->waitFor("status", "Device in servicemode!", 2'500))
        std::fprintf(stderr, "perf_table: the tool was not connected 2.5 s after its start\n");
    std::this_thread::sleep_until(exec + 2500ms);
    const long before = ContextSwitches(child->pid());
    const auto from = Clock::now();
    std::this_thread::sleep_for(5s);
    const long after = ContextSwitches(child->pid());
    IdleState idle;
    idle.wakeupsPerSecond =
        static_cast<double>(after - before) / std::chrono::duration<double>(Clock::now() - from).count();
    idle.rssMiB =
        static_cast<double>(StatusField("/proc/" + std::to_string(child->pid()) + "/status", "VmRSS")) / 1024.0;
    return idle;
}

// ---- monitor latency, in this process ----

class ArrivalView : public NullMainView {
public:
    void addMonitorLine(const std::string& line) override {
        {
            std::lock_guard lock(mutex);
            arrivals.push_back(Clock::now());
        }
        forward->addMonitorLine(line);
    }
    std::mutex mutex;
    std::vector<Clock::time_point> arrivals;
    MainView* forward = nullptr;
};

class PaintWatch : public QObject {
public:
    PaintWatch(MonitorView& view, ArrivalView& arrivals) : view_(view), arrivals_(arrivals) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const auto now = Clock::now();
            std::lock_guard lock(arrivals_.mutex);
            const std::size_t count = std::min(view_.lineCount(), arrivals_.arrivals.size());
            for (; painted_ < count; ++painted_)
                latencyMs.push_back(
                    std::chrono::duration<double, std::milli>(now - arrivals_.arrivals[painted_]).count());
        }
        return false;
    }
    std::vector<double> latencyMs;

private:
    MonitorView& view_;
    ArrivalView& arrivals_;
    std::size_t painted_ = 0;
};

std::pair<double, double> MonitorLatency(bool byteByByte) {
    const long lines = kSteadyRate * kSteadySeconds;
    sim::SimOptions options;
    options.baud = BaudFor(lines, kSteadyRate);
    options.stream = lines;
    options.byteByByte = byteByByte;
    sim::SimServer server(options);
    if (!server.start())
        return {0, 0};
    NullDialogs dialogs;
    test::TestApp core(dialogs, "/tmp");
    core.state.serviceLevel = ServiceLevel::Extended;
    MainWindow window(core.ctx);
    ArrivalView view;
    view.forward = &window;
    core.views.setMain(&view);
    window.findChild<QWidget*>("tabs")->setProperty("currentIndex", 1); // the monitor's tab
    window.show();
    PaintWatch watch(window.monitor(), view);
    window.monitor().viewport()->installEventFilter(&watch);
    SerialParams params;
    params.port = server.slavePath();
    params.baud = 115200;
    ConnectDevice(core.ctx, params);
    {
        LoopDriver driver(core.ctx);
        QElapsedTimer elapsed;
        elapsed.start();
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (window.monitor().lineCount() >= static_cast<std::size_t>(lines) + 2 ||
                elapsed.elapsed() > (kSteadySeconds + 10) * 1000)
                loop.quit();
        });
        check.start(100);
        loop.exec();
        QTimer::singleShot(300, &loop, &QEventLoop::quit); // the last batch's paint
        loop.exec();
        Disconnect(core.ctx);
    }
    window.monitor().viewport()->removeEventFilter(&watch);
    core.views.setMain(nullptr);
    std::vector<double> ms = watch.latencyMs;
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return {0, 0};
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100]};
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string only = argc > 2 ? argv[2] : "";
    const bool starts = only.empty() || only == "start", streams = only.empty() || only == "burst", rest = only.empty();
    QApplication app(argc, argv);
    std::fprintf(stderr, "perf_table: %d repeats; this takes a few minutes\n", repeats);
    MapWatch maps;
    std::vector<Reader> readers{Reader::Tool, Reader::BareWindow};
    if (!g_gtkterm.empty())
        readers.push_back(Reader::GtkTerm);
    std::vector<Reader> peers(readers.begin() + 1, readers.end());

    // Start-up, side by side in each repeat.
    StartTimes atOnce, withSilent, peerStart[kReaders], overTcp, overRfc2217;
    const bool ser2net = Ser2netInstalled();
    for (int r = 0; starts && r < repeats + 2; ++r) {
        for (Reader peer : peers)
            PeerStartOnce(peer, peerStart[Index(peer)], maps);
        StartOnce(false, atOnce, maps);
        StartOnce(true, withSilent, maps);
        if (ser2net) {
            StartOnce(false, overTcp, maps, Through::Tcp);
            StartOnce(false, overRfc2217, maps, Through::Rfc2217);
        }
    }
    peerStart[Index(Reader::Tool)].mapped = atOnce.mapped;

    // CPU per line.
    const long steadyLines = kSteadyRate * kSteadySeconds;
    const int steadyBaud = BaudFor(steadyLines, kSteadyRate);
    CostRuns burst[kReaders], shortBurst[kReaders], packets[kReaders], bytes[kReaders], quietBurst;
    for (int r = 0; streams && r < repeats; ++r) {
        for (Reader reader : readers) {
            const int who = Index(reader);
            burst[who].add(Stream(reader, 0, kBurstLines, false), kBurstLines);
            shortBurst[who].add(Stream(reader, 0, kShortBurstLines, false), kShortBurstLines);
            if (reader == Reader::Tool)
                quietBurst.add(Stream(reader, 0, kBurstLines, false, "-service"), kBurstLines);
            if (!rest)
                continue;
            packets[who].add(Stream(reader, steadyBaud, steadyLines, false), steadyLines);
            bytes[who].add(Stream(reader, steadyBaud, steadyLines, true), steadyLines);
        }
    }

    std::vector<double> idleWakeups[kReaders], idleRss[kReaders];
    for (int r = 0; rest && r < repeats; ++r) {
        for (Reader reader : readers) {
            const IdleState idle = Idle(reader);
            idleWakeups[Index(reader)].push_back(idle.wakeupsPerSecond);
            idleRss[Index(reader)].push_back(idle.rssMiB);
        }
    }

    std::vector<double> latencyMedian, latencyP99;
    for (int r = 0; rest && r < repeats; ++r) {
        const auto [median, p99] = MonitorLatency(false);
        latencyMedian.push_back(median);
        latencyP99.push_back(p99);
    }

    // Figures that may be missing or zero.
    const auto figure = [](const std::vector<double>& runs, const char* format) {
        char text[64] = "n/a";
        if (!runs.empty())
            std::snprintf(text, sizeof text, format, Median(runs));
        return std::string(text);
    };
    const auto ratioText = [](const std::vector<double>& a, const std::vector<double>& b) {
        char text[32] = "";
        if (!a.empty() && !b.empty() && Median(b) > 0)
            std::snprintf(text, sizeof text, "%.2f", Median(a) / Median(b));
        return std::string(text);
    };
    // One row: the tool, then the peers, then the ratio of the tool to the bare window.
    // `cell` gives a reader's figure; a row only the tool has passes "" for the others.
    const auto row = [&](const std::string& label, const std::function<std::string(Reader)>& cell,
                         const std::string& ratio) {
        std::string line = "| " + label + " |";
        for (Reader reader : readers)
            line += " " + cell(reader) + " |";
        std::printf("%s %s |\n", line.c_str(), ratio.c_str());
    };
    const auto toolOnly = [&](const std::string& text) {
        return [text](Reader reader) { return reader == Reader::Tool ? text : std::string(); };
    };
    const auto format = [](const char* pattern, auto... values) {
        char text[128];
        std::snprintf(text, sizeof text, pattern, values...);
        return std::string(text);
    };
    const auto costCell = [&](CostRuns* runs) {
        return [runs, &format](Reader reader) {
            const CostRuns& r = runs[Index(reader)];
            return format("%.2f %% (%.2f ms per 1,000)", Median(r.percent), Median(r.ms));
        };
    };

    const double bareStart = Median(peerStart[Index(Reader::BareWindow)].exposed);
    const int tool = Index(Reader::Tool), bare = Index(Reader::BareWindow);
    std::printf("Medians of %d runs; CPU summed over the process's threads; the tool at the full service level\n"
                "(monitor on screen, every line logged). Stream lines \"TEMP: <k>C\" (about 13 bytes); the steady\n"
                "stream is paced at %d baud for %d lines/s.\n\n",
                repeats, steadyBaud, kSteadyRate);
    const char* names[kReaders] = {"vantor-config", "bare Qt 6 window, batched 50 ms", "GtkTerm"};
    std::string header = "|", rule = "|---|";
    for (Reader reader : readers) {
        header += std::string(" | ") + names[Index(reader)];
        rule += "---|";
    }
    std::printf("%s | ratio |\n%s---|\n", header.c_str(), rule.c_str());
    row(
        format("CPU-ms per 1,000 lines, burst (%ld lines)", kBurstLines),
        [&](Reader reader) { return figure(burst[Index(reader)].ms, "%.2f"); },
        ratioText(burst[tool].ms, burst[bare].ms));
    row(
        format("CPU-ms per 1,000 lines, burst (%ld lines)", kShortBurstLines),
        [&](Reader reader) { return figure(shortBurst[Index(reader)].ms, "%.2f"); },
        ratioText(shortBurst[tool].ms, shortBurst[bare].ms));
    row("CPU-ms per 1,000 lines, burst, no log (service level 1)", toolOnly(figure(quietBurst.ms, "%.2f")), "");
    row(format("CPU at a steady %d lines/s, USB packets", kSteadyRate), costCell(packets),
        ratioText(packets[tool].percent, packets[bare].percent));
    row(format("CPU at a steady %d lines/s, byte by byte", kSteadyRate), costCell(bytes),
        ratioText(bytes[tool].percent, bytes[bare].percent));
    row(
        "window exposed after exec, device answers at once",
        [&](Reader reader) {
            const auto& runs = reader == Reader::Tool ? atOnce.exposed : peerStart[Index(reader)].exposed;
            return reader == Reader::GtkTerm ? std::string() : figure(runs, "%.0f ms");
        },
        format("%.2f", bareStart > 0 ? Median(atOnce.exposed) / bareStart : 0.0));
    row("window exposed after exec, silent extra port", toolOnly(figure(withSilent.exposed, "%.0f ms")),
        format("%.2f", bareStart > 0 ? Median(withSilent.exposed) / bareStart : 0.0));
    row(
        "window mapped after exec, as another X client sees it",
        [&](Reader reader) { return figure(peerStart[Index(reader)].mapped, "%.0f ms"); },
        ratioText(peerStart[tool].mapped, peerStart[bare].mapped));
    row("\"Device in servicemode!\" after exec, device answers at once", toolOnly(figure(atOnce.ready, "%.0f ms")), "");
    row("\"Device in servicemode!\" after exec, silent extra port", toolOnly(figure(withSilent.ready, "%.0f ms")), "");
    row(format("monitor: line received -> painted at %d lines/s, median / p99", kSteadyRate),
        toolOnly(format("%.0f / %.0f ms", Median(latencyMedian), Median(latencyP99))), "");
    row(
        "idle wake-ups a second while connected (context switches of all threads)",
        [&](Reader reader) { return figure(idleWakeups[Index(reader)], "%.1f"); },
        ratioText(idleWakeups[tool], idleWakeups[bare]));
    row(
        "memory while connected and idle (VmRSS)",
        [&](Reader reader) { return figure(idleRss[Index(reader)], "%.1f MiB"); },
        ratioText(idleRss[tool], idleRss[bare]));
    row(
        format("X server CPU at a steady %d lines/s, USB packets", kSteadyRate),
        [&](Reader reader) { return figure(packets[Index(reader)].xPercent, "%.2f %%"); },
        ratioText(packets[tool].xPercent, packets[bare].xPercent));
    row(
        format("burst (%ld lines): first byte -> all read (of it, after the simulator's last write)", kBurstLines),
        [&](Reader reader) {
            const CostRuns& runs = burst[Index(reader)];
            return figure(runs.drainMs, "%.1f ms") + " (" + figure(runs.drainAfterWriteMs, "%.1f") + ")";
        },
        ratioText(burst[tool].drainMs, burst[bare].drainMs));

    // The same start with the pty behind ser2net, against the pty itself in the same runs.
    std::printf("\n");
    if (!ser2net) {
        std::printf("ser2net: not installed, so no start through it.\n");
    } else {
        std::printf("| \"Device in servicemode!\" after exec, device answers at once | local pty | through ser2net "
                    "on the loopback | ratio |\n|---|---|---|---|\n");
        for (const auto& [label, runs] : {std::pair{"raw TCP, tcp://127.0.0.1:N", &overTcp},
                                          std::pair{"Telnet RFC 2217, rfc2217://127.0.0.1:N", &overRfc2217}})
            std::printf("| %s | %s | %s | %s |\n", label, figure(atOnce.ready, "%.0f ms").c_str(),
                        figure(runs->ready, "%.0f ms").c_str(), ratioText(runs->ready, atOnce.ready).c_str());
    }

    std::printf("\n");
    if (g_gtkterm.empty())
        std::printf("GtkTerm: not installed.\n");
    else
        std::printf("GtkTerm: its lines are not counted (a terminal keeps no count); it opens the port on SIGUSR1,\n"
                    "with the pty's modem lines answered by a preloaded shim; it says nothing of its exposure.\n");
    std::printf("CuteCom: %s\n", OnPath("cutecom").empty()
                                     ? "not installed."
                                     : "left out: it opens a port only when its Open button is clicked.");
    long lost = 0;
    for (Reader reader : readers)
        for (const CostRuns* runs : {&burst[Index(reader)], &packets[Index(reader)], &bytes[Index(reader)]})
            lost = std::max(lost, runs->lost);
    if (lost > 0)
        std::printf("\nLOST LINES: up to %ld in a run\n", lost);
    return 0;
}
