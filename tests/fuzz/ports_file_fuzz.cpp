// The --ports file on any bytes, read as vantor-cli reads it (from a file), and each
// port it names taken apart as opening it would. Besides the sanitizers: every port
// is named once, as a line holds it without blanks, comment or line end, and the UTF-8
// mark at the start is none of it; a network port's parts are a host and a service
// number.

#include "cli/CliOptions.h"
#include "link/NetworkPort.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using namespace vantor;

namespace {

// One file in memory for the whole run, rewritten for each input.
int MemoryFile() {
    static const int fd = ::memfd_create("ports", 0);
    return fd;
}

std::variant<std::vector<std::string>, std::string> ReadBytes(std::string_view bytes, std::string& path) {
    const int fd = MemoryFile();
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    path = "/proc/self/fd/" + std::to_string(fd);
    return ReadPortsFile(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string path;
    const auto read = ReadBytes(bytes, path);
    if (const auto* problem = std::get_if<std::string>(&read)) {
        if (problem->rfind(path + ": ", 0) != 0)
            std::abort();
        return 0;
    }
    const auto& ports = std::get<std::vector<std::string>>(read);
    if (ports.empty())
        std::abort();
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::string& port = ports[i];
        if (port.empty() || port.find_first_of("#\r\n") != std::string::npos)
            std::abort();
        if (port.front() == ' ' || port.front() == '\t' || port.back() == ' ' || port.back() == '\t')
            std::abort();
        if (std::find(ports.begin(), ports.begin() + static_cast<std::ptrdiff_t>(i), port) !=
            ports.begin() + static_cast<std::ptrdiff_t>(i))
            std::abort();
        NetworkAddress address;
        if (ParseNetworkPortName(port, address)) {
            if (!IsNetworkPortName(port) || address.host.empty() || address.port.empty())
                std::abort();
            const long number = std::strtol(address.port.c_str(), nullptr, 10);
            if (number < 1 || number > 65535)
                std::abort();
        }
    }
    // The UTF-8 mark at the start is not part of the first port.
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    if (bytes.substr(0, kMark.size()) == kMark && bytes.substr(kMark.size(), kMark.size()) != kMark) {
        const auto unmarked = ReadBytes(bytes.substr(kMark.size()), path);
        if (unmarked != read)
            std::abort();
    }
    return 0;
}
