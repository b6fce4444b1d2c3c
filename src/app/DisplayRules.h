#pragma once
// The rules that turn the shared state into what the main window enables and shows.

#include "app/Context.h"

namespace vantor {

// "Reload Config" and "PROGRAMMED Config": disabled while not connected.
void UpdateLinkButtons(Context& ctx);
// The port list from the detected ports with the current port selected, and either
// "Connect" or "Disconnect" enabled. An open link brings "Main" to the front, unless
// it was opened without the person asking (a reconnect): their tab stays theirs.
enum class MainTab { Bring, Leave };
void RefreshConnectionControls(Context& ctx, MainTab mainTab = MainTab::Bring);
// The script controls follow the scripting flag: hidden when off, shown when switched
// on; the device's own announcements leave them as they are.
void UpdateScriptControls(Context& ctx);
// The gadgets of the service level.
void UpdateServiceView(Context& ctx);

} // namespace vantor
