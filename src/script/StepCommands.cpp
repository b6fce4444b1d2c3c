/*
 * Carries out the steps list's user commands on a ScriptView. Destructive changes are confirmed
 * through ctx.dialogs, and refusals are reported with ReportError. ListFull is the shared ten-step
 * check used by MayAddStep and EditNewStep. PlaceEditorStep uses StepSlot, so it and PlaceStep
 * agree on where a step goes. Each command reads rows() afresh and keeps no state between calls.
 */
#include "script/StepCommands.h"

#include "app/Session.h"
#include "script/StepRules.h"

#include <algorithm>

namespace vantor {

namespace {

// Full at kMaxSteps rows or more. Empty rows count too, so ten rows refuse a new step even when
// some are empty.
bool ListFull(Context& ctx, ScriptView& steps) {
    if (steps.rows().size() < static_cast<std::size_t>(kMaxSteps))
        return false;
    ReportError(ctx, "The maxium of steps are 10!");
    return true;
}

} // namespace

bool MayAddStep(Context& ctx, ScriptView& steps) { return !ListFull(ctx, steps); }

void PlaceEditorStep(ScriptView& steps, const std::string& stepText) {
    const std::vector<std::string> rows = steps.rows();
    const std::size_t slot = StepSlot(rows);
    // A single empty row is overwritten at slot 0; any other slot equals the row count and is
    // appended.
    if (slot < rows.size())
        steps.setRow(static_cast<int>(slot), stepText);
    else
        steps.append(stepText);
}

void DeleteSelectedStep(Context& ctx, ScriptView& steps) {
    const int row = steps.selectedRow();
    const std::vector<std::string> rows = steps.rows();
    // Checked before asking, so the question quotes an existing row.
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) {
        ReportError(ctx, "No selected step!");
        return;
    }
    if (ctx.dialogs.askYesNo("Really delete the step (" + rows[static_cast<std::size_t>(row)] + ") on this script?",
                             Icon::Warning) != Answer::Yes)
        return;
    // The row selected once the question is answered is the one that goes.
    const int selected = steps.selectedRow();
    // Bounds are checked again because the selection or the rows may differ once the question is
    // answered.
    if (selected >= 0 && static_cast<std::size_t>(selected) < steps.rows().size())
        steps.removeRow(selected);
}

void EditStepText(Context& ctx, ScriptView& steps, int row) {
    const std::vector<std::string> rows = steps.rows();
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size())
        return;
    // The current row text is the starting value. A cancelled prompt gives nullopt.
    const std::optional<std::string> text =
        ctx.dialogs.prompt("Direct editing", "", rows[static_cast<std::size_t>(row)], std::string(kStepTextHint));
    if (text)
        steps.setRow(row, *text);
}

void EditSelectedStep(Context& ctx, ScriptView& steps) {
    const int row = steps.selectedRow();
    // A negative row means nothing is selected, and nothing happens.
    if (row >= 0)
        EditStepText(ctx, steps, row);
}

void EditNewStep(Context& ctx, ScriptView& steps) {
    if (ListFull(ctx, steps))
        return;
    const std::vector<std::string> rows = steps.rows();
    // A list without any row (after loading an empty file) gets one to edit as well.
    if (rows.size() != 1 || !rows.front().empty())
        steps.append("");
    // The new row is selected and edited. Cancelling the prompt leaves that empty row in the list.
    const int last = static_cast<int>(steps.rows().size()) - 1;
    steps.selectRow(last);
    EditStepText(ctx, steps, last);
}

void ClearScript(ScriptView& steps) {
    // Ends with one empty row rather than none; StepSlot lets the next step fill that row.
    steps.clear();
    steps.append("");
}

void ConfirmClearScript(Context& ctx, ScriptView& steps) {
    const std::vector<std::string> rows = steps.rows();
    // A list of only empty rows holds no steps and is cleared without a question.
    const bool holdsSteps = std::any_of(rows.begin(), rows.end(), [](const std::string& row) { return !row.empty(); });
    if (holdsSteps && ctx.dialogs.askYesNoDefaultNo("Really clear the script? All steps in the list will be removed!",
                                                    Icon::Warning) != Answer::Yes)
        return;
    ClearScript(steps);
}

} // namespace vantor
