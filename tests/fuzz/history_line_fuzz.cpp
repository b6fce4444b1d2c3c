// The device history's line reader on any bytes, and its writer on any text: besides
// the sanitizers, an entry read holds only UTF-8, and writes as one line that reads back
// to the same entry; any bytes written as a text read back as UTF-8.

#include "app/DeviceHistory.h"
#include "link/Protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace vantor;

namespace {

bool Same(const HistoryEntry& a, const HistoryEntry& b) {
    if (a.fields.size() != b.fields.size())
        return false;
    for (std::size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].name != b.fields[i].name || a.fields[i].before != b.fields[i].before ||
            a.fields[i].after != b.fields[i].after)
            return false;
    return a.time == b.time && a.serial == b.serial && a.program == b.program && a.command == b.command &&
           a.port == b.port && a.user == b.user && a.what == b.what && a.scriptSlots == b.scriptSlots &&
           a.stepsBefore == b.stepsBefore && a.stepsAfter == b.stepsAfter && a.result == b.result &&
           a.backup == b.backup && a.message == b.message;
}

bool OneLine(const std::string& line) { return !line.empty() && line.find('\n') == line.size() - 1; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto entry = ParseHistoryLine(bytes)) {
        for (const std::string* text : {&entry->time, &entry->serial, &entry->port, &entry->user, &entry->message})
            if (Utf8ProblemAt(*text) != std::string_view::npos)
                std::abort();
        const std::string line = HistoryLine(*entry);
        const auto back = ParseHistoryLine(line);
        if (!OneLine(line) || !back || !Same(*back, *entry))
            std::abort();
    }

    // The bytes as the texts of an entry: written as UTF-8 whatever they are.
    HistoryEntry written;
    written.time = "2026-12-13T15:28:01.123+0100";
    written.result = "verified";
    written.message = std::string(bytes);
    written.fields.push_back({std::string(bytes), std::nullopt, std::string(bytes)});
    written.stepsAfter = std::vector<std::string>{std::string(bytes)};
    const std::string line = HistoryLine(written);
    const auto back = ParseHistoryLine(line);
    if (!OneLine(line) || !back || Utf8ProblemAt(back->message) != std::string_view::npos ||
        (Utf8ProblemAt(bytes) == std::string_view::npos && !Same(*back, written)))
        std::abort();
    return 0;
}
