#include "link/PortSearch.h"

#include "link/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace vantor {

namespace {

constexpr std::string_view kCheck = "/ss/check\r\n";
constexpr int kProbeCycles = 1001;
constexpr int kScanLineCycles = 300;

void PauseOneCycle() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Takes bytes one at a time while some wait and stops right after an LF, so whatever
// follows the line stays in the port for the next reader. True when a line completed;
// it is then in `line` and `partial` is empty again.
bool ReadUpToLineEnd(SerialPort& port, std::string& partial, std::string& line) {
    while (port.bytesWaiting() > 0) {
        char byte = 0;
        if (port.readAvailable(&byte, 1) != 1) {
            return false;
        }
        if (byte == '\r' || byte == '\0') {
            continue;
        }
        if (byte == '\n') {
            line = std::move(partial);
            partial.clear();
            return true;
        }
        partial.push_back(byte);
    }
    return false;
}

// The device's answer to "/ss/check", in any case.
bool IsCheckAnswer(std::string_view line) {
    constexpr std::string_view kAnswer = "/ss/check/ok";
    if (line.size() < kAnswer.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kAnswer.size(); ++i) {
        const char c = line[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kAnswer[i]) {
            return false;
        }
    }
    return line.size() == kAnswer.size() || line[kAnswer.size()] == ' ';
}

} // namespace

std::string ReadSerialLine(SerialPort& port, int cycleLimit) {
    std::string partial;
    for (int cycle = 0; cycle <= cycleLimit; ++cycle) {
        const long waiting = port.bytesWaiting();
        if (waiting < 0) {
            return {}; // gone: no line can come any more
        }
        if (waiting > 0) {
            std::string line;
            // A terminator alone yields an empty line, which does not end the wait.
            if (ReadUpToLineEnd(port, partial, line) && !line.empty()) {
                return line;
            }
        }
        PauseOneCycle();
    }
    return {};
}

std::vector<std::string> ScanPrefixes() {
    const char* configured = std::getenv("VANTOR_SCAN_PREFIXES");
    if (configured == nullptr) {
        return DefaultScanPrefixes();
    }
    std::vector<std::string> prefixes;
    std::string_view rest(configured);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view item = rest.substr(0, colon);
        // An empty prefix would scan "0" to "40" in the working directory.
        if (!item.empty()) {
            prefixes.emplace_back(item);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return prefixes;
}

PortSearchResult FindDevicePort(const SerialParams& params, const std::vector<std::string>& prefixes) {
    // Linux has no recommended queue sizes, so the probe, the scan and the link all
    // open the same way.
    PortSearchResult result;

    bool configuredOpened = false;
    bool configuredAnswered = false;
    bool configuredBusy = false;
    if (!params.port.empty()) {
        auto port = SerialPort::open(params.port, params);
        configuredBusy = !port && errno == EBUSY;
        if (port) {
            configuredOpened = true;
            port->writeAll(kCheck);
            // Gives a device that was mid-transfer time to answer and settle, up to the
            // full probe time; the first whole answer ends the wait.
            std::string partial;
            std::string line;
            for (int cycle = 0; cycle < kProbeCycles; ++cycle) {
                if (port->bytesWaiting() > 0 && ReadUpToLineEnd(*port, partial, line) && !line.empty()) {
                    configuredAnswered = IsCheckAnswer(line);
                    if (configuredAnswered) {
                        break;
                    }
                }
                PauseOneCycle();
            }
        }
    }
    // The port the person chose answers as the device does: it is the one to use. Only
    // when it does not is every port asked, where several devices may answer.
    if (configuredAnswered) {
        result.port = params.port;
        result.detected.push_back(params.port);
        result.anyOpened = true;
        result.configuredAnswered = true;
        return result;
    }

    // Every numbered name is opened in order; the ones that open are asked at the same
    // time, so silent ports (a PC's own serial ports often are) cost one wait, not one
    // each. The result is the sequential scan's: same list, same order, same choice.
    const std::vector<std::string> names = ScanNames(prefixes);
    const bool configuredScanned = std::find(names.begin(), names.end(), params.port) != names.end();
    std::vector<std::unique_ptr<SerialPort>> ports(names.size());
    std::vector<bool> busy(names.size(), false);
    for (std::size_t i = 0; i < names.size(); ++i) {
        ports[i] = SerialPort::open(names[i], params);
        busy[i] = !ports[i] && errno == EBUSY;
    }
    {
        std::vector<std::jthread> askers;
        for (const auto& port : ports) {
            if (port) {
                askers.emplace_back([&port] {
                    port->writeAll(kCheck);
                    ReadSerialLine(*port, kScanLineCycles);
                });
            }
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (ports[i]) {
            result.detected.push_back(names[i]);
            result.anyOpened = true;
            ports[i].reset();
        } else if (busy[i]) {
            result.busy.push_back(names[i]);
        }
    }
    if (configuredBusy && !configuredScanned) {
        result.busy.push_back(params.port);
    }

    // A stable path such as a udev link or a simulator's link is not among the
    // numbered names; without this it would be replaced by whatever numbered port
    // happened to open last.
    if (configuredOpened && !configuredScanned) {
        result.detected.push_back(params.port);
        result.anyOpened = true;
    }

    if (result.anyOpened) {
        result.port = result.detected.back();
    }
    return result;
}

} // namespace vantor
