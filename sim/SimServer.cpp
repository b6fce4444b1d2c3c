// Serving the pty: opening it and its link, and the thread that reads command lines
// from it and writes the answers out at the pace of the wire.

#include "SimServer.h"
#include "SimMemory.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vantor::sim {

namespace {

using Clock = std::chrono::steady_clock;

// A device has a small line buffer; a runaway line must not eat the simulator's memory.
constexpr std::size_t kMaxLineLength = 4096;
// Stream lines are produced a little ahead of the wire, never all at once. Unpaced, a
// device that dumps its buffer keeps the pty full: then the reader sets the pace.
constexpr std::size_t kStreamAhead = 1024;
constexpr std::size_t kBurstAhead = 256 * 1024;
// A full-speed USB adapter: 64-byte bulk packets, 1 ms frames, and a latency timer that
// sends a partly filled packet while the line is still busy (16 ms, the common default).
constexpr std::size_t kUsbPacket = 64;
constexpr auto kUsbFrame = std::chrono::milliseconds(1);
constexpr auto kUsbLatency = std::chrono::milliseconds(16);

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

} // namespace

void SimServer::closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

SimServer::SimServer(SimOptions options)
    : options_(std::move(options)), silent_(options_.silent), device_(options_.model, options_.device) {
    for (std::size_t i = 0; i < options_.chip.size(); ++i)
        if (!options_.chip[i].empty())
            device_.settings().chip[i] = options_.chip[i];
}

SimServer::~SimServer() { stop(); }

bool SimServer::openPty(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        return fail(SystemError("posix_openpt"));
    }
    char name[PATH_MAX];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        return fail(SystemError("pseudo-terminal setup"));
    }
    slavePath_ = name;

    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        return fail(SystemError("open " + slavePath_));
    }
    // The line discipline sits on the slave side: without raw mode it would echo the
    // client's commands back and turn CR into LF.
    termios raw{};
    if (::tcgetattr(slave_, &raw) != 0) {
        return fail(SystemError("tcgetattr"));
    }
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(slave_, TCSANOW, &raw) != 0) {
        return fail(SystemError("tcsetattr"));
    }
    if (::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) {
        return fail(SystemError("fcntl"));
    }
    if (!options_.linkPath.empty()) {
        struct stat st {};
        if (::lstat(options_.linkPath.c_str(), &st) == 0) {
            // Only a link left behind by an earlier run is replaced, never a real file.
            if (!S_ISLNK(st.st_mode)) {
                return fail(options_.linkPath + " exists and is not a symbolic link");
            }
            ::unlink(options_.linkPath.c_str());
        }
        if (::symlink(slavePath_.c_str(), options_.linkPath.c_str()) != 0) {
            return fail(SystemError("symlink " + options_.linkPath));
        }
        linked_ = true;
    }
    return true;
}

bool SimServer::start(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        closeAll();
        return false;
    };
    if (thread_.joinable() || master_ >= 0) {
        return fail("already started");
    }
    if (!options_.statePath.empty()) {
        // A device that was never written holds its factory settings; they are what
        // the file says from the start, so a reader finds them there too.
        std::string why;
        std::lock_guard<std::mutex> lock(mutex_);
        if (::access(options_.statePath.c_str(), F_OK) == 0) {
            if (!LoadMemory(options_.statePath, device_.settings(), &why)) {
                return fail(why);
            }
            remembered_ = MemoryText(device_.settings());
        } else {
            remembered_ = MemoryText(device_.settings());
            if (!SaveMemory(options_.statePath, remembered_, &why)) {
                return fail(why);
            }
        }
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        return fail(SystemError("eventfd"));
    }
    std::string why;
    if (!openPty(&why)) {
        return fail(why);
    }

    thread_ = std::thread(&SimServer::run, this);
    return true;
}

void SimServer::stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    closeAll();
}

void SimServer::closeAll() {
    closeFd(master_);
    closeFd(slave_);
    closeFd(wake_);
    if (linked_) {
        // Leave the path alone if someone has pointed it elsewhere meanwhile.
        char target[PATH_MAX];
        const ssize_t length = ::readlink(options_.linkPath.c_str(), target, sizeof target - 1);
        if (length >= 0 && std::string(target, static_cast<std::size_t>(length)) == slavePath_) {
            ::unlink(options_.linkPath.c_str());
        }
        linked_ = false;
    }
}

std::vector<std::string> SimServer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {received_.begin(), received_.end()};
}

SimDevice SimServer::device() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_;
}

void SimServer::editDevice(const std::function<void(SimDevice&)>& edit) {
    std::lock_guard<std::mutex> lock(mutex_);
    edit(device_);
    remember();
}

SimServer::Served SimServer::serve() {
    const bool paced = options_.baud > 0;
    const bool packets = paced && !options_.byteByByte;
    // Ten bits per byte: start, eight data, stop.
    const auto byteTime =
        paced ? std::chrono::nanoseconds(10'000'000'000LL / options_.baud) : std::chrono::nanoseconds(0);
    // Byte by byte, roughly two milliseconds of wire time per write keeps wake-ups low at
    // high rates while a 9600-baud answer still trickles out byte by byte.
    const std::size_t chunk = paced ? std::max<std::size_t>(1, static_cast<std::size_t>(options_.baud) / 5000) : 65536;

    std::string outbox;
    std::size_t sent = 0;
    Clock::time_point wireFreeAt = Clock::now();
    bool streaming = false;
    long streamNext = 1;
    bool waitWritable = false;
    Clock::time_point drainUntil{};
    Clock::time_point emptySince{};
    char input[4096];
    // In packets: of outbox past `sent`, the bytes that crossed the wire into the adapter.
    std::size_t held = 0;
    Clock::time_point heldSince;
    // A hang-up leaves the last packet a moment to be read: closing the master
    // discards what the client has not read yet.
    Clock::time_point hangupFrom = Clock::now();
    const Clock::time_point frameZero = Clock::now();
    if (options_.stream > 0 && options_.streamAfterMs > 0 && !streamStarted_) {
        pending_.push_back({frameZero + std::chrono::milliseconds(options_.streamAfterMs), {}, true});
        streamStarted_ = true;
    }
    const auto nextFrame = [&](Clock::time_point t) {
        const auto frames = (t - frameZero + kUsbFrame - Clock::duration(1)) / kUsbFrame;
        return frameZero + frames * kUsbFrame;
    };

    for (;;) {
        Clock::time_point now = Clock::now();
        const bool wireIdle = sent + held == outbox.size();
        while (!pending_.empty() && pending_.front().due <= now) {
            outbox += pending_.front().bytes;
            streaming = streaming || pending_.front().startsStream;
            pending_.pop_front();
        }
        while (streaming && outbox.size() - sent < (paced ? kStreamAhead : kBurstAhead)) {
            if (streamNext > options_.stream) {
                streaming = false;
                break;
            }
            outbox += "TEMP: " + std::to_string(streamNext++) + "C\r\n";
        }
        if (packets && wireIdle && sent + held < outbox.size()) {
            wireFreeAt = std::max(wireFreeAt, now); // the wire starts again from now
        }
        if (sent == outbox.size()) {
            outbox.clear();
            sent = 0;
        }
        bool draining = false;
        if (hangupDue_ && outbox.empty() && pending_.empty() && !streaming && now >= wireFreeAt && now >= hangupFrom) {
            // The cable is pulled once the client has taken in the last answer (within
            // a bound): closing the master flushes what it has not read yet, and a
            // count of sent lines should not depend on that race.
            if (drained(now, drainUntil, emptySince)) {
                hangUp(!replugDue_);
                return Served::HungUp;
            }
            draining = true;
        }

        Clock::time_point packetDue = Clock::time_point::max();
        if (packets && !waitWritable) {
            while (sent + held < outbox.size() && wireFreeAt + byteTime <= now) {
                wireFreeAt += byteTime;
                if (held++ == 0) {
                    heldSince = wireFreeAt;
                }
            }
            const std::size_t onWire = outbox.size() - sent - held;
            if (held > 0 && (held >= kUsbPacket || onWire == 0 || now - heldSince >= kUsbLatency)) {
                const ssize_t written = ::write(master_, outbox.data() + sent, held);
                if (written > 0) {
                    sentLines_.fetch_add(std::count(outbox.data() + sent, outbox.data() + sent + written, '\n'));
                    sent += static_cast<std::size_t>(written);
                    held -= static_cast<std::size_t>(written);
                    heldSince = now;
                    hangupFrom = now + 2 * kUsbFrame;
                    if (sent > 65536) {
                        outbox.erase(0, sent);
                        sent = 0;
                    }
                } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    waitWritable = true;
                } else if (written < 0 && errno != EINTR) {
                    return Served::Stopped;
                }
            }
            // The next packet: full, the wire drained, or the latency timer run out,
            // handed over at the frame after.
            if (held + onWire > 0) {
                const std::size_t toFull = held >= kUsbPacket ? 0 : kUsbPacket - held;
                const std::size_t untilDue = std::min(toFull, onWire);
                Clock::time_point due = wireFreeAt + byteTime * static_cast<long>(std::max<std::size_t>(untilDue, 1));
                due = std::min(due, (held > 0 ? heldSince : wireFreeAt + byteTime) + kUsbLatency);
                packetDue = nextFrame(std::max(due, now + Clock::duration(1)));
            }
        } else if (!outbox.empty() && !waitWritable && now >= wireFreeAt) {
            const std::size_t n = std::min(chunk, outbox.size() - sent);
            const ssize_t written = ::write(master_, outbox.data() + sent, n);
            if (written > 0) {
                sentLines_.fetch_add(std::count(outbox.data() + sent, outbox.data() + sent + written, '\n'));
                sent += static_cast<std::size_t>(written);
                wireFreeAt = std::max(wireFreeAt, now) + byteTime * written;
                if (sent > 65536) {
                    outbox.erase(0, sent);
                    sent = 0;
                }
            } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                waitWritable = true; // the client is not reading; wait until it does
            } else if (written < 0 && errno != EINTR) {
                return Served::Stopped;
            }
        }

        // Sleep until the next thing is due: a delayed answer, or the wire being free.
        bool timed = false;
        Clock::time_point wakeAt = Clock::time_point::max();
        if (!pending_.empty()) {
            wakeAt = pending_.front().due;
            timed = true;
        }
        if (packets) {
            if (packetDue != Clock::time_point::max()) {
                wakeAt = std::min(wakeAt, packetDue);
                timed = true;
            }
            if (hangupDue_ && sent == outbox.size()) {
                wakeAt = std::min(wakeAt, std::max(wireFreeAt, hangupFrom));
                timed = true;
            }
        } else if ((sent < outbox.size() && !waitWritable) || streaming || hangupDue_) {
            wakeAt = std::min(wakeAt, wireFreeAt);
            timed = true;
        }
        if (draining) {
            wakeAt = std::min(wakeAt, Clock::now() + std::chrono::milliseconds(1));
        }
        timespec timeout{};
        if (timed) {
            const auto wait = std::max(Clock::duration::zero(), wakeAt - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        }
        pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (waitWritable ? POLLOUT : 0)), 0}, {wake_, POLLIN, 0}};
        if (::ppoll(fds, 2, timed ? &timeout : nullptr, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Served::Stopped;
        }
        if (fds[1].revents != 0) {
            return Served::Stopped;
        }
        if ((fds[0].revents & POLLOUT) != 0) {
            waitWritable = false;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const ssize_t got = ::read(master_, input, sizeof input);
            if (got < 0 && errno != EAGAIN && errno != EINTR) {
                return Served::Stopped;
            }
            now = Clock::now();
            for (ssize_t i = 0; i < got; ++i) {
                const char byte = input[i];
                if (byte == '\r') {
                    continue;
                }
                if (byte == '\n') {
                    takeLine(partial_, now);
                    partial_.clear();
                } else if (partial_.size() < kMaxLineLength) {
                    partial_.push_back(byte);
                }
            }
        } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // Cannot happen while the slave is held open; if it does, spinning on it
            // would burn a core, so the device simply stops.
            return Served::Stopped;
        }
    }
}

} // namespace vantor::sim
