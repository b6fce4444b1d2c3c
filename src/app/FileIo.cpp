#include "app/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

namespace {

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Best effort: the rename is already visible; this only makes it survive a power cut.
    (void)::fsync(fd);
    ::close(fd);
}

// Opens `path` for reading only if it is a regular file; -1 otherwise.
int OpenRegular(const std::string& path, struct stat& st) {
    // O_NONBLOCK so that a FIFO under the name cannot hang the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ReadUpTo(int fd, std::string& data) {
    size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    data.resize(got);
    return true;
}

} // namespace

FileRead ReadFileBounded(const std::string& path, std::size_t maxBytes) {
    FileRead result;
    struct stat st {};
    const int fd = OpenRegular(path, st);
    if (fd < 0)
        return result;
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        result.status = FileRead::Status::TooLarge;
        return result;
    }
    // One byte more than the file held tells a file that grew since fstat.
    const auto size = static_cast<size_t>(st.st_size);
    result.data.assign(size + 1, '\0');
    const bool ok = ReadUpTo(fd, result.data);
    ::close(fd);
    if (!ok) {
        result.data.clear();
        return result;
    }
    if (result.data.size() > maxBytes) {
        result.data.clear();
        result.status = FileRead::Status::TooLarge;
        return result;
    }
    result.status = FileRead::Status::Ok;
    return result;
}

std::optional<std::string> ReadFileHead(const std::string& path, std::size_t maxBytes) {
    struct stat st {};
    const int fd = OpenRegular(path, st);
    if (fd < 0)
        return std::nullopt;
    const auto size = static_cast<uint64_t>(st.st_size);
    std::string data(size < maxBytes ? static_cast<size_t>(size) : maxBytes, '\0');
    const bool ok = ReadUpTo(fd, data);
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return data;
}

bool WriteFileAtomically(const std::string& path, std::string_view data) {
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;

    // mkostemp creates the file private to the user; keep the mode the file had, or
    // give a new one the usual mode of a plain document.
    struct stat st {};
    const mode_t mode = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 0777) : 0644;

    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolderOf(path);
    return true;
}

std::optional<std::size_t> RegularFileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::size_t>(st.st_size);
}

} // namespace vantor
