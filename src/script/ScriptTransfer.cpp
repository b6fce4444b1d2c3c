#include "script/ScriptTransfer.h"

#include "app/Session.h"
#include "app/WindowHistory.h"
#include "script/ScriptSteps.h"

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantor {

namespace {

using namespace scriptsteps;
using enum ConnectionState;

void ReadWorker(Context ctx, const ScriptJob& job) {
    const ConnectionState saved = ctx.state.connectionState.load();
    if (job.number == -1) {
        ReportError(ctx, "No Script selected!");
        job.hold->release();
        return;
    }
    const std::string number = std::to_string(job.number);
    SetProgress(ctx, 10);
    ctx.state.takeKeptSlotSteps(); // what an earlier read noted
    if (LinkGone(ctx) || !Move(ctx, saved, ScriptReadReady)) {
        Finish(ctx, job, Outcome::Failed, "Read Script");
        return;
    }

    Outcome outcome = Outcome::Done;
    std::string report;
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
            outcome = FailedAt(answer, report);
            break;
        }
        SetProgress(ctx, 10 + 9 * i);
    }
    PutBack(ctx, saved, ScriptReadReady, ScriptReadWaiting);
    std::vector<std::string> read = ctx.state.takeKeptSlotSteps();
    if (outcome == Outcome::Done)
        ctx.state.setKnownSlot(job.number, std::move(read));
    Finish(ctx, job, outcome, "Read Script", report);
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
    OpenTransferProgress(ctx,
                         {.message = "Read Script from the device...", .buttonEnabled = true, .buttonText = "Abort"});
    steps.clear();
    ctx.workers.start([ctx, job = std::move(job)]() mutable { ReadWorker(ctx, job); });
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
    // The history line of the delete: what the slot held, when a read or write of this
    // connection showed it.
    HistoryEntry entry;
    entry.serial = ctx.state.chip().serial;
    entry.port = ctx.link.portName();
    entry.what = "script";
    entry.scriptSlots = {number};
    entry.stepsBefore = ctx.state.knownSlot(number);
    entry.stepsAfter = std::vector<std::string>{};
    // Without an answer the link goes back to what it was: a device that has not
    // answered the handshake is no ready device for having been sent a delete.
    const ConnectionState before = ctx.state.connectionState.load();
    ctx.state.connectionState = ScriptDeletePending;
    SendCommand(ctx, "VNSCR/D " + n);
    // The device's answer ends the pending delete (ScriptReplies); a device that never
    // answers must not keep the dispatcher from the ordinary replies for good.
    ctx.workers.start([ctx, before, hold = std::move(hold), entry = std::move(entry)]() mutable {
        for (int look = 0; look < kStepPolls; ++look) {
            std::this_thread::sleep_for(kStepPoll);
            if (const ConnectionState now = ctx.state.connectionState.load(); now != ScriptDeletePending) {
                // A lost link ends the wait as well, without the device's word.
                const bool confirmed = now != ConnectionState::NotConnected;
                entry.result = confirmed ? kResultVerified : kResultFailed;
                entry.message = confirmed ? "the device confirmed the delete" : "the link was lost before an answer";
                RecordWindowWrite(ctx, std::move(entry));
                hold->release();
                return;
            }
        }
        if (Move(ctx, ScriptDeletePending, before)) {
            entry.result = kResultFailed;
            entry.message = "no answer to the delete; the slot may or may not be empty";
            RecordWindowWrite(ctx, std::move(entry));
            ReportError(ctx, "Timeout!");
        }
        hold->release();
    });
}

} // namespace vantor
