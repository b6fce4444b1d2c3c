#pragma once
// The step-by-step machinery the script transfers share: a worker sends one step, then
// polls the connection state until the reply dispatcher moves it on, the person aborts,
// the link goes or the polls run out. Used by ScriptTransfer and ScriptWrite only.

#include "app/Context.h"
#include "app/LinkHold.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantor::scriptsteps {

// Why a worker stopped.
enum class Outcome { Done, Failed, Aborted };

// What a worker is given when the transfer starts: nothing of it is read back from a
// window later.
struct ScriptJob {
    int number = -1;
    std::vector<std::string> rows; // write only
    uint64_t abortTicket = 0;      // DeviceState::transferAborts when the transfer started
    std::shared_ptr<LinkHold> hold;
};

bool AbortRequested(Context& ctx, const ScriptJob& job);
bool LinkGone(Context& ctx);

// Why a transfer must not take its next step: the user's abort, or the link gone.
std::optional<Outcome> StopBeforeStep(Context& ctx, const ScriptJob& job);

// Moves the state from `from` to `to` unless something else (a closed link) has
// taken it over meanwhile.
bool Move(Context& ctx, ConnectionState from, ConnectionState to);

void SetProgress(Context& ctx, int percent);

// Waits for the dispatcher to move the state from `waiting` to `answered`. "Abort" is
// looked at on every poll: a person presses it while the device is silent, and must
// not wait out the polls.
enum class StepAnswer { Received, Refused, LinkLost, Timeout, Aborted };
StepAnswer AwaitAnswer(Context& ctx, const ScriptJob& job, ConnectionState waiting, ConnectionState answered);

// Puts the state found at the start back, unless something else has taken it over
// meanwhile: a closed link stays closed, a refused step leaves the device ready. A
// state found waiting for someone else's answer is not put back: nobody is left to
// end that wait, and the dispatcher would keep the device's replies from the window.
void PutBack(Context& ctx, ConnectionState saved, ConnectionState ready, ConnectionState waiting);

// Ends a transfer: the status line, the progress window, then `report` (if any) in a
// box, and last the link for the next transfer. The box comes after the window has
// gone: a message box blocks every other window of the program, so an "Abort" left
// under it would look live and take no press (a silent step times out after half a
// second, before a person can reach the button). An aborted transfer's report begins
// with what the status line says.
void Finish(Context& ctx, const ScriptJob& job, Outcome outcome, const std::string& what,
            const std::string& report = {});

// What a step that was not answered reports: nothing after an abort (the person asked
// for it), "Timeout!" after silence.
Outcome FailedAt(StepAnswer answer, std::string& report);

} // namespace vantor::scriptsteps
