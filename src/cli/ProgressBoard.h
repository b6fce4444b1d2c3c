#pragma once
// One progress line per device on standard error while a run goes on: redrawn in
// place on a terminal, else printed whenever a device enters another phase.

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace vantor {

class ProgressBoard {
public:
    enum class Mode { Off, Lines, Live };
    ProgressBoard(std::vector<std::string> ports, Mode mode, std::FILE* out = stderr);

    // Any thread.
    void set(std::size_t device, const std::string& text);

private:
    void redraw();
    int padding(std::size_t device) const; // the blanks after the port to the column

    std::mutex mutex_; // protects texts_ and the output
    std::vector<std::string> ports_;
    std::vector<std::string> texts_;
    Mode mode_;
    std::FILE* out_;
    std::size_t width_ = 0; // the longest port name, for the column
};

} // namespace vantor
