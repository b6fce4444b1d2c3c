#include "app/MainLoop.h"

#include "app/Session.h"
#include "link/Protocol.h"
#include "link/SerialPort.h"

#include <algorithm>
#include <unistd.h>

namespace vantor {

namespace {
constexpr int64_t kKeepAliveMs = 500;
constexpr int64_t kReconnectMs = 500;
constexpr std::size_t kReadChunk = 4096;
} // namespace

MainLoop::MainLoop(Context& ctx) : ctx_(ctx), dispatcher_(ctx), start_(std::chrono::steady_clock::now()) {}

int64_t MainLoop::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

void MainLoop::resetLink() {
    buffer_.clear();
    partial_.clear();
}

MainLoop::PassResult MainLoop::runPass() {
    PassResult result;
    if (inPass_)
        return result;
    inPass_ = true;

    if (ctx_.link.generation() != generation_) {
        generation_ = ctx_.link.generation();
        resetLink();
        lastCheckMs_ = 0;
    }

    if (ctx_.state.connected.load())
        lost_.reset(); // connected again, by hand or by us
    else if (lost_)
        reconnect();

    if (ctx_.state.connected.load()) {
        keepAlive();
        if (!readWaitingBytes()) {
            // The port is gone (cable pulled, device closed): back to not connected, once.
            SerialParams params = ctx_.settings.get().serial;
            params.port = ctx_.settings.currentPort;
            Disconnect(ctx_);
            resetLink();
            if (ctx_.settings.get().directconnect == 1 && !params.port.empty()) {
                lost_ = params;
                nextReconnectMs_ = nowMs() + kReconnectMs;
            }
            ReportError(ctx_, "Connection to the device lost!");
        } else {
            std::string line;
            if (takeLine(line))
                handleLine(line);
        }
    }

    if (ctx_.state.progressClose.load() == ProgressClose::Requested) {
        if (ctx_.progress().isOpen())
            ctx_.progress().close();
        ctx_.state.progressClose = ProgressClose::None;
    }

    if (ctx_.state.connected.load()) {
        result.lineWaiting = buffer_.find('\n') != std::string::npos;
        if (ctx_.state.connectionState.load() == ConnectionState::WaitingForDevice)
            result.keepAliveDueMs = std::max<int64_t>(0, lastCheckMs_ + kKeepAliveMs - nowMs());
    } else if (lost_) {
        result.reconnectDueMs = std::max<int64_t>(0, nextReconnectMs_ - nowMs());
    }
    inPass_ = false;
    return result;
}

void MainLoop::reconnect() {
    const int64_t now = nowMs();
    if (now < nextReconnectMs_)
        return;
    nextReconnectMs_ = now + kReconnectMs;
    // Only a port that is there again is opened; an open that fails (not yet ready,
    // taken by another program) is tried again quietly.
    if (::access(lost_->port.c_str(), F_OK) != 0)
        return;
    const SerialParams params = *lost_;
    if (OpenLink(ctx_, params)) {
        lost_.reset();
        LogInfo(ctx_, "OPEN#Reconnected to " + params.port);
    }
}

void MainLoop::keepAlive() {
    if (ctx_.state.connectionState.load() != ConnectionState::WaitingForDevice)
        return;
    int64_t now = nowMs();
    if (lastCheckMs_ == 0 || now - lastCheckMs_ >= kKeepAliveMs) {
        SendCommand(ctx_, "/ss/check");
        lastCheckMs_ = std::max<int64_t>(now, 1);
    }
}

bool MainLoop::readWaitingBytes() {
    SerialPort* port = ctx_.link.port();
    if (!port)
        return false;
    // While a whole line is still buffered the rest waits in the port, so a fast device
    // fills the kernel's buffer rather than ours.
    if (buffer_.find('\n') != std::string::npos)
        return true;
    // Only what waits is read, so the pass never blocks. Whole lines beyond the first
    // stay in buffer_ for the next passes, as they would stay in the port.
    char chunk[kReadChunk];
    for (;;) {
        long n = port->readAvailable(chunk, sizeof chunk);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof chunk || buffer_.find('\n') != std::string::npos)
            return true;
    }
}

bool MainLoop::takeLine(std::string& line) {
    std::size_t i = 0;
    bool complete = false;
    for (; i < buffer_.size(); ++i) {
        char c = buffer_[i];
        if (c == '\n') {
            complete = true;
            ++i;
            break;
        }
        if (c == '\r' || c == '\0')
            continue;
        if (partial_.size() < kMaxLineBytes)
            partial_.push_back(c);
    }
    buffer_.erase(0, i);
    if (!complete)
        return false;
    line = Latin1ToUtf8(partial_);
    partial_.clear();
    return !line.empty();
}

void MainLoop::handleLine(const std::string& line) {
    ctx_.view().addMonitorLine(LocalTimeText() + ": " + line);
    LogInfo(ctx_, "INPUT#" + line);
    dispatcher_.dispatch(line);
}

} // namespace vantor
