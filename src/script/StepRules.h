#pragma once
// The step editor's decisions, free of any window: which actions it offers, which
// parameter each needs, what a confirm produces and where the new step goes; and why
// a row of the steps list would not reach the device as it reads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// The editor's action list, in its order; each entry carries its step kind.
struct StepAction {
    std::string_view text;
    int64_t kind;
};
inline constexpr std::array<StepAction, 7> kStepActions{{
    {"Mute Channel", 1},
    {"Mute AMP", 2},
    {"Load Preset", 3},
    {"Unmute Channel", 4},
    {"Unmute AMP", 5},
    {"Remote ON", 6},
    {"Remote OFF", 7},
}};

// What the parameter label and list show for an action: entries "1" to `highest`,
// entry k carrying the value k, none of them selected. Hidden when the action takes
// no parameter (or no action is chosen).
struct ParameterChoice {
    bool shown = false;
    std::string label;
    int highest = 0;
};
ParameterChoice ParameterFor(int64_t kind);

// What a step row holds, for a person editing one by hand.
inline constexpr std::string_view kStepTextHint =
    "A step is the amplifier's address, then its action, joined by #: 192.168.1.20#mute#all, "
    "192.168.1.20#mute#ch#1 (channel 1 to 8), 192.168.1.20#unmute#all, 192.168.1.20#unmute#ch#1, "
    "192.168.1.20#presetload#12 (preset 1 to 200), 192.168.1.20#remote#on, 192.168.1.20#remote#off; "
    "255.255.255.255 is every amplifier.";

// The refusal a confirm with no action or a blank address gets.
inline constexpr std::string_view kEditorRefusal = "No selected action or invaild ip!";

// The outcome of the editor's confirm button.
struct EditorStep {
    enum class Status {
        Refused, // no action or address 0: report kEditorRefusal, the window stays open
        NoStep,  // the kind has no step text: nothing is added, the window stays open
        Ok,      // `text` goes into the steps list and the window closes
    };
    Status status = Status::Refused;
    std::string text;
};

// `kind` and `parameterValue` are the values carried by the selected entries, -1 when
// none is selected; `address` is 0 while the address field is blank. An unchosen
// channel or preset is not refused: the step then ends in "#-1".
EditorStep StepFromEditor(int64_t kind, uint32_t address, int64_t parameterValue);

// Where a new step goes: into the list's only row when that row is empty, else
// after the last row (the result is then rows.size()).
std::size_t StepSlot(const std::vector<std::string>& rows);
// Puts `stepText` at StepSlot(rows) and returns that position.
std::size_t PlaceStep(std::vector<std::string>& rows, const std::string& stepText);

// Why writing `row` to the device would refuse it or send something other than the
// step it reads as; nullopt for a sound step and for an empty row, which the write
// skips. Meant for the user, as a tooltip beside the row.
std::optional<std::string> StepProblem(const std::string& row);

} // namespace vantor
