#pragma once
// One progress line per device on standard error while a run goes on. On a terminal
// the board is redrawn in place and fits it: at most its height less two lines, the
// devices that finished folded into a count, each line cut to its width. Elsewhere a
// line is printed whenever a device enters another phase (Lines) or once when it
// finishes (Finished).

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace vantor {

class ProgressBoard {
public:
    enum class Mode { Off, Lines, Finished, Live };
    ProgressBoard(std::vector<std::string> ports, Mode mode, std::FILE* out = stderr);

    // Any thread.
    void set(std::size_t device, const std::string& text);
    // The device's part of the run is over: `text` says how it ended.
    void finish(std::size_t device, const std::string& text);

private:
    void redraw();
    std::string line(std::size_t device) const;

    std::mutex mutex_; // protects texts_, finished_, drawn_ and the output
    std::vector<std::string> ports_;
    std::vector<std::string> texts_;
    std::vector<bool> finished_;
    Mode mode_;
    std::FILE* out_;
    std::size_t width_ = 0; // the longest port name, for the column
    std::size_t drawn_ = 0; // the lines of the board on the terminal now
};

} // namespace vantor
