#pragma once
// Moving a script between the steps list and one of the device's six slots, and
// clearing a slot. Each transfer is asked for on the main thread and runs on a worker
// that sends one step at a time and waits for the reply dispatcher to move the
// connection state on (see ScriptReplies.h).

#include "app/Context.h"
#include "script/ScriptView.h"

#include <chrono>

namespace vantor {

// How long a worker waits for one step's answer: kStepPolls looks, kStepPoll apart.
inline constexpr std::chrono::milliseconds kStepPoll{10};
inline constexpr int kStepPolls = 50;
// The device clears the slot before the first step may go out.
inline constexpr std::chrono::milliseconds kAfterSlotClear{150};
inline constexpr std::chrono::milliseconds kAfterEachRow{10};
// Lets the last status and the full bar be seen before the window closes.
inline constexpr std::chrono::milliseconds kBeforeEnd{250};

// "Read Script": when the link is open and the user agrees, empties the steps list
// and starts a worker that asks for steps 1 to 10 of the selected slot. Main thread.
void ConfirmScriptRead(Context& ctx, ScriptView& steps);

// "Write Script": when the device is ready and the user agrees, starts a worker that
// clears the selected slot and stores every non-empty row as the step of its
// position. The rows and the slot number are taken now. Main thread.
void ConfirmScriptWrite(Context& ctx, ScriptView& steps);

// "Delete from Device": asks, then clears the selected slot; the device's answer ends
// the pending delete. Main thread.
void RequestScriptDelete(Context& ctx);

} // namespace vantor
