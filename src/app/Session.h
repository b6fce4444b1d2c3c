#pragma once
// The link as the program uses it: reports, the send operation, connect and disconnect.

#include "app/Context.h"
#include "app/DisplayRules.h"
#include "app/LinkHold.h"
#include "link/PortSearch.h"

#include <string>

namespace vantor {

inline void ReportError(Context& ctx, const std::string& text) { ctx.log.ReportError(text); }
inline void LogInfo(Context& ctx, const std::string& text) { ctx.log.LogInfo(text); }

// Shows, logs and writes `text` + CR LF to the link port as one write. Any thread.
void SendCommand(Context& ctx, const std::string& text);

// The link for a transfer about to start, or nullptr after telling the user that
// another transfer still runs. Main thread.
std::shared_ptr<LinkHold> HoldLinkForTransfer(Context& ctx);
// Opens the progress window for a transfer that holds the link. A close request still
// pending was meant for the window of the transfer before, which has ended: the window
// now belongs to this one. Main thread.
void OpenTransferProgress(Context& ctx, const ProgressOptions& options);

// Opens the link port (main thread). Does nothing when already connected.
void ConnectDevice(Context& ctx, const SerialParams& params);
// The main window's "Connect": when the port to use is gone or none was ever found
// (the device plugged in after start-up, or on another port now), searches the ports
// again as start-up does, adds what opened to the port list and connects to the port
// found. Main thread.
void ConnectChosenPort(Context& ctx);
// Its two halves, for a window that runs the search off its own thread: whether the
// port to use is gone or none was ever found, and, with what the search found, the
// rest (main thread; nothing when a port was connected meanwhile).
bool ConnectNeedsSearch(Context& ctx);
void ConnectAfterSearch(Context& ctx, const PortSearchResult& search);
// The same without a word on failure: false, and the reason in *why when given.
// `mainTab` Leave: opened by itself (a reconnect), so the window's tab stays.
bool OpenLink(Context& ctx, const SerialParams& params, std::string* why = nullptr, MainTab mainTab = MainTab::Bring);
// Closes the link port and returns to not connected (main thread); `status` goes to
// the status line before anything else changes.
void Disconnect(Context& ctx, const std::string& status = "Device disconnected!");

} // namespace vantor
