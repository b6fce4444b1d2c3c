#pragma once
// vantor-cli run as the program it is, in a folder of its own, with its standard
// output and error kept in files there; it can be signalled while it runs.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "SpawnArgs.h"
#include "TempDir.h"

namespace vantor::test {

struct CliResult {
    int exit = -1;  // -1 when it did not end by exit()
    int signal = 0; // the signal that ended it, 0 when it exited
    std::string out;
    std::string err;
};

class CliProcess {
public:
    // `folder` is the working folder; `env` entries ("NAME=value") go over ours.
    CliProcess(const std::string& cli, const std::string& folder, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {})
        : out_(folder + "/cli.out"), err_(folder + "/cli.err") {
        std::vector<std::string> argv{cli};
        argv.insert(argv.end(), args.begin(), args.end());
        const SpawnArgs spawn(std::move(argv), env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, spawn.path(), &actions, nullptr, spawn.argv(), spawn.envp()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CliProcess() {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void signal(int sig) const {
        if (pid_ > 0 && !done_)
            ::kill(pid_, sig);
    }

    // Waits for the end (killing it after `limit`) and collects what it printed.
    CliResult finish(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        CliResult result;
        if (pid_ <= 0)
            return result;
        const auto until = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        done_ = true;
        result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.out = ReadFile(out_);
        result.err = ReadFile(err_);
        return result;
    }

private:
    std::string out_, err_;
    pid_t pid_ = -1;
    bool done_ = false;
};

} // namespace vantor::test
