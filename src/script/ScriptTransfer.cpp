#include "script/ScriptTransfer.h"

#include "app/Session.h"
#include "app/WindowHistory.h"
#include "script/ScriptChanges.h"
#include "script/ScriptFile.h"
#include "script/StepCodec.h"

#include <algorithm>
#include <ctime>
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

// Reads the steps slot `number` holds now, before a write clears it. The state goes
// from ScriptWriteReady through the read states and back. Nullopt when the read did
// not finish (its reason in `failed`); the steps otherwise, none for an empty slot.
std::optional<std::vector<std::string>> ReadSlotToKeep(Context& ctx, const ScriptJob& job, StepAnswer& failed) {
    const std::string number = std::to_string(job.number);
    ctx.state.takeKeptSlotSteps();
    ctx.state.slotKeepNumber = job.number;
    std::optional<std::vector<std::string>> steps;
    failed = StepAnswer::Received;
    if (Move(ctx, ScriptWriteReady, ScriptReadReady)) {
        for (int i = 1; i <= 10 && failed == StepAnswer::Received; ++i) {
            if (AbortRequested(ctx, job))
                failed = StepAnswer::Aborted;
            else if (!Move(ctx, ScriptReadReady, ScriptReadWaiting))
                failed = StepAnswer::LinkLost;
            else {
                SendCommand(ctx, "VNSCR/V " + number + " " + std::to_string(i));
                failed = AwaitAnswer(ctx, job, ScriptReadWaiting, ScriptReadReady);
            }
        }
    } else {
        failed = StepAnswer::LinkLost;
    }
    ctx.state.slotKeepNumber = -1;
    std::vector<std::string> read = ctx.state.takeKeptSlotSteps();
    if (failed == StepAnswer::Received && Move(ctx, ScriptReadReady, ScriptWriteReady))
        steps = std::move(read);
    else if (failed == StepAnswer::Received)
        failed = StepAnswer::LinkLost;
    return steps;
}

// Keeps the steps a slot held as a script file in backups/, an empty line for each
// empty position before a step, so that loading and writing it puts them back in
// place. The file, "" for an empty slot (nothing to keep); nullopt when it could not
// be saved and the person would rather not write without it.
std::optional<std::string> KeepSlotSteps(Context& ctx, int number, const std::vector<std::string>& steps) {
    if (std::all_of(steps.begin(), steps.end(), [](const std::string& step) { return step.empty(); })) {
        LogInfo(ctx, "PROCEDURE#Script slot " + std::to_string(number) + " was empty before the write");
        return std::string();
    }
    const WindowBackup saved = KeepWindowBackup(ctx, ctx.state.chip().serial, ctx.link.portName(), number,
                                                kScriptFileExtension, SerializeScriptPositions(steps));
    if (!saved.path.empty()) {
        LogInfo(ctx, "PROCEDURE#Backup of script slot " + std::to_string(number) + ": " + saved.path);
        return saved.path;
    }
    if (ctx.dialogs.askYesNo("The steps in script slot " + std::to_string(number) +
                                 " can't be kept before the write:\n" + saved.problem +
                                 "\nWrite the script without a backup?",
                             Icon::Warning) != Answer::Yes)
        return std::nullopt;
    return std::string();
}

// What a write that did not finish left in the slot: the steps before the one that
// failed (numbered among the steps sent). `unsure` when a step went out and its answer
// did not come (silence, Abort, the link gone): the device may hold it as well.
std::string SlotLeftText(int number, int written, int total, bool unsure, const std::string& kept) {
    const std::string slot = "slot " + std::to_string(number);
    std::string text =
        "Write Script did not finish: " + slot +
        (written == 0 ? " is now empty"
                      : " now holds steps 1 to " + std::to_string(written) + " of " + std::to_string(total));
    if (unsure)
        text += " (step " + std::to_string(written + 1) + " may be stored too: its answer did not come)";
    text += ".";
    if (!kept.empty())
        text += "\nWhat the slot held before the write is kept in " + kept;
    return text;
}

// The steps a slot holds after `rows` were written whole, as a read reports them: the
// empty rows and the ones the write skips are not stored.
std::vector<std::string> StepsStored(const std::vector<std::string>& rows) {
    std::vector<std::string> stored;
    for (const std::string& row : rows)
        if (!row.empty() && WireFormFromStepText(row).status != WireForm::Status::Malformed)
            stored.push_back(row);
    return stored;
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
    if (LinkGone(ctx) || !Move(ctx, saved, ScriptWriteReady)) {
        Finish(ctx, job, Outcome::Failed, "Write Script");
        return;
    }
    // What the slot holds is read and kept before the slot is cleared; without it the
    // slot is left as it is.
    StepAnswer readFailed = StepAnswer::Received;
    const std::optional<std::vector<std::string>> before = ReadSlotToKeep(ctx, job, readFailed);
    std::optional<std::string> kept;
    if (before)
        kept = KeepSlotSteps(ctx, job.number, *before);
    if (!kept) {
        if (readFailed == StepAnswer::Timeout || readFailed == StepAnswer::Refused)
            ReportError(ctx, "Timeout!\nThe steps in script slot " + number +
                                 " could not be read to keep them; the slot is left as it was.");
        PutBack(ctx, saved, ScriptWriteReady, ScriptWriteWaiting);
        PutBack(ctx, saved, ScriptReadReady, ScriptReadWaiting);
        Finish(ctx, job, readFailed == StepAnswer::Aborted ? Outcome::Aborted : Outcome::Failed, "Write Script");
        return;
    }

    // The device answers the clear, but nothing waits for it.
    SendCommand(ctx, "VNSCR/D " + number);
    std::this_thread::sleep_for(kAfterSlotClear);
    SetProgress(ctx, 20);

    const int total = static_cast<int>(std::count_if(job.rows.begin(), job.rows.end(), [](const std::string& row) {
        return !row.empty() && WireFormFromStepText(row).status != WireForm::Status::Malformed;
    }));
    int written = 0;
    bool unsure = false;
    bool timedOut = false;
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
                    // Only a refused step is surely not stored: one sent without an
                    // answer may have reached the device before the wait ended.
                    unsure = answer != StepAnswer::Refused;
                    timedOut = answer == StepAnswer::Timeout;
                    outcome = answer == StepAnswer::Aborted ? Outcome::Aborted : Outcome::Failed;
                    break;
                }
                ++written;
            }
        }
        std::this_thread::sleep_for(kAfterEachRow);
        SetProgress(ctx, 20 + 5 * static_cast<int>(p));
    }
    PutBack(ctx, saved, ScriptWriteReady, ScriptWriteWaiting);
    HistoryEntry entry;
    entry.serial = ctx.state.chip().serial;
    entry.port = ctx.link.portName();
    entry.what = "script";
    entry.scriptSlots = {job.number};
    entry.stepsBefore = *before;
    entry.stepsAfter = job.rows;
    entry.backup = *kept;
    if (outcome != Outcome::Done) {
        const std::string left = SlotLeftText(job.number, written, total, unsure, *kept);
        // The slot was cleared: unless it was empty and stayed so, it holds neither
        // what it held nor what was sent.
        const bool wasEmpty =
            std::all_of(before->begin(), before->end(), [](const std::string& step) { return step.empty(); });
        entry.result = wasEmpty && written == 0 && !unsure ? kResultFailed : kResultHalfProgrammed;
        entry.message = left;
        RecordWindowWrite(ctx, std::move(entry));
        // A step without an answer ends with "Timeout!" as ever, then what is left.
        ReportError(ctx, timedOut ? "Timeout!\n" + left : left);
    } else {
        ctx.state.setKnownSlot(job.number, StepsStored(job.rows));
        entry.result = kResultVerified;
        entry.message = "every step taken by the device";
        RecordWindowWrite(ctx, std::move(entry));
    }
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
    ctx.state.takeKeptSlotSteps(); // what an earlier read noted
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
    std::vector<std::string> read = ctx.state.takeKeptSlotSteps();
    if (outcome == Outcome::Done)
        ctx.state.setKnownSlot(job.number, std::move(read));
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
    OpenTransferProgress(ctx,
                         {.message = "Read Script from the device...", .buttonEnabled = true, .buttonText = "Abort"});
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
    const int number = ctx.view().selectedScriptNumber();
    std::vector<std::string> rows = steps.rows();
    std::string changes;
    for (const std::string& line : ScriptQuestionLines(ctx.state.knownSlot(number), StepsStored(rows)))
        changes += "\n" + line;
    if (ctx.dialogs.askYesNo("Really programmed script to device? This can not be reversed. The script on the "
                             "device will be overwritten!\n" +
                                 changes,
                             Icon::Warning) != Answer::Yes)
        return;
    ScriptJob job{number, std::move(rows), ctx.state.transferAborts.load(), std::move(hold)};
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
    // The history line of the delete: what the slot held, when a read or write of this
    // connection showed it.
    HistoryEntry entry;
    entry.serial = ctx.state.chip().serial;
    entry.port = ctx.link.portName();
    entry.what = "script";
    entry.scriptSlots = {number};
    entry.stepsBefore = ctx.state.knownSlot(number);
    entry.stepsAfter = std::vector<std::string>{};
    ctx.state.connectionState = ScriptDeletePending;
    SendCommand(ctx, "VNSCR/D " + n);
    // The device's answer ends the pending delete (ScriptReplies); a device that never
    // answers must not keep the dispatcher from the ordinary replies for good.
    ctx.workers.start([ctx, hold = std::move(hold), entry = std::move(entry)]() mutable {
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
        if (Move(ctx, ScriptDeletePending, DeviceReady)) {
            entry.result = kResultFailed;
            entry.message = "no answer to the delete; the slot may or may not be empty";
            RecordWindowWrite(ctx, std::move(entry));
            ReportError(ctx, "Timeout!");
        }
        hold->release();
    });
}

} // namespace vantor
