/*
 * Turns the stored settings and script steps into lines of text and back, and moves that text to
 * and from a file. ReadMemoryText parses into a copy and commits it only when every line reads, so
 * a bad file leaves `settings` untouched. LoadMemory reads a bounded number of bytes and then
 * parses them. SaveMemory writes a temporary file and renames it over the target. Every failure
 * goes through Fail, which fills the optional error string.
 */
#include "SimMemory.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::sim {

namespace {

// The first line must equal this exactly; anything else makes ReadMemoryText reject the whole
// text.
constexpr const char* kHeader = "vantor-sim memory 1";
// Far more than a device holds; a bigger file is not one of ours.
constexpr off_t kMaxMemoryBytes = 64 * 1024;

// Returns false so that callers can write `return Fail(...)`; a null `error` simply drops the
// reason.
bool Fail(std::string* error, const std::string& why) {
    if (error != nullptr) {
        *error = why;
    }
    return false;
}

// The whole text must be a number within range: "12x" fails on the trailing byte, and "65536"
// fails the ampport range.
bool ToInt(const std::string& text, int low, int high, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

} // namespace

std::string MemoryText(const SimSettings& settings) {
    std::string text = std::string(kHeader) + "\n";
    text += "ip " + settings.deviceIp + "\n";
    text += "net " + settings.netmask + "\n";
    text += "ampip " + settings.ampIp + "\n";
    text += "ampport " + std::to_string(settings.ampPort) + "\n";
    text += "loading " + std::to_string(settings.loadingMode) + "\n";
    for (int slot = 0; slot < kScriptSlots; ++slot) {
        for (int position = 0; position < kScriptSteps; ++position) {
            const std::string& payload =
                settings.scripts[static_cast<std::size_t>(slot)][static_cast<std::size_t>(position)];
            // Empty steps are not written; because the reader clears every slot first, a step
            // missing from the file reads back as empty.
            if (!payload.empty()) {
                text += "step " + std::to_string(slot + 1) + " " + std::to_string(position + 1) + " " + payload + "\n";
            }
        }
    }
    return text;
}

bool ReadMemoryText(const std::string& text, SimSettings& settings, std::string* error) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        return Fail(error, "not a vantor-sim memory file");
    }
    // Works on a copy: chip, temperature and loadToPreset carry over unchanged, while the scripts
    // are cleared so that the file alone defines them.
    SimSettings read = settings;
    for (auto& slot : read.scripts) {
        slot.fill("");
    }
    // Starts at 1 for the header, so `number` is the file's own line number when an error is
    // reported.
    int number = 1;
    while (std::getline(in, line)) {
        ++number;
        const std::size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        // Every key needs a non-empty value; a blank line has the key "" and fails in the final
        // else.
        bool ok = !value.empty();
        if (key == "ip") {
            read.deviceIp = value;
        } else if (key == "net") {
            read.netmask = value;
        } else if (key == "ampip") {
            read.ampIp = value;
        } else if (key == "ampport") {
            ok = ToInt(value, 0, 65535, read.ampPort);
        } else if (key == "loading") {
            ok = ToInt(value, 0, 255, read.loadingMode);
        } else if (key == "step") {
            const std::size_t second = value.find(' ');
            const std::size_t third = second == std::string::npos ? second : value.find(' ', second + 1);
            int slot = 0;
            int position = 0;
            ok = third != std::string::npos && ToInt(value.substr(0, second), 1, kScriptSlots, slot) &&
                 ToInt(value.substr(second + 1, third - second - 1), 1, kScriptSteps, position) &&
                 third + 1 < value.size();
            if (ok) {
                read.scripts[static_cast<std::size_t>(slot - 1)][static_cast<std::size_t>(position - 1)] =
                    value.substr(third + 1);
            }
        } else {
            ok = false;
        }
        if (!ok) {
            return Fail(error, "line " + std::to_string(number) + " cannot be read: " + line);
        }
    }
    settings = read;
    return true;
}

bool LoadMemory(const std::string& path, SimSettings& settings, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Fail(error, path + ": " + std::strerror(errno));
    }
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // Reading stops once the text has passed the limit, so at most one buffer beyond it is read
    // before the size check rejects the file.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && static_cast<off_t>(text.size()) <= kMaxMemoryBytes) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // Saved before close, which may overwrite errno.
    const int readErrno = errno;
    ::close(fd);
    if (got < 0) {
        return Fail(error, path + ": " + std::strerror(readErrno));
    }
    if (static_cast<off_t>(text.size()) > kMaxMemoryBytes) {
        return Fail(error, path + ": too big for a vantor-sim memory file");
    }
    std::string why;
    if (!ReadMemoryText(text, settings, &why)) {
        return Fail(error, path + ": " + why);
    }
    return true;
}

bool SaveMemory(const std::string& path, const std::string& text, std::string* error) {
    std::string temp = path + ".tmp-XXXXXX";
    // mkstemp replaces the X's in `temp` in place, which is why `temp` must be mutable; the file
    // sits in the target's folder so that the rename never crosses filesystems.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return Fail(error, temp + ": " + std::strerror(errno));
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as a failure, so the loop cannot spin forever.
        if (n <= 0) {
            const int writeErrno = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return Fail(error, temp + ": " + std::strerror(writeErrno));
        }
        done += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file for its owner alone; the memory is no secret.
    [[maybe_unused]] const int mode = ::fchmod(fd, 0644);
    // A failed close can mean lost data; in that case, or if the rename fails, the temporary file
    // is removed and the old file stays as it was.
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int renameErrno = errno;
        ::unlink(temp.c_str());
        return Fail(error, path + ": " + std::strerror(renameErrno));
    }
    return true;
}

} // namespace vantor::sim
