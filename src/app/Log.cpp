#include "app/Log.h"

#include "app/ProgramSettings.h"
#include "app/Views.h"

#include <cerrno>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace vantor {

namespace {

std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

std::string TwoDigits(int value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

// 1, 1.5 or 2: the shortest decimal form without trailing zeros.
std::string ShortFloat(float value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Creates a new log file named after the local time, never opening one that exists:
// a second copy started in the same second takes "_2", "_3" and so on, so no run's
// log is ever truncated. The descriptor, or -1.
int CreateLogFile(const std::string& folder, std::string& path) {
    const std::tm tm = LocalNow();
    const std::string stem = folder + "/CFGVN_LOG_" + std::to_string(tm.tm_year + 1900) + "-" +
                             TwoDigits(tm.tm_mon + 1) + "-" + TwoDigits(tm.tm_mday) + "_" + TwoDigits(tm.tm_hour) +
                             "-" + TwoDigits(tm.tm_min) + "-" + TwoDigits(tm.tm_sec);
    for (int n = 1; n <= 1000; ++n) {
        path = stem + (n == 1 ? "" : "_" + std::to_string(n)) + ".txt";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Deferred entries are written at the latest once this much waits.
constexpr std::size_t kMaxWaitingBytes = 16 * 1024;

} // namespace

std::string LocalTimeText() {
    // Formatted once a second per thread: a burst of lines shares one local-time lookup.
    thread_local std::time_t second = -1;
    thread_local char text[9] = "00:00:00";
    const std::time_t now = std::time(nullptr);
    if (now != second) {
        second = now;
        std::tm tm{};
        localtime_r(&now, &tm);
        const auto two = [](int value) { return static_cast<unsigned>(value) % 100u; };
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", two(tm.tm_hour), two(tm.tm_min), two(tm.tm_sec));
    }
    return std::string(text, 8);
}

Log::Log(Dialogs& dialogs, const std::atomic<ServiceLevel>& serviceLevel, const std::atomic<bool>& logging,
         std::function<SerialParams()> header, std::string folder)
    : dialogs_(dialogs), serviceLevel_(serviceLevel), logging_(logging), header_(std::move(header)),
      folder_(std::move(folder)) {}

Log::~Log() { close(); }

void Log::ReportError(const std::string& text) {
    flush(); // nothing waits in memory while a message box holds the program
    dialogs_.message(text, Icon::Error);
    if (serviceLevel_.load() == ServiceLevel::Full)
        write(Kind::Error, text);
}

void Log::LogInfo(const std::string& text) {
    if (wantsInfo())
        write(Kind::Info, text);
}

void Log::LogInfoDeferred(const std::string& text) {
    if (wantsInfo())
        write(Kind::Info, text, true);
}

void Log::flush() {
    std::lock_guard lock(mutex_);
    writeWaiting();
}

void Log::writeWaiting() {
    if (file_ && !waiting_.empty())
        std::fwrite(waiting_.data(), 1, waiting_.size(), file_); // a failing write is ignored
    waiting_.clear();
}

void Log::close() {
    std::lock_guard lock(mutex_);
    writeWaiting();
    closed_ = true;
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

std::string Log::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void Log::write(Kind kind, const std::string& text, bool deferred) {
    bool failed = false;
    {
        std::lock_guard lock(mutex_);
        // A worker still running at shutdown writes nothing: the run's log is complete.
        if (closed_)
            return;
        if (!file_) {
            std::string path;
            const int fd = CreateLogFile(folder_, path);
            file_ = fd >= 0 ? fdopen(fd, "w") : nullptr;
            if (!file_) {
                if (fd >= 0)
                    ::close(fd);
                failed = true;
            } else {
                // Unbuffered, so the log is complete up to the last entry if the program is killed.
                std::setvbuf(file_, nullptr, _IONBF, 0);
                path_ = path;
                SerialParams p = header_ ? header_() : SerialParams{};
                const std::string rule(54, '#');
                std::string head = rule + "\r\n";
                head += std::string("# ") + kProgramTitle + " Version " + kProgramVersion + "\r\n";
                head += "# Port:" + p.port + " Baud: " + std::to_string(p.baud) +
                        " Parity: " + std::to_string(p.parity) + " Databits: " + std::to_string(p.dataBits) +
                        " Stopbits: " + ShortFloat(p.stopBits) + " Handshake: " + std::to_string(p.handshake) + "\r\n";
                head += "# https://www.brekka-audio.example/vantor\r\n";
                head += rule + "\r\n\r\n";
                std::fputs(head.c_str(), file_);
            }
        }
        if (file_) {
            waiting_.append(kind == Kind::Info ? "INFO_Msg#" : "ERROR_Msg#");
            waiting_.append(LocalTimeText());
            waiting_.append(": ");
            waiting_.append(text);
            waiting_.append("\r\n");
            if (!deferred || waiting_.size() >= kMaxWaitingBytes)
                writeWaiting();
        }
    }
    // Shown outside the lock, and never logged, so a failing log cannot feed itself.
    if (failed)
        dialogs_.message("FAIL, can't created logfile.", Icon::Error);
}

} // namespace vantor
