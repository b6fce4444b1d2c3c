#pragma once
// The configuration transfers: read the device into the record and show it, and take
// the window's fields and program the device. Each runs on workers that send at fixed
// intervals; the main loop's dispatcher stores the answers meanwhile.

#include "app/Context.h"
#include "app/LinkHold.h"
#include "config/ConfigView.h"

#include <chrono>

namespace vantor {

// What a display follows, which decides whether it waits for answers and whether it
// drives the progress window.
enum class ShowAfter {
    Read,       // an asked read: waits for the answers, reports progress, closes the window
    SilentRead, // the read after the handshake: waits for the answers, no progress window
    FileLoad,   // a loaded file: shows the record at once, no progress window
};

// After its fixed allowance the display waits for the read's answers up to this long
// (counted from its start), so a slow line shows values rather than zeros.
inline constexpr std::chrono::milliseconds kReadAnswerDeadline{2000};

// "Refresh data (F5)", "Reload Config" (silent = false) and the handshake (silent):
// refuses without a connection, asks unless silent, then starts ReadConfigWorker.
// Main thread. `view` must outlive the workers (the window is kept while they run).
void ReadConfigFromDevice(Context& ctx, ConfigView& view, bool silent);

// Worker: zeroes the record, sends the queries, then starts ShowDeviceData, which
// lets go of `hold` once the read has ended.
void ReadConfigWorker(Context ctx, ConfigView& view, bool silent, std::shared_ptr<LinkHold> hold);

// Worker: puts the record and the chip information into the window. After a read it
// releases the read's hold at its end.
void ShowDeviceData(Context ctx, ConfigView& view, ShowAfter after, std::shared_ptr<LinkHold> hold = nullptr);

// The handshake's read: a worker that lets the device settle for 50 ms, then reads
// silently, unless another transfer holds the link. Main thread.
void StartAutomaticConfigRead(Context& ctx, ConfigView& view);

// "PROGRAMMED Config": refuses without a connection, asks, keeps the configuration
// last read from the device in this connection as a backup file, opens the progress
// window, takes the window's fields and starts WriteConfigWorker. Main thread.
void WriteConfigToDevice(Context& ctx, ConfigView& view);

// The window's fields into the record (the temperature stays); returns them. Main thread.
WindowConfig TakeConfigFromWindow(Context& ctx, ConfigView& view);

// Worker: programs the device with the record, reads the five fields back and says
// whether the device holds what was written, then lets go of `hold`. `backup` is the
// file that keeps what the device held before ("" for none); a failure names it.
// `written` are the fields the record was taken from: once the device holds them,
// `view` notes them as what the device holds.
void WriteConfigWorker(Context ctx, std::shared_ptr<LinkHold> hold, const std::string& backup, ConfigView& view,
                       const WindowConfig& written);

// The device that answered the handshake is the one a write was cut off from: reads
// its five fields on a worker and files the write with what it holds ("verified", "as
// it was", "half-programmed"), then says so once. Main thread.
void SettleCutWrite(Context& ctx);

// Main thread: the window's configuration fields hold values the device was not given
// and did not show: typed by the person, or loaded from a file, since the last read or
// confirmed write (since the window opened when there was none).
bool HoldsUnwrittenChanges(ConfigView& view);

} // namespace vantor
