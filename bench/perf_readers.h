#pragma once
// The processes the performance table measures (the tool, the bare window and GtkTerm),
// each started in a folder of its own against the device simulator, and the
// "vantor-timing" lines they write on standard error.

#include "SimServer.h"
#include "SpawnArgs.h"
#include "app/ProgramSettings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace vantor::perf {

using Clock = std::chrono::steady_clock;

inline long long MonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

inline double Median(std::vector<double> v) {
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
inline std::vector<std::string> Threads(pid_t pid) {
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
inline double CpuMs(pid_t pid) {
    double ns = 0;
    for (const std::string& thread : Threads(pid)) {
        std::ifstream stat(thread + "/schedstat");
        double run = 0;
        if (stat >> run)
            ns += run;
    }
    return ns / 1e6;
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

inline void WriteSettings(const std::string& folder, const std::string& port, int baud) {
    std::ofstream file(folder + "/" + kSettingsFileName, std::ios::binary);
    file << "firststart = 0\r\nserialport = " << port << "\r\nserialbaud = " << baud
         << "\r\ndirectconnect = 1\r\ndirectrefresh = 0\r\n";
}

inline std::unique_ptr<sim::SimServer> StartSim(sim::SimOptions options) {
    auto server = std::make_unique<sim::SimServer>(std::move(options));
    std::string error;
    if (!server->start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        std::exit(1);
    }
    return server;
}

// $VANTOR_CONFIG_UNDER_TEST measures another build of the tool (an older one, say).
inline std::string ToolPath() {
    const char* other = std::getenv("VANTOR_CONFIG_UNDER_TEST");
    return other && *other ? other : VANTOR_CONFIG_PATH;
}

// `level`: "-dfydfrp8032" (full service level: monitor on screen, every line logged)
// or "-service" (monitor on screen, no log).
inline std::unique_ptr<Child> StartTool(const Folder& folder, const std::string& scanPrefix,
                                        const std::string& level = "-dfydfrp8032") {
    return std::make_unique<Child>(std::vector<std::string>{ToolPath(), level}, folder.path,
                                   std::vector<std::string>{"VANTOR_TIMING=1", "VANTOR_SCAN_PREFIXES=" + scanPrefix});
}

inline std::string g_windowSize = "910 620"; // taken from the tool's first start

inline std::unique_ptr<Child> StartPeer(const Folder& folder, const std::string& port, long lines) {
    std::istringstream size(g_windowSize);
    std::string width, height;
    size >> width >> height;
    return std::make_unique<Child>(
        std::vector<std::string>{BARE_WINDOW_PATH, port, width, height, std::to_string(lines)}, folder.path,
        std::vector<std::string>{"VANTOR_TIMING=1"});
}

// The program's path when `name` is an executable on $PATH, else "".
inline std::string OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

inline const std::string g_gtkterm = OnPath("gtkterm");

// Whether the process has the file behind `path` open.
inline bool HoldsOpen(pid_t pid, const std::string& path) {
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
inline bool Catches(pid_t pid, int signal) {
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
inline std::unique_ptr<Child> StartGtkTerm(const Folder& folder, const std::string& port) {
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
inline constexpr int kReaders = 3;

inline int Index(Reader reader) { return static_cast<int>(reader); }

// `lines`: what the bare window waits for; `level`: the tool's (see StartTool).
inline std::unique_ptr<Child> StartReader(Reader reader, const Folder& folder, const std::string& port, long lines,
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

} // namespace vantor::perf
