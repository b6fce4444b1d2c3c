#include "cli/ProgressBoard.h"

#include "cli/TerminalSize.h"
#include "link/Protocol.h"

#include <algorithm>

namespace vantor {

namespace {

// "writing script 2: step 4" and "writing script 2: step 5" are one phase.
std::string Phase(const std::string& text) { return text.substr(0, text.find(':')); }

// `text` cut to `columns` characters on the screen (UTF-8 sequences kept whole, line
// ends and control characters shown as blanks), so that no line wraps.
std::string Cut(const std::string& text, std::size_t columns) {
    std::string cut;
    std::size_t shown = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool continues = (byte & 0xC0) == 0x80;
        if (!continues && shown == columns)
            break;
        if (!continues)
            ++shown;
        cut += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    return cut;
}

} // namespace

ProgressBoard::ProgressBoard(std::vector<std::string> ports, Mode mode, std::FILE* out)
    : ports_(std::move(ports)), texts_(ports_.size(), "waiting"), finished_(ports_.size(), false), mode_(mode),
      out_(out) {
    for (const std::string& port : ports_)
        width_ = std::max(width_, Utf8Width(port)); // in characters, as a terminal shows them
    if (mode_ == Mode::Live)
        redraw();
}

std::string ProgressBoard::line(std::size_t device) const {
    // Padded in characters, as a terminal shows them.
    const std::size_t shown = Utf8Width(ports_[device]);
    return ports_[device] + std::string(width_ > shown ? width_ - shown : 0, ' ') + "  " + texts_[device];
}

void ProgressBoard::set(std::size_t device, const std::string& text) {
    if (mode_ == Mode::Off || device >= texts_.size())
        return;
    std::lock_guard lock(mutex_);
    if (finished_[device])
        return;
    const bool newPhase = Phase(texts_[device]) != Phase(text);
    texts_[device] = text;
    if (mode_ == Mode::Live) {
        redraw();
    } else if (mode_ == Mode::Lines && newPhase) {
        std::fputs((line(device) + "\n").c_str(), out_);
        std::fflush(out_);
    }
}

void ProgressBoard::finish(std::size_t device, const std::string& text) {
    if (mode_ == Mode::Off || device >= texts_.size())
        return;
    std::lock_guard lock(mutex_);
    if (finished_[device])
        return;
    finished_[device] = true;
    texts_[device] = text;
    if (mode_ == Mode::Live) {
        redraw();
    } else {
        std::fputs((line(device) + "\n").c_str(), out_);
        std::fflush(out_);
    }
}

void ProgressBoard::redraw() {
    if (ports_.empty())
        return;
    const TerminalSize size = TerminalSizeOf(out_);
    // The last column is left free: a terminal that wraps once it is written would
    // move the board down a line.
    const std::size_t columns = static_cast<std::size_t>(std::max(size.columns - 1, 1));
    const std::size_t room = static_cast<std::size_t>(std::max(size.rows - 2, 1));
    std::vector<std::size_t> going;
    for (std::size_t i = 0; i < ports_.size(); ++i)
        if (!finished_[i])
            going.push_back(i);
    const std::size_t done = ports_.size() - going.size();
    std::vector<std::string> lines;
    if (done > 0)
        lines.push_back(std::to_string(done) + " of " + std::to_string(ports_.size()) + " devices finished");
    const std::size_t left = room > lines.size() ? room - lines.size() : 0;
    const std::size_t shown = going.size() <= left ? going.size() : (left > 0 ? left - 1 : 0);
    for (std::size_t k = 0; k < shown; ++k)
        lines.push_back(line(going[k]));
    if (shown < going.size() && lines.size() < room)
        lines.push_back("... and " + std::to_string(going.size() - shown) + " more at work");
    lines.resize(std::min(lines.size(), room));

    // Back to the first line of the board, everything below it cleared, then written
    // again in one piece.
    std::string text;
    if (drawn_ > 0)
        text += "\r\033[" + std::to_string(drawn_) + "A";
    text += "\r\033[J";
    for (const std::string& l : lines)
        text += Cut(l, columns) + "\n";
    drawn_ = lines.size();
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}

} // namespace vantor
