// The performance table of the README in one run, measured from outside: the real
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
//   monitor latency: a line handed to the monitor -> the monitor's next paint (the real
//       main window and main loop in this process), median and p99;
//   connected and idle: wake-ups a second (context switches of all threads in
//       /proc/<pid>/task/*/status) and VmRSS, against a device that has stopped talking;
//   X server CPU at the steady stream: how much each side makes the display repaint;
//   burst: the stream's first byte -> the reader has emptied the pty's queue;
//   window mapped: exec -> the X server maps the process's first top-level window, as an
//       X client of our own sees it (the one start figure every reader has).
// The tool runs at the full service level (monitor on screen, every line logged).
// Run on a display: xvfb-run -a build/bench/bench/perf_table [repeats (default 3)]

#include "SimServer.h"
#include "SpawnArgs.h"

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

#ifdef VANTOR_BENCH_XCB
#include <xcb/xcb.h>
#endif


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

// A child whose standard error is read for its "vantor-timing" lines, or, given
// `errFile`, goes there: a child that writes no timing lines must not fill the pipe.
class Child {
public:
    Child(std::vector<std::string> argv, const std::string& folder, std::vector<std::string> env,
          const std::string& errFile = "") {
        const test::SpawnArgs spawn(std::move(argv), env);
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (errFile.empty())
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        startUs = MonotonicUs();
        if (posix_spawn(&pid_, spawn.path(), &actions, nullptr, spawn.argv(), spawn.envp()) != 0)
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

// The program's path when `name` is an executable on $PATH, else "".
std::string OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

const std::string g_gtkterm = OnPath("gtkterm");

// Whether the process has the file behind `path` open.
bool HoldsOpen(pid_t pid, const std::string& path) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error)
        return false;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    bool found = false;
    if (DIR* dir = opendir(fds.c_str())) {
        while (dirent* entry = readdir(dir))
            found = found || std::filesystem::read_symlink(fds + "/" + entry->d_name, error) == target;
        closedir(dir);
    }
    return found;
}

// Whether the process has a handler for `signal`; until it has, the signal may kill it.
bool Catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    return false;
}

// GtkTerm opens its --port at start, but lets it go again when udev does not know the
// device, as it does not know a pty; SIGUSR1, its own "open port" signal, opens it for
// good once its handler is in place. Its poll of the modem lines would close a pty too,
// so the shim in bench/peer/modem_lines.cpp answers that. Its settings file is written
// beforehand: a first start without one stops at a modal dialog. Returns with the port
// open, or after saying that it is not.
std::unique_ptr<Child> StartGtkTerm(const Folder& folder, const std::string& port) {
    using namespace std::chrono_literals;
    std::filesystem::create_directories(folder / ".config");
    std::ofstream(folder / ".config/.gtktermrc") << "[default]\nport = " << port << "\nspeed = 115200\n";
    auto child = std::make_unique<Child>(
        std::vector<std::string>{g_gtkterm, "--port", port, "--speed", "115200"}, folder.path,
        std::vector<std::string>{"HOME=" + folder.path, "XDG_CONFIG_HOME=" + (folder / ".config"),
                                 std::string("LD_PRELOAD=") + MODEM_LINES_PATH},
        folder / "gtkterm.err");
    const auto deadline = Clock::now() + 10s;
    bool signalled = false;
    while (!(signalled && HoldsOpen(child->pid(), port))) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "perf_table: GtkTerm did not open %s\n", port.c_str());
            break;
        }
        if (!signalled && Catches(child->pid(), SIGUSR1))
            signalled = ::kill(child->pid(), SIGUSR1) == 0;
        std::this_thread::sleep_for(10ms);
    }
    return child;
}

enum class Reader { Tool, BareWindow, GtkTerm };
constexpr int kReaders = 3;

int Index(Reader reader) { return static_cast<int>(reader); }

// `lines`: what the bare window waits for; `level`: the tool's (see StartTool).
std::unique_ptr<Child> StartReader(Reader reader, const Folder& folder, const std::string& port, long lines,
                                   const std::string& level = "-dfydfrp8032") {
    switch (reader) {
    case Reader::Tool:
        return StartTool(folder, folder / "ttyQ", level);
    case Reader::BareWindow:
        return StartPeer(folder, port, lines);
    case Reader::GtkTerm:
        return StartGtkTerm(folder, port);
    }
    return nullptr;
}

#ifdef VANTOR_BENCH_XCB
// The top-level windows the X server maps, with the moment each was heard of and its
// owner's _NET_WM_PID. A thread of its own takes the events as they come, so a caller
// busy elsewhere (waiting for a port, say) holds back no figure.
class MapWatch {
public:
    MapWatch() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        const auto select = xcb_change_window_attributes_checked(connection_, screen->root, XCB_CW_EVENT_MASK, &mask);
        if (xcb_generic_error_t* error = xcb_request_check(connection_, select)) {
            std::free(error);
            return;
        }
        const char name[] = "_NET_WM_PID";
        if (xcb_intern_atom_reply_t* atom =
                xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr)) {
            pidAtom_ = atom->atom;
            std::free(atom);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~MapWatch() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        xcb_disconnect(connection_);
    }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    // The child's exec -> its first top-level window mapped; nullopt when none is within `ms`.
    std::optional<double> mappedMs(const Child& child, int ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (thread_.joinable() && Clock::now() < deadline) {
            {
                std::lock_guard lock(mutex_);
                for (const Mapped& mapped : maps_)
                    if (mapped.pid == child.pid() && mapped.us >= child.startUs)
                        return static_cast<double>(mapped.us - child.startUs) / 1000.0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

private:
    struct Mapped {
        pid_t pid;
        long long us;
    };

    void run() {
        const int fd = xcb_get_file_descriptor(connection_);
        while (!stop_ && !xcb_connection_has_error(connection_)) {
            pollfd ready{fd, POLLIN, 0};
            ::poll(&ready, 1, 200);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                    const long long us = MonotonicUs();
                    if (!map->override_redirect)
                        noteOwner(map->window, us);
                }
                std::free(event);
            }
        }
    }
    void noteOwner(xcb_window_t window, long long us) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (!reply)
            return;
        if (xcb_get_property_value_length(reply) == 4) {
            std::lock_guard lock(mutex_);
            maps_.push_back({static_cast<pid_t>(*static_cast<const uint32_t*>(xcb_get_property_value(reply))), us});
        }
        std::free(reply);
    }

    xcb_connection_t* connection_;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Mapped> maps_;
};
#else
// Built without the XCB headers: no window is seen mapped.
class MapWatch {
public:
    std::optional<double> mappedMs(const Child&, int) { return std::nullopt; }
};
#endif

// ---- start-up ----

struct StartTimes {
    std::vector<double> exposed, ready, mapped;
};

void StartOnce(bool silentExtra, StartTimes& times, MapWatch& maps) {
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
    if (const auto mapped = silentExtra ? std::nullopt : maps.mappedMs(*tool, 10'000))
        times.mapped.push_back(*mapped);
    const std::string size = tool->detail("exposed");
    if (const auto x = size.find('x'); x != std::string::npos)
        g_windowSize = size.substr(0, x) + " " + size.substr(x + 1);
}

// A peer's start: its window exposed (only the bare window says when) and mapped.
void PeerStartOnce(Reader reader, StartTimes& times, MapWatch& maps) {
    Folder folder;
    sim::SimOptions device;
    device.linkPath = folder / "device";
    auto server = StartSim(device);
    const auto peer = StartReader(reader, folder, device.linkPath, 0);
    if (const auto exposed = peer->waitFor("exposed", "", 10'000))
        times.exposed.push_back(*exposed);
    if (const auto mapped = maps.mappedMs(*peer, 10'000))
        times.mapped.push_back(*mapped);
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
    // terminal sends no handshake: its stream starts by the clock.
    if (reader == Reader::GtkTerm)
        device.streamAfterMs = 2000;
    else
        device.lateReplies.push_back({"/ss/check", 2000});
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
        const double cpu0 = child->cpuMs();
        if (drain)
            drain->arm();
        const double cpu1 = WaitForQuiet(*child, exec + std::chrono::milliseconds(2100), 60'000);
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
    QApplication app(argc, argv);
    std::fprintf(stderr, "perf_table: %d repeats; this takes a few minutes\n", repeats);
    MapWatch maps;
    std::vector<Reader> readers{Reader::Tool, Reader::BareWindow};
    if (!g_gtkterm.empty())
        readers.push_back(Reader::GtkTerm);
    std::vector<Reader> peers(readers.begin() + 1, readers.end());

    // Start-up, side by side in each repeat.
    StartTimes atOnce, withSilent, peerStart[kReaders];
    for (int r = 0; r < repeats + 2; ++r) {
        for (Reader peer : peers)
            PeerStartOnce(peer, peerStart[Index(peer)], maps);
        StartOnce(false, atOnce, maps);
        StartOnce(true, withSilent, maps);
    }
    peerStart[Index(Reader::Tool)].mapped = atOnce.mapped;

    // CPU per line.
    const long steadyLines = kSteadyRate * kSteadySeconds;
    const int steadyBaud = BaudFor(steadyLines, kSteadyRate);
    CostRuns burst[kReaders], packets[kReaders], bytes[kReaders], quietBurst;
    for (int r = 0; r < repeats; ++r) {
        for (Reader reader : readers) {
            const int who = Index(reader);
            burst[who].add(Stream(reader, 0, kBurstLines, false), kBurstLines);
            if (reader == Reader::Tool)
                quietBurst.add(Stream(reader, 0, kBurstLines, false, "-service"), kBurstLines);
            packets[who].add(Stream(reader, steadyBaud, steadyLines, false), steadyLines);
            bytes[who].add(Stream(reader, steadyBaud, steadyLines, true), steadyLines);
        }
    }

    std::vector<double> idleWakeups[kReaders], idleRss[kReaders];
    for (int r = 0; r < repeats; ++r) {
        for (Reader reader : readers) {
            const IdleState idle = Idle(reader);
            idleWakeups[Index(reader)].push_back(idle.wakeupsPerSecond);
            idleRss[Index(reader)].push_back(idle.rssMiB);
        }
    }

    std::vector<double> latencyMedian, latencyP99;
    for (int r = 0; r < repeats; ++r) {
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
        [&](Reader reader) { return format("%.2f", Median(burst[Index(reader)].ms)); },
        ratioText(burst[tool].ms, burst[bare].ms));
    row("CPU-ms per 1,000 lines, burst, no log (service level 1)", toolOnly(format("%.2f", Median(quietBurst.ms))), "");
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
