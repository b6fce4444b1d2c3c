#pragma once
// Applies one received line to the shared device state, by connection state and keyword.

#include <string>

namespace vantor {

class Core;

class ReplyDispatcher {
public:
    explicit ReplyDispatcher(Core& core) : core_(core) {}
    // Dispatches a non-empty line (UTF-8, the device's 8-bit characters converted).
    void dispatch(const std::string& line);

private:
    void transfer(const std::string& line, int64_t state);
    void keyword(const std::string& line);
    void chipData(const std::string& line);
    Core& core_;
};

} // namespace vantor
