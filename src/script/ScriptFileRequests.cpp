/*
 * Connects the main window's script file actions to ScriptFile through ctx.dialogs. A cancelled
 * dialog, a "no" answer or a failed read returns without touching the steps list.
 */
#include "script/ScriptFileRequests.h"

#include "app/FileIo.h"
#include "app/ProgramSettings.h"
#include "app/Session.h"
#include "script/ScriptFile.h"

#include <string>

namespace vantor {

void SaveScriptRequest(Context& ctx, ScriptView& steps) {
    const std::string path = ctx.dialogs.saveFile({.title = std::string(kProgramTitle) + " | Save Script",
                                                   .proposedName = "year_loc_amp_script.vntscr",
                                                   .patterns = kScriptFilePatterns,
                                                   .selected = 1});
    if (path.empty())
        return;
    const std::optional<std::size_t> size = RegularFileSize(path);
    // The question is asked only for an existing file that has bytes. A missing or empty file
    // (nullopt or 0) is replaced silently.
    if (size && *size > 0 && ctx.dialogs.askYesNo("File exist! Overwritten?", Icon::None) != Answer::Yes)
        return;
    // The compact form drops empty rows, so gaps between steps are not kept in this file, unlike
    // the device backups that KeepSlotSteps writes.
    if (const SaveResult saved = SaveFile(path, SerializeScript(steps.rows())); !saved) {
        ReportError(ctx, "Can't save script file!\n" + path + ": " + SaveErrorText(saved));
        return;
    }
    ctx.view().setStatusText("Script: " + path + " is saved!");
}

void LoadScriptRequest(Context& ctx, ScriptView& steps) {
    // The question comes before the file dialog. A "no" here means no file is even picked.
    if (ctx.dialogs.askYesNo("Really open a other script? You a are overwrite the current script!", Icon::None) !=
        Answer::Yes)
        return;
    const std::string path = ctx.dialogs.openFile({.title = std::string(kProgramTitle) + " | Load local script",
                                                   .proposedName = "",
                                                   .patterns = kScriptFilePatterns,
                                                   .selected = 1});
    if (path.empty())
        return;
    LoadScriptFromFile(ctx, steps, path);
}

bool LoadScriptFromFile(Context& ctx, ScriptView& steps, const std::string& path) {
    ScriptLoad load = LoadScriptFile(path);
    switch (load.status) {
    case ScriptLoad::Status::Ok:
        break;
    case ScriptLoad::Status::CannotOpen:
        ReportError(ctx, "Can't open script file!");
        return false;
    case ScriptLoad::Status::TooLarge:
        // The 64 KiB and 1000 lines in these texts restate kScriptFileMaxBytes and
        // kScriptFileMaxLines and must change with them.
        ReportError(ctx, "Can't open script file! It is larger than 64 KiB, too large for a script.");
        return false;
    case ScriptLoad::Status::TooManyLines:
        ReportError(ctx, "Can't open script file! It has more than 1000 lines, too many for a script.");
        return false;
    }
    // The list is cleared only after a successful load. Every parsed row, empty ones included, is
    // appended in order, so step positions match the file's lines.
    steps.clear();
    for (const std::string& row : load.rows)
        steps.append(row);
    return true;
}

} // namespace vantor
