#pragma once
// A whole plan or apply for a front end that prints nothing itself (the window): the
// inventory and the record's place checked before any port is opened, every device
// run, the record kept. What happens is told through callbacks, by port.

#include "hall/HallApply.h"
#include "hall/HallOptions.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace vantor {

// What a run tells as it goes; each may be empty. They are called on the devices' own
// threads, several at once and while the run goes on: a window hands the texts to its
// event loop and returns at once. A port's texts come in order, and `finished` comes
// last, exactly once for every port the run kept.
struct HallCallbacks {
    // The phase a device is in ("handshake", "reading configuration", ...), or why its
    // read failed.
    std::function<void(const std::string& port, const std::string& text)> progress;
    // How its part of the run ended: "serial 00012345: programmed", "unchanged", ...
    std::function<void(const std::string& port, const std::string& text)> finished;
};

struct HallJobResult {
    // Why nothing was started: the inventory or its template refused, the record could
    // not be kept where options.reportFile names it, an apply with nowhere to keep its
    // backups, no port. "" when the run took place.
    std::string refusal;
    HallRun run;               // one device per port kept, in their order, then the rows not found
    std::string recordProblem; // why the record could not be written; "" when it was or none was asked
    bool stopped = false;      // `stop` was set when the run ended: the record says so
};

// Runs options.command (Plan or Apply) of the inventory options.file on `ports`, with
// `linkTargets[i]` the device a link `ports[i]` points to ("" or missing when none). A
// port named twice (a link and its target) is one device, kept under its first name.
// Setting `stop` stops the run: no device is started on, a change under way is finished
// or put back, and the record says it was stopped by `stopName`. Blocks until every
// device is done.
HallJobResult RunHallJob(const HallOptions& options, std::vector<std::string> ports,
                         std::vector<std::string> linkTargets, const HallCallbacks& callbacks,
                         const std::atomic<bool>& stop, const std::string& stopName = "the user");

} // namespace vantor
