// The performance table of the README in one run, measured from outside: the real
// vantor-config process against the device simulator, side by side with a bare Qt 6
// window (bench/peer/bare_window.cpp) that reads the same stream and shows it in
// batches every 50 ms.
//   CPU per 1,000 lines: a burst (the device writing as fast as the pty takes it) and a
//       steady 480 lines/s, with the simulator's USB packets and byte by byte; CPU is
//       the sum over the process's threads of /proc/<pid>/task/*/schedstat (the
//       scheduler's run time, as utime+stime of /proc/<pid>/stat but to the nanosecond);
//   start: exec to the main window's first exposure, and to "Device in servicemode!",
//       against a device that answers at once, and with a silent extra port in the scan;
//   monitor latency: a line handed to the monitor -> the monitor's next paint (the real
//       main window and main loop in this process), median and p99;
//   connected and idle: wake-ups a second (context switches of all threads in
//       /proc/<pid>/task/*/status) and VmRSS, against a device that has stopped talking;
//   X server CPU at the steady stream: how much each side makes the display repaint;
//   burst: the stream's first byte -> the reader has emptied the pty's queue.
// The tool runs at the full service level (monitor on screen, every line logged).
// Run on a display: xvfb-run -a build/bench/bench/perf_table [repeats (default 3)]

#include "SimServer.h"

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

extern char** environ;

using namespace vantor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSteadyRate = 480; // lines a second
constexpr long kBurstLines = 20'000;
constexpr int kSteadySeconds = 4;

long long MonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A folder of its own for each run, removed afterwards.
struct Folder {
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantor-perf-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// The paths of /proc/<pid>/task/<tid>, one a live thread.
std::vector<std::string> Threads(pid_t pid) {
    std::vector<std::string> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                threads.push_back(tasks + "/" + entry->d_name);
        closedir(dir);
    }
    return threads;
}

// CPU milliseconds of every live thread so far.
double CpuMs(pid_t pid) {
    double ns = 0;
    for (const std::string& thread : Threads(pid)) {
        std::ifstream stat(thread + "/schedstat");
        double run = 0;
        if (stat >> run)
            ns += run;
    }
    return ns / 1e6;
}

// The number after "<key>:" in a /proc status file; 0 when it is missing.
long StatusField(const std::string& statusPath, const std::string& key) {
    std::ifstream status(statusPath);
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::atol(line.c_str() + key.size() + 1);
    return 0;
}

// A child whose standard error is read for its "vantor-timing" lines.
class Child {
public:
    Child(std::vector<std::string> argv, const std::string& folder, std::vector<std::string> env) {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            environment.emplace_back(*e);
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<char*> args, envp;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        startUs = MonotonicUs();
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        err_ = pipeFds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 300 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (::kill(pid_, 0) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (err_ >= 0)
            ::close(err_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits up to `ms` for the timing line "<what> ... <detail starting with prefix>";
    // its time in microseconds after the exec, or nullopt.
    std::optional<double> waitFor(const std::string& what, const std::string& prefix, int ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            for (const auto& [event, detail, us] : seen_)
                if (event == what && detail.rfind(prefix, 0) == 0)
                    return static_cast<double>(us - startUs) / 1000.0;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !pump(static_cast<int>(left)))
                return std::nullopt;
        }
    }
    // The detail of the first `what` line seen so far.
    std::string detail(const std::string& what) const {
        for (const auto& [event, text, us] : seen_)
            if (event == what)
                return text;
        return "";
    }

    double cpuMs() const { return CpuMs(pid_); }
    pid_t pid() const { return pid_; }

    long long startUs = 0;

private:
    // Reads what standard error has within `ms`; false when it is closed.
    bool pump(int ms) {
        pollfd fd{err_, POLLIN, 0};
        if (::poll(&fd, 1, ms) <= 0)
            return true;
        char chunk[4096];
        const ssize_t n = ::read(err_, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos; buffer_.erase(0, end + 1)) {
            std::istringstream line(buffer_.substr(0, end));
            std::string tag, event;
            long long us = 0;
            if (line >> tag >> event >> us && tag == "vantor-timing") {
                std::string rest;
                std::getline(line, rest);
                seen_.push_back({event, rest.empty() ? rest : rest.substr(1), us});
            }
        }
        return true;
    }

    struct Seen {
        std::string event;
        std::string detail;
        long long us;
    };
    pid_t pid_ = -1;
    int err_ = -1;
    std::string buffer_;
    std::vector<Seen> seen_;
};

void WriteSettings(const std::string& folder, const std::string& port, int baud) {
    std::ofstream file(folder + "/" + kSettingsFileName, std::ios::binary);
    file << "firststart = 0\r\nserialport = " << port << "\r\nserialbaud = " << baud
         << "\r\ndirectconnect = 1\r\ndirectrefresh = 0\r\n";
}

std::unique_ptr<sim::SimServer> StartSim(sim::SimOptions options) {
    auto server = std::make_unique<sim::SimServer>(std::move(options));
    std::string error;
    if (!server->start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        std::exit(1);
    }
    return server;
}

// $VANTOR_CONFIG_UNDER_TEST measures another build of the tool (an older one, say).
std::string ToolPath() {
    const char* other = std::getenv("VANTOR_CONFIG_UNDER_TEST");
    return other && *other ? other : VANTOR_CONFIG_PATH;
}

// `level`: "-dfydfrp8032" (full service level: monitor on screen, every line logged)
// or "-service" (monitor on screen, no log).
std::unique_ptr<Child> StartTool(const Folder& folder, const std::string& scanPrefix,
                                 const std::string& level = "-dfydfrp8032") {
    return std::make_unique<Child>(std::vector<std::string>{ToolPath(), level}, folder.path,
                                   std::vector<std::string>{"VANTOR_TIMING=1", "VANTOR_SCAN_PREFIXES=" + scanPrefix});
}

std::string g_windowSize = "910 620"; // taken from the tool's first start

std::unique_ptr<Child> StartPeer(const Folder& folder, const std::string& port, long lines) {
    std::istringstream size(g_windowSize);
    std::string width, height;
    size >> width >> height;
    return std::make_unique<Child>(
        std::vector<std::string>{BARE_WINDOW_PATH, port, width, height, std::to_string(lines)}, folder.path,
        std::vector<std::string>{"VANTOR_TIMING=1"});
}

// ---- start-up ----

struct StartTimes {
    std::vector<double> exposed, ready;
};

void StartOnce(bool silentExtra, StartTimes& times) {
    Folder folder;
    sim::SimOptions device;
    device.linkPath = folder / "device";
    device.baud = 115200;
    auto server = StartSim(device);
    std::unique_ptr<sim::SimServer> silent;
    if (silentExtra) {
        sim::SimOptions quiet;
        quiet.linkPath = folder / "ttyQ0";
        quiet.silent = true;
        silent = StartSim(quiet);
    }
    WriteSettings(folder.path, device.linkPath, 115200);
    const auto tool = StartTool(folder, folder / "ttyQ");
    const auto exposed = tool->waitFor("exposed", "", 10'000);
    const auto ready = tool->waitFor("status", "Device in servicemode!", 10'000);
    if (exposed)
        times.exposed.push_back(*exposed);
    if (ready)
        times.ready.push_back(*ready);
    const std::string size = tool->detail("exposed");
    if (const auto x = size.find('x'); x != std::string::npos)
        g_windowSize = size.substr(0, x) + " " + size.substr(x + 1);
}

double PeerExposedMs() {
    Folder folder;
    sim::SimOptions device;
    device.linkPath = folder / "device";
    auto server = StartSim(device);
    const auto peer = StartPeer(folder, device.linkPath, 0);
    return peer->waitFor("exposed", "", 10'000).value_or(0);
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

// `baud` 0: a burst as fast as the pty takes it.
StreamCost Stream(bool peer, int baud, long lines, bool byteByByte, const char* level = "-dfydfrp8032") {
    Folder folder;
    sim::SimOptions device;
    device.linkPath = folder / "device";
    device.baud = baud;
    device.stream = lines;
    device.byteByByte = byteByByte;
    // The stream starts well after the window is up, so the start is not counted.
    device.lateReplies.push_back({"/ss/check", 2000});
    auto server = StartSim(device);
    WriteSettings(folder.path, device.linkPath, 115200);
    // Opened before the child, whose exclusive open would keep it out.
    const auto drain = baud == 0 ? std::make_unique<DrainWatch>(*server, lines) : nullptr;
    // The peer also shows the handshake answer.
    const auto child = peer ? StartPeer(folder, device.linkPath, lines + 1) : StartTool(folder, folder / "ttyQ", level);
    const auto exec = Clock::now();
    // A build without the timing lines is measured from the same moments after its exec.
    (void)child->waitFor("exposed", "", 1'400);
    std::this_thread::sleep_until(exec + std::chrono::milliseconds(1500));
    const double cpu0 = child->cpuMs();
    const pid_t xserver = XServerPid();
    const double x0 = xserver > 0 ? CpuMs(xserver) : 0;
    if (drain)
        drain->arm();
    const int wireMs = baud > 0 ? static_cast<int>(lines * 1000 / kSteadyRate) : 0;
    const double cpu1 = WaitForQuiet(*child, exec + std::chrono::milliseconds(2100 + wireMs), 60'000);
    const double x1 = xserver > 0 ? CpuMs(xserver) : 0;
    StreamCost cost;
    if (const auto times = drain ? drain->times() : std::nullopt) {
        cost.drainMs = times->ms;
        cost.drainAfterWriteMs = times->afterLastWrite;
    }
    if (xserver > 0 && baud > 0)
        cost.xPercent = (x1 - x0) / (static_cast<double>(lines) / kSteadyRate * 1000.0) * 100.0;
    if (peer)
        cost.lines = child->waitFor("lines", "", 500) ? lines : 0;
    else
        cost.lines = std::string(level) == "-service" ? lines : CountLoggedLines(folder);
    cost.msPer1000 = (cpu1 - cpu0) * 1000.0 / static_cast<double>(lines);
    if (baud > 0)
        cost.percent = (cpu1 - cpu0) / (static_cast<double>(lines) / kSteadyRate * 1000.0) * 100.0;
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
IdleState Idle(bool peer) {
    using namespace std::chrono_literals;
    Folder folder;
    sim::SimOptions device;
    device.linkPath = folder / "device";
    device.baud = 115200;
    auto server = StartSim(device);
    WriteSettings(folder.path, device.linkPath, 115200);
    const auto child = peer ? StartPeer(folder, device.linkPath, 0) : StartTool(folder, folder / "ttyQ");
    const auto exec = Clock::now();
    if (!peer && !child->waitFor("status", "Device in servicemode!", 2'500))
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
    QApplication app(argc, argv);
    std::fprintf(stderr, "perf_table: %d repeats; this takes a few minutes\n", repeats);

    // Start-up, side by side in each repeat.
    StartTimes atOnce, withSilent;
    std::vector<double> peerExposed;
    for (int r = 0; r < repeats + 2; ++r) {
        peerExposed.push_back(PeerExposedMs());
        StartOnce(false, atOnce);
        StartOnce(true, withSilent);
    }

    // CPU per line.
    const long steadyLines = kSteadyRate * kSteadySeconds;
    const int steadyBaud = BaudFor(steadyLines, kSteadyRate);
    CostRuns burst[2], packets[2], bytes[2], quietBurst;
    for (int r = 0; r < repeats; ++r) {
        for (int who = 0; who < 2; ++who) {
            burst[who].add(Stream(who == 1, 0, kBurstLines, false), kBurstLines);
            if (who == 0)
                quietBurst.add(Stream(false, 0, kBurstLines, false, "-service"), kBurstLines);
            packets[who].add(Stream(who == 1, steadyBaud, steadyLines, false), steadyLines);
            bytes[who].add(Stream(who == 1, steadyBaud, steadyLines, true), steadyLines);
        }
    }

    std::vector<double> idleWakeups[2], idleRss[2];
    for (int r = 0; r < repeats; ++r) {
        for (int who = 0; who < 2; ++who) {
            const IdleState idle = Idle(who == 1);
            idleWakeups[who].push_back(idle.wakeupsPerSecond);
            idleRss[who].push_back(idle.rssMiB);
        }
    }

    std::vector<double> latencyMedian, latencyP99;
    for (int r = 0; r < repeats; ++r) {
        const auto [median, p99] = MonitorLatency(false);
        latencyMedian.push_back(median);
        latencyP99.push_back(p99);
    }

    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    const double peerStart = Median(peerExposed);
    std::printf("Medians of %d runs; CPU summed over the process's threads; the tool at the full service level\n"
                "(monitor on screen, every line logged). Stream lines \"TEMP: <k>C\" (about 13 bytes); the steady\n"
                "stream is paced at %d baud for %d lines/s.\n\n",
                repeats, steadyBaud, kSteadyRate);
    std::printf("| | vantor-config | bare Qt 6 window, batched 50 ms | ratio |\n|---|---|---|---|\n");
    std::printf("| CPU-ms per 1,000 lines, burst (%ld lines) | %.2f | %.2f | %.2f |\n", kBurstLines,
                Median(burst[0].ms), Median(burst[1].ms), ratio(Median(burst[0].ms), Median(burst[1].ms)));
    std::printf("| CPU-ms per 1,000 lines, burst, no log (service level 1) | %.2f | | |\n", Median(quietBurst.ms));
    for (auto [name, runs] : {std::pair{"USB packets", packets}, std::pair{"byte by byte", bytes}}) {
        std::printf("| CPU at a steady %d lines/s, %s | %.2f %% (%.2f ms per 1,000) | %.2f %% (%.2f ms per 1,000) | "
                    "%.2f |\n",
                    kSteadyRate, name, Median(runs[0].percent), Median(runs[0].ms), Median(runs[1].percent),
                    Median(runs[1].ms), ratio(Median(runs[0].percent), Median(runs[1].percent)));
    }
    std::printf("| window exposed after exec, device answers at once | %.0f ms | %.0f ms | %.2f |\n",
                Median(atOnce.exposed), peerStart, ratio(Median(atOnce.exposed), peerStart));
    std::printf("| window exposed after exec, silent extra port | %.0f ms | | %.2f |\n", Median(withSilent.exposed),
                ratio(Median(withSilent.exposed), peerStart));
    std::printf("| \"Device in servicemode!\" after exec, device answers at once | %.0f ms | | |\n",
                Median(atOnce.ready));
    std::printf("| \"Device in servicemode!\" after exec, silent extra port | %.0f ms | | |\n",
                Median(withSilent.ready));
    std::printf("| monitor: line received -> painted at %d lines/s, median / p99 | %.0f / %.0f ms | | |\n", kSteadyRate,
                Median(latencyMedian), Median(latencyP99));
    // Figures that may be missing or zero.
    const auto ratioText = [](const std::vector<double>& a, const std::vector<double>& b) {
        char text[32] = "";
        if (!a.empty() && !b.empty() && Median(b) > 0)
            std::snprintf(text, sizeof text, "%.2f", Median(a) / Median(b));
        return std::string(text);
    };
    const auto figure = [](const std::vector<double>& runs, const char* format) {
        char text[32] = "n/a";
        if (!runs.empty())
            std::snprintf(text, sizeof text, format, Median(runs));
        return std::string(text);
    };
    std::printf("| idle wake-ups a second while connected (context switches of all threads) | %.1f | %.1f | %s |\n",
                Median(idleWakeups[0]), Median(idleWakeups[1]), ratioText(idleWakeups[0], idleWakeups[1]).c_str());
    std::printf("| memory while connected and idle (VmRSS) | %.1f MiB | %.1f MiB | %s |\n", Median(idleRss[0]),
                Median(idleRss[1]), ratioText(idleRss[0], idleRss[1]).c_str());
    std::printf("| X server CPU at a steady %d lines/s, USB packets | %s | %s | %s |\n", kSteadyRate,
                figure(packets[0].xPercent, "%.2f %%").c_str(), figure(packets[1].xPercent, "%.2f %%").c_str(),
                ratioText(packets[0].xPercent, packets[1].xPercent).c_str());
    std::printf("| burst (%ld lines): first byte -> all read (of it, after the simulator's last write) | %s (%s) | "
                "%s (%s) | %s |\n",
                kBurstLines, figure(burst[0].drainMs, "%.1f ms").c_str(),
                figure(burst[0].drainAfterWriteMs, "%.1f").c_str(), figure(burst[1].drainMs, "%.1f ms").c_str(),
                figure(burst[1].drainAfterWriteMs, "%.1f").c_str(),
                ratioText(burst[0].drainMs, burst[1].drainMs).c_str());
    long lost = 0;
    for (const CostRuns* runs : {&burst[0], &burst[1], &packets[0], &packets[1], &bytes[0], &bytes[1]})
        lost = std::max(lost, runs->lost);
    if (lost > 0)
        std::printf("\nLOST LINES: up to %ld in a run\n", lost);
    return 0;
}
