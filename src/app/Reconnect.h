#pragma once
// Connects again to a device whose port was lost, once it is back: under the port's
// name, or, where that name is not there (a stable name saved while another port was
// in use, an adapter back under a new number), wherever the port search finds it.

#include "app/Context.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

class Reconnect {
public:
    explicit Reconnect(Context& ctx) : ctx_(ctx) {}

    // The link was lost. `params` connect again (their port is the name the next
    // connect uses); `inUse` is the port that was open. Times in the loop's clock.
    void start(const SerialParams& params, const std::string& inUse, int64_t nowMs);
    // Connected again, by hand or by us.
    void stop();
    bool active() const { return lost_.has_value(); }
    // Looks for the port when a look is due; opens the link when it is there.
    void look(int64_t nowMs);
    // Milliseconds until the next look is due.
    int64_t dueInMs(int64_t nowMs) const;

private:
    // Whether the lost network port's server answered the last probe; starts the next
    // probe when none is running.
    bool networkPortAnswers();
    // The ports there now where the search looks (and the port that was in use).
    std::vector<std::string> presentPorts() const;
    // Runs the search once a port has appeared since the last look.
    void searchWhenAPortAppears();
    bool open(SerialParams params);

    Context& ctx_;
    std::optional<SerialParams> lost_; // the link that was lost, while it is looked for
    std::string inUse_;
    int64_t nextMs_ = 0;
    std::vector<std::string> seen_;  // ports present at the last look, sorted
    int searchesLeft_ = 0;           // a port that appeared may take a moment to open
    std::vector<std::string> fresh_; // ports that appeared since the device went, sorted
    // A lost network port is reopened only once its server accepts a connection again,
    // which a thread of its own finds out, so a server that is away (its connect timing
    // out, its name not resolving) never blocks a pass. Shared with that thread, which
    // may outlive the loop.
    enum class Probe { Running, Answered, Silent };
    std::shared_ptr<std::atomic<Probe>> probe_;
};

} // namespace vantor
