#pragma once
// The argument and environment arrays posix_spawn takes, for a child started by a test
// or a benchmark: our own environment with the given entries put over it.

#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace vantor::test {

class SpawnArgs {
public:
    // `env` holds "NAME=value" entries; each replaces an inherited one of the same name
    // (getenv() would otherwise find the inherited one first).
    SpawnArgs(std::vector<std::string> argv, const std::vector<std::string>& env) : args_(std::move(argv)) {
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string& given : env)
                replaced = replaced || given.rfind(name, 0) == 0;
            if (!replaced)
                environment_.push_back(entry);
        }
        environment_.insert(environment_.end(), env.begin(), env.end());
        for (std::string& a : args_)
            argv_.push_back(a.data());
        argv_.push_back(nullptr);
        for (std::string& e : environment_)
            envp_.push_back(e.data());
        envp_.push_back(nullptr);
    }
    SpawnArgs(const SpawnArgs&) = delete;
    SpawnArgs& operator=(const SpawnArgs&) = delete;

    const char* path() const { return argv_[0]; }
    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

private:
    std::vector<std::string> args_, environment_;
    std::vector<char*> argv_, envp_;
};

} // namespace vantor::test
