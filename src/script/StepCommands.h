#pragma once
// The steps list's own commands: adding, deleting and hand-editing a row, and
// clearing the list. Main thread.

#include "app/Context.h"
#include "script/ScriptView.h"

#include <string>

namespace vantor {

// A device slot holds ten steps; the list refuses an eleventh from the user.
inline constexpr int kMaxSteps = 10;

// "Add Step": true when the list has room for the step editor's step; otherwise
// reports "The maxium of steps are 10!".
bool MayAddStep(Context& ctx, ScriptView& steps);

// Puts the editor's confirmed step into the list's only row when that row is empty,
// else after the last row.
void PlaceEditorStep(ScriptView& steps, const std::string& stepText);

// "Delete Step": asks, then removes the selected row; "No selected step!" when none
// is selected.
void DeleteSelectedStep(Context& ctx, ScriptView& steps);

// "Direct editing" of row `row` in a text prompt. Cancelling keeps the row as it
// was; an accepted empty text empties it. The text is not checked here (the list
// marks a row the device would not take).
void EditStepText(Context& ctx, ScriptView& steps, int row);

// A double click on the list while "Direct editing" is pressed: edits the selected
// row, if any.
void EditSelectedStep(Context& ctx, ScriptView& steps);

// A right click on the list while "Direct editing" is pressed: edits the only row
// when it is empty, else a new empty last row; refused on a full list.
void EditNewStep(Context& ctx, ScriptView& steps);

// Leaves exactly one empty row, as a fresh window starts.
void ClearScript(ScriptView& steps);

// "Clear Script": asks first, with No as the first answer, when a row holds a step (the
// steps are gone for good once cleared); then clears.
void ConfirmClearScript(Context& ctx, ScriptView& steps);

} // namespace vantor
