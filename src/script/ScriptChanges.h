#pragma once
// What a script write would change in a slot read earlier in this connection.

#include <optional>
#include <string>
#include <vector>

namespace vantor {

// The lines the script write question adds below its text, for a slot: the positions whose steps change, as "Step 3:
// <old> -> <new>" ("(empty)" for none). `onDevice` is nullopt when the slot was not read.
std::vector<std::string> ScriptQuestionLines(const std::optional<std::vector<std::string>>& onDevice,
                                             const std::vector<std::string>& toWrite);

} // namespace vantor
