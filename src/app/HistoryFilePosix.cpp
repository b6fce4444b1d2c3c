#include "app/HistoryFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vantor {

namespace {

std::string ErrorText(int error) { return std::generic_category().message(error); }

} // namespace

std::string AppendWhole(const std::string& path, std::string_view line) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return "cannot open " + path + ": " + ErrorText(errno);
    // O_APPEND puts each write() at the end, whole, on a local disk; the lock keeps a
    // write that the system splits (a network file system, a full disk that frees up)
    // from letting another writer's line in between.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // A last line cut short (a full disk, a stick pulled out) must not swallow this one:
    // the new line starts on a line of its own.
    std::string text;
    struct stat st {};
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        text = "\n";
    text += line;
    std::string problem;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            problem = "cannot write " + path + ": " + ErrorText(n < 0 ? errno : EIO);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (problem.empty() && ::fsync(fd) != 0)
        problem = "cannot write " + path + ": " + ErrorText(errno);
    ::close(fd); // drops the lock
    return problem;
}

std::string CurrentUserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    if (const char* user = std::getenv("USER"); user && *user)
        return user;
    return std::to_string(::geteuid());
}

std::string CurrentHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0')
        return name;
    return "unknown";
}

} // namespace vantor
