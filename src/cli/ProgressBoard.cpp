#include "cli/ProgressBoard.h"

#include "link/Protocol.h"

#include <algorithm>

namespace vantor {

namespace {

// "writing script 2: step 4" and "writing script 2: step 5" are one phase.
std::string Phase(const std::string& text) { return text.substr(0, text.find(':')); }

} // namespace

ProgressBoard::ProgressBoard(std::vector<std::string> ports, Mode mode, std::FILE* out)
    : ports_(std::move(ports)), texts_(ports_.size(), "waiting"), mode_(mode), out_(out) {
    for (const std::string& port : ports_)
        width_ = std::max(width_, Utf8Width(port)); // in characters, as a terminal shows them
    if (mode_ == Mode::Live) {
        for (std::size_t i = 0; i < ports_.size(); ++i)
            std::fputs("\n", out_);
        redraw();
    }
}

void ProgressBoard::set(std::size_t device, const std::string& text) {
    if (mode_ == Mode::Off || device >= texts_.size())
        return;
    std::lock_guard lock(mutex_);
    const bool newPhase = Phase(texts_[device]) != Phase(text);
    texts_[device] = text;
    if (mode_ == Mode::Live) {
        redraw();
    } else if (newPhase) {
        std::fprintf(out_, "%s%*s  %s\n", ports_[device].c_str(), padding(device), "", text.c_str());
        std::fflush(out_);
    }
}

int ProgressBoard::padding(std::size_t device) const { return static_cast<int>(width_ - Utf8Width(ports_[device])); }

void ProgressBoard::redraw() {
    if (ports_.empty())
        return;
    // Back to the first of our lines, then each line cleared and written again.
    std::fprintf(out_, "\033[%zuA", ports_.size());
    for (std::size_t i = 0; i < ports_.size(); ++i)
        std::fprintf(out_, "\r\033[2K%s%*s  %s\n", ports_[i].c_str(), padding(i), "", texts_[i].c_str());
    std::fflush(out_);
}

} // namespace vantor
