#pragma once
// "Script local save" and "Open local Script": the steps list to and from a ".vntscr"
// file, with the dialogs around it. Main thread.

#include "app/Context.h"
#include "script/ScriptView.h"

namespace vantor {

inline constexpr const char* kScriptFilePatterns = "All Data(*.*) |*.*|Vantor-Script(*.vntscr)|*.vntscr";

// Asks for a name, asks again before replacing a file that holds anything, writes the
// non-empty rows. A file that cannot be written is reported and an old one stays whole.
void SaveScriptRequest(Context& ctx, ScriptView& steps);

// Asks, lets the user pick a file and replaces the rows with its lines. A file that
// cannot be read, or is too large for a script, is reported and the list stays.
void LoadScriptRequest(Context& ctx, ScriptView& steps);

// Replaces the rows with the lines of the script file `path`, without asking (a backup
// the device history offers). False, reported, when it cannot be read.
bool LoadScriptFromFile(Context& ctx, ScriptView& steps, const std::string& path);

} // namespace vantor
