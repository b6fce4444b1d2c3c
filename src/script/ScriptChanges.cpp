/*
 * Builds the lines that show what writing a script would change in a slot. There is one line for
 * each step whose text differs between the steps read from the device and the steps to be written.
 * A single line stands in their place when the device's steps were never read or when nothing
 * differs.
 */
#include "script/ScriptChanges.h"

#include <algorithm>

namespace vantor {

std::vector<std::string> ScriptQuestionLines(const std::optional<std::vector<std::string>>& onDevice,
                                             const std::vector<std::string>& toWrite) {
    if (!onDevice)
        return {"The slot's present steps were not read (\"Read Script\" reads them)."};
    auto stepAt = [](const std::vector<std::string>& steps, std::size_t i) {
        // A step that is missing and a step that is blank both read "(empty)" and compare equal.
        // For example, device steps ["A", ""] against ["A"] yield no line.
        return i < steps.size() && !steps[i].empty() ? steps[i] : std::string("(empty)");
    };
    std::vector<std::string> lines;
    const std::size_t count = std::max(onDevice->size(), toWrite.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string was = stepAt(*onDevice, i);
        const std::string will = stepAt(toWrite, i);
        if (was != will)
            lines.push_back("Step " + std::to_string(i + 1) + ": " + was + " -> " + will);
    }
    if (lines.empty())
        lines.push_back("The slot already holds these steps.");
    return lines;
}

} // namespace vantor
