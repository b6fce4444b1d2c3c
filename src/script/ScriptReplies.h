#pragma once
// The device's answers during a script transfer or delete: they move the connection
// state on, so the waiting worker sees its step done.

#include "app/Context.h"

#include <string>

namespace vantor {

// Applies `line`, received while `state` (a script write, read or delete state) holds.
// Main thread.
void HandleScriptReply(Context& ctx, const std::string& line, ConnectionState state);

} // namespace vantor
