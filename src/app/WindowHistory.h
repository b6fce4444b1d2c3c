#pragma once
// The window's side of the device history: where its backups go and the line it adds
// after each write, in the store vantor-cli shares (settings.devicesRoot).

#include "app/Context.h"
#include "app/DeviceHistory.h"

#include <string>
#include <string_view>

namespace vantor {

// A backup the window kept, or why it could not ("path: reason").
struct WindowBackup {
    std::string path;
    std::string problem;
};

// Keeps `bytes`, what the device held before a write, in the device's folder of the
// store, named as vantor-cli names its backups; `slot` is the script slot (0 for the
// configuration). Without a store, in backups/ of the working folder as before.
WindowBackup KeepWindowBackup(Context& ctx, const std::string& serial, const std::string& port, int slot,
                              std::string_view extension, std::string_view bytes);

// Adds the line of a write the window made to its device's history: `entry` says what
// was written and how it ended; the time, program and user are filled in here. A line
// that cannot be kept is reported, since the record would silently miss the write.
// Without a store nothing is recorded. Any thread.
void RecordWindowWrite(Context& ctx, HistoryEntry entry);

} // namespace vantor
