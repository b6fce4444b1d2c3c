#include "app/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Follows `path` through its symlinks to the name that is finally written, which need
// not exist yet (a dangling link names the file the save creates).
std::optional<std::string> ResolveLinks(std::string path, int& error) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            error = errno;
            return std::nullopt;
        }
        target.resize(static_cast<size_t>(n));
        path = target.starts_with('/') ? target : FolderOf(path) + "/" + target;
    }
    error = ELOOP;
    return std::nullopt;
}

// Root may write anything, so access() says yes to a file that is read-only on
// purpose; for root a file needs at least one write bit. Everyone else asks the
// kernel, which knows groups and ACLs.
bool MayWrite(const std::string& path, const struct stat& st) {
    if (::geteuid() == 0)
        return (st.st_mode & 0222) != 0;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

SaveResult Refused(SaveStatus status, int error, std::string target) {
    SaveResult result;
    result.status = status;
    result.error = error;
    result.target = std::move(target);
    return result;
}

} // namespace

SaveResult SaveFile(const std::string& path, std::string_view data) {
    int error = 0;
    const auto resolved = ResolveLinks(path, error);
    if (!resolved)
        return Refused(SaveStatus::Failed, error, path);
    const std::string& target = *resolved;

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return Refused(SaveStatus::NotRegular, 0, target);
    if (exists && !MayWrite(target, st))
        return Refused(SaveStatus::PermissionDenied, EACCES, target);

    std::string temp = target + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return Refused(e == EACCES || e == EPERM || e == EROFS ? SaveStatus::PermissionDenied : SaveStatus::Failed, e,
                       target);
    }

    // mkostemp creates the file private to the user; keep the mode the file had, or
    // give a new one the usual mode of a plain document. Root saving someone else's
    // file gives it back to its owner.
    const mode_t mode = exists ? (st.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0;
    if (ok && exists && ::geteuid() == 0 && (st.st_uid != 0 || st.st_gid != 0) &&
        ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // A file system without owners (vfat, some network shares) refuses; the saved
        // file is then root's, and the save itself stands.
    }
    ok = ok && WriteAll(fd, data) && ::fsync(fd) == 0;
    int e = ok ? 0 : errno;
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
        e = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return Refused(SaveStatus::Failed, e, target);
    }
    SyncFolderOf(target);
    SaveResult result;
    result.status = SaveStatus::Ok;
    result.target = target;
    return result;
}

std::optional<std::size_t> RegularFileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::size_t>(st.st_size);
}

} // namespace vantor

namespace vantor {

int MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

bool NameTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace vantor
