#include "script/ScriptSteps.h"

#include "app/Session.h"
#include "script/ScriptTransfer.h"

#include <algorithm>
#include <thread>

namespace vantor::scriptsteps {

using enum ConnectionState;

bool AbortRequested(Context& ctx, const ScriptJob& job) { return ctx.state.transferAborts.load() != job.abortTicket; }

bool LinkGone(Context& ctx) { return !ctx.state.connected.load() || ctx.state.connectionState.load() == NotConnected; }

// Why a transfer must not take its next step: the user's abort, or the link gone.
std::optional<Outcome> StopBeforeStep(Context& ctx, const ScriptJob& job) {
    if (AbortRequested(ctx, job))
        return Outcome::Aborted;
    if (LinkGone(ctx))
        return Outcome::Failed;
    return std::nullopt;
}

// Moves the state from `from` to `to` unless something else (a closed link) has
// taken it over meanwhile.
bool Move(Context& ctx, ConnectionState from, ConnectionState to) {
    return ctx.state.connectionState.compare_exchange_strong(from, to);
}

void SetProgress(Context& ctx, int percent) {
    // The button stays enabled: "Abort" works for the whole transfer.
    ctx.progress().update(std::clamp(percent, 0, 100), false);
}

// Waits for the dispatcher to move the state from `waiting` to `answered`. "Abort" is
// looked at on every poll: a person presses it while the device is silent, and must
// not wait out the polls.
StepAnswer AwaitAnswer(Context& ctx, const ScriptJob& job, ConnectionState waiting, ConnectionState answered) {
    for (int look = 0; look < kStepPolls; ++look) {
        std::this_thread::sleep_for(kStepPoll);
        const ConnectionState now = ctx.state.connectionState.load();
        if (now == answered)
            return StepAnswer::Received;
        if (LinkGone(ctx))
            return StepAnswer::LinkLost;
        // The dispatcher has already said "Device said ERROR!".
        if (waiting == ScriptWriteWaiting && now == DeviceReady)
            return StepAnswer::Refused;
        if (AbortRequested(ctx, job))
            return StepAnswer::Aborted;
    }
    return StepAnswer::Timeout;
}

// Puts the state found at the start back, unless something else has taken it over
// meanwhile: a closed link stays closed, a refused step leaves the device ready. A
// state found waiting for someone else's answer is not put back: nobody is left to
// end that wait, and the dispatcher would keep the device's replies from the window.
void PutBack(Context& ctx, ConnectionState saved, ConnectionState ready, ConnectionState waiting) {
    if (IsTransferRunning(saved))
        saved = DeviceReady;
    for (ConnectionState ours : {ready, waiting}) {
        ConnectionState expected = ours;
        if (ctx.state.connectionState.compare_exchange_strong(expected, saved))
            return;
    }
}

// Ends a transfer: the status line, the progress window, then `report` (if any) in a
// box, and last the link for the next transfer. The box comes after the window has
// gone: a message box blocks every other window of the program, so an "Abort" left
// under it would look live and take no press (a silent step times out after half a
// second, before a person can reach the button). An aborted transfer's report begins
// with what the status line says.
void Finish(Context& ctx, const ScriptJob& job, Outcome outcome, const std::string& what, const std::string& report) {
    std::string status = what;
    switch (outcome) {
    case Outcome::Done:
        status += "...finsh!";
        break;
    case Outcome::Failed:
        status += "...failed!";
        break;
    case Outcome::Aborted:
        status += "...aborted!";
        break;
    }
    ctx.view().setStatusText(status);
    // An aborted transfer's window is closed already; a close request now could close
    // the window of a transfer started since.
    if (outcome != Outcome::Aborted) {
        if (outcome == Outcome::Done)
            SetProgress(ctx, 100);
        std::this_thread::sleep_for(kBeforeEnd);
        ctx.state.progressClose = ProgressClose::Requested;
        ctx.wake();
    }
    if (!report.empty())
        ReportError(ctx, outcome == Outcome::Aborted ? status + "\n" + report : report);
    job.hold->release();
}

// What a step that was not answered reports: nothing after an abort (the person asked
// for it), "Timeout!" after silence.
Outcome FailedAt(StepAnswer answer, std::string& report) {
    if (answer == StepAnswer::Aborted)
        return Outcome::Aborted;
    if (answer == StepAnswer::Timeout)
        report = "Timeout!";
    return Outcome::Failed;
}

} // namespace vantor::scriptsteps
