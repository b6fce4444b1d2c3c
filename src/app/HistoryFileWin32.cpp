// The history file in Windows terms: FILE_APPEND_DATA puts every write at the end, and
// LockFileEx over the whole file keeps two programs' lines apart.
#include "app/HistoryFile.h"

#include "link/ErrnoWin32.h"

#include <cstdlib>
#include <system_error>
#include <windows.h>

namespace vantor {

namespace {

std::string LastErrorText() { return std::generic_category().message(ErrnoFromWin32(::GetLastError())); }

} // namespace

std::string AppendWhole(const std::string& path, std::string_view line) {
    HANDLE h = ::CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "cannot open " + path + ": " + LastErrorText();
    OVERLAPPED whole{};
    const bool locked = ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
    // A last line cut short (a full disk, a stick pulled out) must not swallow this one:
    // the new line starts on a line of its own.
    std::string text;
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(h, &size) && size.QuadPart > 0) {
        OVERLAPPED at{};
        const ULONGLONG lastAt = static_cast<ULONGLONG>(size.QuadPart - 1);
        at.Offset = static_cast<DWORD>(lastAt & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(lastAt >> 32);
        char last = '\n';
        DWORD got = 0;
        if (::ReadFile(h, &last, 1, &got, &at) && got == 1 && last != '\n')
            text = "\n";
    }
    text += line;
    line = text;
    std::string problem;
    while (!line.empty()) {
        DWORD n = 0;
        const DWORD want = line.size() > 0x100000 ? 0x100000 : static_cast<DWORD>(line.size());
        if (!::WriteFile(h, line.data(), want, &n, nullptr) || n == 0) {
            problem = "cannot write " + path + ": " + LastErrorText();
            break;
        }
        line.remove_prefix(n);
    }
    if (problem.empty() && !::FlushFileBuffers(h))
        problem = "cannot write " + path + ": " + LastErrorText();
    if (locked)
        ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    ::CloseHandle(h);
    return problem;
}

std::string CurrentUserName() {
    char name[256];
    DWORD size = sizeof name;
    if (::GetUserNameA(name, &size) && size > 1)
        return std::string(name, size - 1);
    if (const char* user = std::getenv("USERNAME"); user && *user)
        return user;
    return "unknown";
}

std::string CurrentHostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof name;
    if (::GetComputerNameA(name, &size) && size > 0)
        return std::string(name, size);
    if (const char* host = std::getenv("COMPUTERNAME"); host && *host)
        return host;
    return "unknown";
}

} // namespace vantor
