#include "app/MainLoop.h"

#include "app/Session.h"
#include "link/Protocol.h"
#include "link/SerialPort.h"

#include <algorithm>
#include <cstring>

namespace vantor {

namespace {
constexpr int64_t kKeepAliveMs = 500;
constexpr std::size_t kReadChunk = 4096;
// How long the handshake waits for the chip block that names the device.
constexpr int64_t kIdentityLimitMs = 2000;
} // namespace

MainLoop::MainLoop(Context& ctx)
    : ctx_(ctx), dispatcher_(ctx), start_(std::chrono::steady_clock::now()), reconnect_(ctx) {}

int64_t MainLoop::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

void MainLoop::resetLink() {
    buffer_.clear();
    taken_ = 0;
    partial_.clear();
}

bool MainLoop::lineBuffered() const {
    return std::memchr(buffer_.data() + taken_, '\n', buffer_.size() - taken_) != nullptr;
}

MainLoop::PassResult MainLoop::runPass() {
    PassResult result;
    if (inPass_)
        return result;
    inPass_ = true;
    bool lostReport = false;
    bool lossClaimed = false;

    if (ctx_.state.connected.load())
        reconnect_.stop(); // connected again, by hand or by us
    else
        reconnect_.look(nowMs());

    // After the reconnect: a link opened in this pass starts fresh here, not again in
    // the next pass (which would send its first keep-alive a second time).
    if (ctx_.link.generation() != generation_) {
        generation_ = ctx_.link.generation();
        resetLink();
        lastCheckMs_ = 0;
        dispatcher_.forgetIdentity();
        identityAskedMs_ = 0;
    }

    if (ctx_.state.connected.load()) {
        keepAlive();
        if (!readWaitingBytes()) {
            // The port is gone (cable pulled, device closed): back to not connected, once.
            SerialParams params = ctx_.settings.get().serial;
            params.port = ctx_.settings.currentPort;
            const std::string inUse = ctx_.link.port() ? ctx_.link.port()->path() : std::string();
            // A write that runs says what the loss did to it, in its own box; claimed
            // before the link closes, so the write sees the claim once it sees the loss.
            LossReport running = LossReport::Write;
            lossClaimed = ctx_.state.lossReport.compare_exchange_strong(running, LossReport::Claimed);
            // Until the device answers again the status line must not say it is there.
            Disconnect(ctx_, "Connection to the device lost!");
            resetLink();
            if (ctx_.settings.get().directconnect == 1 && !(params.port.empty() && inUse.empty()))
                reconnect_.start(params, inUse, nowMs());
            lostReport = true;
        } else if (takeLine()) {
            handleLine();
        }
    }
    if (ctx_.state.connected.load() && dispatcher_.identityAwaited()) {
        if (identityAskedMs_ == 0)
            identityAskedMs_ = std::max<int64_t>(nowMs(), 1);
        else if (nowMs() - identityAskedMs_ >= kIdentityLimitMs)
            dispatcher_.identityTimedOut();
    }
    if (!dispatcher_.identityAwaited())
        identityAskedMs_ = 0;

    if (ctx_.state.progressClose.load() == ProgressClose::Requested) {
        if (ctx_.progress().isOpen())
            ctx_.progress().close();
        ctx_.state.progressClose = ProgressClose::None;
    }

    if (ctx_.state.connected.load()) {
        result.lineWaiting = lineBuffered();
        if (ctx_.state.connectionState.load() == ConnectionState::WaitingForDevice)
            result.keepAliveDueMs = std::max<int64_t>(0, lastCheckMs_ + kKeepAliveMs - nowMs());
        else if (identityAskedMs_ != 0)
            result.keepAliveDueMs = std::max<int64_t>(0, identityAskedMs_ + kIdentityLimitMs - nowMs());
    } else if (reconnect_.active()) {
        result.reconnectDueMs = reconnect_.dueInMs(nowMs());
    }
    // The received lines' log entries go to the file together once no further line
    // waits: a burst costs one write, and the file is whole as soon as the burst is.
    if (!result.lineWaiting)
        ctx_.log.flush();
    inPass_ = false;
    // Reported once the pass is over: while the person reads the box, passes go on and
    // the port that comes back is connected again. The box runs its own event loop, and
    // the pass asked for here is the first of them there (the binding schedules the
    // next look from that pass's result, which it cannot take from this one until the
    // box is closed).
    if (lostReport) {
        ctx_.wake();
        if (!lossClaimed)
            ReportError(ctx_, "Connection to the device lost!");
    }
    if (const std::string report = dispatcher_.takeReport(); !report.empty()) {
        ctx_.wake();
        ctx_.dialogs.message(report, Icon::Warning);
    }
    return result;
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
    if (lineBuffered())
        return true;
    // What was taken goes once per read, not once per line.
    buffer_.erase(0, taken_);
    taken_ = 0;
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
        if (static_cast<std::size_t>(n) < sizeof chunk || lineBuffered())
            return true;
    }
}

bool MainLoop::takeLine() {
    const char* const begin = buffer_.data() + taken_;
    const std::size_t waiting = buffer_.size() - taken_;
    const auto* feed = static_cast<const char*>(std::memchr(begin, '\n', waiting));
    const char* const end = feed ? feed : begin + waiting;
    // CR and NUL add nothing; the rest is copied a run at a time.
    for (const char* run = begin; run < end;) {
        const char* stop = run;
        while (stop < end && *stop != '\r' && *stop != '\0')
            ++stop;
        const std::size_t room = kMaxLineBytes - std::min(partial_.size(), kMaxLineBytes);
        partial_.append(run, std::min(static_cast<std::size_t>(stop - run), room));
        run = stop < end ? stop + 1 : stop;
    }
    taken_ += static_cast<std::size_t>(end - begin) + (feed ? 1 : 0);
    if (!feed)
        return false;
    line_.clear();
    AppendLatin1AsUtf8(partial_, line_);
    partial_.clear();
    return !line_.empty();
}

void MainLoop::handleLine() {
    monitorLine_.assign(LocalTimeText());
    monitorLine_.append(": ");
    monitorLine_.append(line_);
    ctx_.view().addMonitorLine(monitorLine_);
    if (ctx_.log.wantsInfo()) {
        logLine_.assign("INPUT#");
        logLine_.append(line_);
        // Written once the lines already waiting are handled (see runPass).
        ctx_.log.LogInfoDeferred(logLine_);
    }
    dispatcher_.dispatch(line_);
}

} // namespace vantor
