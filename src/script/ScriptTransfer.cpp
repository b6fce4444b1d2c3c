#include "script/ScriptTransfer.h"

#include "app/Session.h"
#include "script/StepCodec.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantor {

namespace {

using enum ConnectionState;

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
enum class StepAnswer { Received, Refused, LinkLost, Timeout, Aborted };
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

void Finish(Context& ctx, const ScriptJob& job, Outcome outcome, const std::string& what) {
    switch (outcome) {
    case Outcome::Done:
        ctx.view().setStatusText(what + "...finsh!");
        break;
    case Outcome::Failed:
        ctx.view().setStatusText(what + "...failed!");
        break;
    case Outcome::Aborted:
        ctx.view().setStatusText(what + "...aborted!");
        break;
    }
    // An aborted transfer's window is closed already: the link is free at once, and a
    // close request now could close the window of a transfer started since.
    if (outcome == Outcome::Aborted) {
        job.hold->release();
        return;
    }
    if (outcome == Outcome::Done)
        SetProgress(ctx, 100);
    std::this_thread::sleep_for(kBeforeEnd);
    ctx.state.progressClose = ProgressClose::Requested;
    ctx.wake();
    job.hold->release();
}

Outcome FailedAt(Context& ctx, StepAnswer answer) {
    if (answer == StepAnswer::Aborted)
        return Outcome::Aborted;
    if (answer == StepAnswer::Timeout)
        ReportError(ctx, "Timeout!");
    return Outcome::Failed;
}

void WriteWorker(Context ctx, const ScriptJob& job) {
    const ConnectionState saved = ctx.state.connectionState.load();
    SetProgress(ctx, 10);
    if (job.rows.empty()) {
        ReportError(ctx, "Sorry! The script is emty");
        job.hold->release();
        return;
    }
    if (job.number == -1) {
        ReportError(ctx, "Don't selected Script!");
        job.hold->release();
        return;
    }
    const std::string number = std::to_string(job.number);
    // The device answers the clear, but nothing waits for it.
    if (LinkGone(ctx) || !Move(ctx, saved, ScriptWriteReady)) {
        Finish(ctx, job, Outcome::Failed, "Write Script");
        return;
    }
    SendCommand(ctx, "VNSCR/D " + number);
    std::this_thread::sleep_for(kAfterSlotClear);
    SetProgress(ctx, 20);

    Outcome outcome = Outcome::Done;
    for (std::size_t p = 0; p < job.rows.size(); ++p) {
        if (const std::optional<Outcome> stop = StopBeforeStep(ctx, job)) {
            outcome = *stop;
            break;
        }
        const std::string& row = job.rows[p];
        if (!row.empty()) {
            const WireForm wire = WireFormFromStepText(row);
            if (wire.status == WireForm::Status::Malformed) {
                ReportError(ctx, "Error in script!");
            } else {
                // Stored before the command goes out, so a quick answer finds it.
                if (!Move(ctx, ScriptWriteReady, ScriptWriteWaiting)) {
                    outcome = Outcome::Failed;
                    break;
                }
                SendCommand(ctx, "VNSCR/W " + number + " " + std::to_string(p + 1) + " " + wire.payload);
                // Every step's answer is awaited, the last one too: the write is only
                // done once the device has taken every step.
                const StepAnswer answer = AwaitAnswer(ctx, job, ScriptWriteWaiting, ScriptWriteReady);
                if (answer != StepAnswer::Received) {
                    outcome = FailedAt(ctx, answer);
                    break;
                }
            }
        }
        std::this_thread::sleep_for(kAfterEachRow);
        SetProgress(ctx, 20 + 5 * static_cast<int>(p));
    }
    PutBack(ctx, saved, ScriptWriteReady, ScriptWriteWaiting);
    Finish(ctx, job, outcome, "Write Script");
}

void ReadWorker(Context ctx, const ScriptJob& job) {
    const ConnectionState saved = ctx.state.connectionState.load();
    if (job.number == -1) {
        ReportError(ctx, "No Script selected!");
        job.hold->release();
        return;
    }
    const std::string number = std::to_string(job.number);
    SetProgress(ctx, 10);
    if (LinkGone(ctx) || !Move(ctx, saved, ScriptReadReady)) {
        Finish(ctx, job, Outcome::Failed, "Read Script");
        return;
    }

    Outcome outcome = Outcome::Done;
    for (int i = 1; i <= 10; ++i) {
        if (const std::optional<Outcome> stop = StopBeforeStep(ctx, job)) {
            outcome = *stop;
            break;
        }
        if (!Move(ctx, ScriptReadReady, ScriptReadWaiting)) {
            outcome = Outcome::Failed;
            break;
        }
        SendCommand(ctx, "VNSCR/V " + number + " " + std::to_string(i));
        // The dispatcher takes only reports for the slot selected when they arrive;
        // after a change of slot the read ends here.
        const StepAnswer answer = AwaitAnswer(ctx, job, ScriptReadWaiting, ScriptReadReady);
        if (answer != StepAnswer::Received) {
            outcome = FailedAt(ctx, answer);
            break;
        }
        SetProgress(ctx, 10 + 9 * i);
    }
    PutBack(ctx, saved, ScriptReadReady, ScriptReadWaiting);
    Finish(ctx, job, outcome, "Read Script");
}

} // namespace

void ConfirmScriptRead(Context& ctx, ScriptView& steps) {
    if (!ctx.state.connected.load()) {
        ReportError(ctx, "Sorry, you are not connected to device!");
        return;
    }
    std::shared_ptr<LinkHold> hold = HoldLinkForTransfer(ctx);
    if (!hold)
        return;
    if (ctx.dialogs.askYesNo("Really read script from device? This overwritten the script here.", Icon::Information) !=
        Answer::Yes)
        return;
    ScriptJob job{ctx.view().selectedScriptNumber(), {}, ctx.state.transferAborts.load(), std::move(hold)};
    OpenTransferProgress(ctx, {.message = "Read Script from the device...", .buttonEnabled = true, .buttonText = "Abort"});
    steps.clear();
    ctx.workers.start([ctx, job = std::move(job)]() mutable { ReadWorker(ctx, job); });
}

void ConfirmScriptWrite(Context& ctx, ScriptView& steps) {
    if (!IsDeviceReady(ctx.state.connectionState.load())) {
        ReportError(ctx, "Sorry, device not ready for transfair!");
        return;
    }
    std::shared_ptr<LinkHold> hold = HoldLinkForTransfer(ctx);
    if (!hold)
        return;
    if (ctx.dialogs.askYesNo("Really programmed script to device? This can not be reversed. The script on the "
                             "device will be overwritten!",
                             Icon::Warning) != Answer::Yes)
        return;
    ScriptJob job{ctx.view().selectedScriptNumber(), steps.rows(), ctx.state.transferAborts.load(), std::move(hold)};
    OpenTransferProgress(ctx, {.message = "Write Script to device...", .buttonEnabled = true, .buttonText = "Abort"});
    ctx.workers.start([ctx, job = std::move(job)]() mutable { WriteWorker(ctx, job); });
}

void RequestScriptDelete(Context& ctx) {
    const int number = ctx.view().selectedScriptNumber();
    if (number == -1)
        return;
    const std::string n = std::to_string(number);
    std::shared_ptr<LinkHold> hold = HoldLinkForTransfer(ctx);
    if (!hold)
        return;
    if (ctx.dialogs.askYesNo("Delete Script " + n + " on your device. You are sure?", Icon::None) != Answer::Yes)
        return;
    // Without a link the command is refused with its own message; a pending delete
    // would then hold the state with nothing to end it.
    if (!ctx.state.connected.load()) {
        SendCommand(ctx, "VNSCR/D " + n);
        return;
    }
    ctx.state.connectionState = ScriptDeletePending;
    SendCommand(ctx, "VNSCR/D " + n);
    // The device's answer ends the pending delete (ScriptReplies); a device that never
    // answers must not keep the dispatcher from the ordinary replies for good.
    ctx.workers.start([ctx, hold = std::move(hold)]() mutable {
        for (int look = 0; look < kStepPolls; ++look) {
            std::this_thread::sleep_for(kStepPoll);
            if (ctx.state.connectionState.load() != ScriptDeletePending) {
                hold->release();
                return;
            }
        }
        if (Move(ctx, ScriptDeletePending, DeviceReady))
            ReportError(ctx, "Timeout!");
        hold->release();
    });
}

} // namespace vantor
