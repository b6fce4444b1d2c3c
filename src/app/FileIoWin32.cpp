// The file rules of FileIo.h in Windows terms: the data goes to a temporary file
// beside the target and MoveFileEx puts it in place, so a crash or a full disk leaves
// the old file or the new one; a read-only file is refused; folders and devices are
// not files. Windows has no symlinks a user makes in passing, so none are followed.
#include "app/FileIo.h"

#include "link/ErrnoWin32.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <windows.h>

namespace vantor {

namespace {

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (ok())
            ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

int LastErrno() { return ErrnoFromWin32(::GetLastError()); }

// Opens `path` for reading only if it is a file on a disk (not a folder, a console, a
// pipe or a port), shared so that a file another program has open can still be read.
HANDLE OpenRegular(const std::string& path, uint64_t& size) {
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return h;
    LARGE_INTEGER length{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !::GetFileSizeEx(h, &length)) {
        ::CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    size = static_cast<uint64_t>(length.QuadPart);
    return h;
}

bool ReadUpTo(HANDLE h, std::string& data) {
    std::size_t got = 0;
    while (got < data.size()) {
        const std::size_t left = data.size() - got;
        DWORD n = 0;
        if (!::ReadFile(h, data.data() + got, left > 0x100000 ? 0x100000 : static_cast<DWORD>(left), &n, nullptr))
            return false;
        if (n == 0)
            break;
        got += n;
    }
    data.resize(got);
    return true;
}

bool WriteAll(HANDLE h, std::string_view data) {
    while (!data.empty()) {
        DWORD n = 0;
        const DWORD want = data.size() > 0x100000 ? 0x100000 : static_cast<DWORD>(data.size());
        if (!::WriteFile(h, data.data(), want, &n, nullptr) || n == 0)
            return false;
        data.remove_prefix(n);
    }
    return true;
}

SaveResult Refused(SaveStatus status, int error, std::string target) {
    SaveResult result;
    result.status = status;
    result.error = error;
    result.target = std::move(target);
    return result;
}

} // namespace

FileRead ReadFileBounded(const std::string& path, std::size_t maxBytes) {
    FileRead result;
    uint64_t size = 0;
    const Handle h(OpenRegular(path, size));
    if (!h.ok())
        return result;
    if (size > maxBytes) {
        result.status = FileRead::Status::TooLarge;
        return result;
    }
    // One byte more than the file held tells a file that grew since it was measured.
    result.data.assign(static_cast<std::size_t>(size) + 1, '\0');
    if (!ReadUpTo(h.get(), result.data)) {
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
    uint64_t size = 0;
    const Handle h(OpenRegular(path, size));
    if (!h.ok())
        return std::nullopt;
    std::string data(size < maxBytes ? static_cast<std::size_t>(size) : maxBytes, '\0');
    if (!ReadUpTo(h.get(), data))
        return std::nullopt;
    return data;
}

SaveResult SaveFile(const std::string& path, std::string_view data) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return Refused(SaveStatus::NotRegular, 0, path);
    // A read-only file is read-only on purpose, also for an administrator.
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return Refused(SaveStatus::PermissionDenied, EACCES, path);

    // A name of our own beside the target: the process and a counter make it unique
    // among runs, and CREATE_NEW refuses a leftover.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temp = path + ".tmp-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
        created = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (created == INVALID_HANDLE_VALUE) {
        const int e = LastErrno();
        return Refused(e == EACCES ? SaveStatus::PermissionDenied : SaveStatus::Failed, e, path);
    }
    bool ok;
    int e = 0;
    {
        const Handle h(created);
        ok = WriteAll(h.get(), data) && ::FlushFileBuffers(h.get());
        if (!ok)
            e = LastErrno();
    }
    // The replaced file's attributes (hidden, archive...) go to the new one.
    if (ok && exists)
        (void)::SetFileAttributesA(temp.c_str(), attributes);
    if (ok && !::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        e = LastErrno();
        ok = false;
    }
    if (!ok) {
        ::DeleteFileA(temp.c_str());
        return Refused(e == EACCES ? SaveStatus::PermissionDenied : SaveStatus::Failed, e, path);
    }
    SaveResult result;
    result.status = SaveStatus::Ok;
    result.target = path;
    return result;
}

std::optional<std::size_t> RegularFileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return std::nullopt;
    return static_cast<std::size_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
}

int MakeFolder(const std::string& path) {
    if (::CreateDirectoryA(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;
    return LastErrno();
}

bool NameTaken(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

} // namespace vantor
