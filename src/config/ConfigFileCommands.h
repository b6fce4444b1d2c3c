#pragma once
// "Save current configuration" and "Load other configuration": the window's fields to a
// ".vntdev" file and back. Main thread.

#include "app/Context.h"
#include "config/ConfigView.h"

#include <string_view>

namespace vantor {

// Both file dialogs offer every file and the configuration files, the latter chosen.
inline constexpr std::string_view kConfigFilePatterns = "All Data(*.*) |*.*|Vantor-Config(*.vntdev)|*.vntdev";
inline constexpr int kConfigFilePatternSelected = 1;

// Asks for a name, takes the window's fields and writes them with the device's serial
// number; asks before replacing a file that holds anything. A file that cannot be
// written is reported and leaves any old one whole.
void SaveConfiguration(Context& ctx, ConfigView& view);

// Asks, picks a file, checks its serial number against the device shown, then puts its
// values into the record and shows them (on a worker). Nothing goes to the device.
void LoadConfiguration(Context& ctx, ConfigView& view);

// The part of LoadConfiguration after the file dialog, for a file already chosen (a
// backup the device history offers): checks the serial number, puts the values into the
// record and shows them. False when the file cannot be read or the person says no.
// With a `status`, the fields are filled at once (main thread) and the status line
// says `status`, not that a read finished.
bool LoadConfigFromFile(Context& ctx, ConfigView& view, const std::string& path, const std::string& status = {});

} // namespace vantor
