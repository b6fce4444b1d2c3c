// The commands the device takes in: each received line is handed to the device, its
// answers are queued for their time, and a changed memory is saved.

#include "SimMemory.h"
#include "SimServer.h"

#include <algorithm>
#include <cstdio>

namespace vantor::sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReceivedKept = 4096;

} // namespace

void SimServer::remember() {
    if (options_.statePath.empty()) {
        return;
    }
    std::string text = MemoryText(device_.settings());
    if (text == remembered_) {
        return;
    }
    // A memory that cannot be written is a device that forgets: say so, but keep serving.
    std::string why;
    if (!SaveMemory(options_.statePath, text, &why)) {
        std::fprintf(stderr, "vantor-sim: %s\n", why.c_str());
    }
    remembered_ = std::move(text);
}

void SimServer::takeLine(const std::string& line, Clock::time_point now) {
    if (hangupDue_) {
        return; // the device is about to go away and no longer listens
    }
    const long count = lineCount_.fetch_add(1) + 1;
    std::vector<std::string> replies;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(line);
        if (received_.size() > kReceivedKept) {
            received_.pop_front();
        }
        replies = device_.handle(line);
        remember();
    }

    const std::string keyword = SimDevice::Keyword(line);
    const bool isCheck = keyword == "/SS/CHECK";
    int delayMs = options_.slowMs;
    for (const LateReply& late : options_.lateReplies) {
        if (SimDevice::Keyword(late.keyword) == keyword) {
            delayMs += late.ms;
        }
    }
    Pending answer{now + std::chrono::milliseconds(delayMs), {}, false};
    if (!silent_.load()) {
        if (isCheck && options_.longLine > 0 && !longLineSent_) {
            answer.bytes.assign(options_.longLine, 'x');
            longLineSent_ = true;
        }
        for (const std::string& reply : replies) {
            answer.bytes += reply;
            answer.bytes += "\r\n";
        }
        const bool answered = std::find(replies.begin(), replies.end(), "/SS/CHECK/OK") != replies.end();
        if (options_.stream > 0 && !streamStarted_ && answered) {
            answer.startsStream = true;
            streamStarted_ = true;
        }
    }
    if (!answer.bytes.empty() || answer.startsStream) {
        // Kept in order of their time, so a late answer holds back none that is due
        // before it; answers due at the same time keep the order of their commands.
        const auto at = std::upper_bound(pending_.begin(), pending_.end(), answer.due,
                                         [](Clock::time_point due, const Pending& p) { return due < p.due; });
        pending_.insert(at, std::move(answer));
    }
    if (options_.hangupAfter > 0 && count >= options_.hangupAfter) {
        hangupDue_ = true;
    }
    if (options_.replugAfter > 0 && count == options_.replugAfter && unplugs_.load() == 0) {
        hangupDue_ = true;
        replugDue_ = true;
    }
}

} // namespace vantor::sim
