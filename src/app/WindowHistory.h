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
// was written and how it ended; the program and user are filled in here, the time too
// unless the entry has one. An entry without a serial number is refused: nothing is
// filed under a guess. A line
// that cannot be kept is reported, since the record would silently miss the write.
// Without a store nothing is recorded. Any thread.
void RecordWindowWrite(Context& ctx, HistoryEntry entry);

} // namespace vantor

namespace vantor {

// Files the write cut short by a lost link that was never settled (the device did not
// come back before the program ends) as failed, saying `why`.
void FileUnsettledWrite(Context& ctx, const std::string& why);

} // namespace vantor
