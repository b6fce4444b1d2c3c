// "Write Script": the slot's steps read and kept, the slot cleared, each row stored and
// answered, and the write recorded in the device's history.

#include "script/ScriptTransfer.h"

#include "app/Session.h"
#include "app/WindowHistory.h"
#include "script/ScriptChanges.h"
#include "script/ScriptFile.h"
#include "script/ScriptSteps.h"
#include "script/StepCodec.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantor {

namespace {

using namespace scriptsteps;
using enum ConnectionState;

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

// Keeps the steps a slot held as a script file in the device's folder (KeepWindowBackup), an empty line for each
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
    if (ctx.dialogs.askYesNoDefaultNo("The steps in script slot " + std::to_string(number) +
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

// How far writing rows into a slot got.
struct RowsWritten {
    Outcome outcome = Outcome::Done;
    int written = 0;       // steps the device took
    bool unsure = false;   // a step went out and its answer did not come
    bool timedOut = false; // ... because the device stayed silent
};

// Writes each row that is a step at its own position (row p at position p + 1), one
// command at a time, each answer awaited, the last one too. `progress` moves the
// progress bar as rows go out.
RowsWritten WriteRows(Context& ctx, const ScriptJob& job, const std::vector<std::string>& rows, bool progress) {
    const std::string number = std::to_string(job.number);
    RowsWritten done;
    for (std::size_t p = 0; p < rows.size(); ++p) {
        if (const std::optional<Outcome> stop = StopBeforeStep(ctx, job)) {
            done.outcome = *stop;
            break;
        }
        const std::string& row = rows[p];
        if (!row.empty()) {
            const WireForm wire = WireFormFromStepText(row);
            if (wire.status == WireForm::Status::Malformed) {
                if (progress)
                    ReportError(ctx, "Error in script!");
            } else {
                // Stored before the command goes out, so a quick answer finds it.
                if (!Move(ctx, ScriptWriteReady, ScriptWriteWaiting)) {
                    done.outcome = Outcome::Failed;
                    break;
                }
                SendCommand(ctx, "VNSCR/W " + number + " " + std::to_string(p + 1) + " " + wire.payload);
                const StepAnswer answer = AwaitAnswer(ctx, job, ScriptWriteWaiting, ScriptWriteReady);
                if (answer != StepAnswer::Received) {
                    // Only a refused step is surely not stored: one sent without an
                    // answer may have reached the device before the wait ended.
                    done.unsure = answer != StepAnswer::Refused;
                    done.timedOut = answer == StepAnswer::Timeout;
                    done.outcome = answer == StepAnswer::Aborted ? Outcome::Aborted : Outcome::Failed;
                    break;
                }
                ++done.written;
            }
        }
        std::this_thread::sleep_for(kAfterEachRow);
        if (progress)
            SetProgress(ctx, 20 + 5 * static_cast<int>(p));
    }
    return done;
}

// Clears the slot; the device answers, but nothing waits for it. The pause after it
// also lets a late answer to a step sent before come and go.
void ClearSlot(Context& ctx, int number) {
    SendCommand(ctx, "VNSCR/D " + std::to_string(number));
    std::this_thread::sleep_for(kAfterSlotClear);
}

// The steps by position, the empty ones left out: "1: a, 3: b", or "no step".
std::string HeldText(const std::vector<std::string>& steps) {
    std::string text;
    for (std::size_t p = 0; p < steps.size(); ++p)
        if (!steps[p].empty())
            text += (text.empty() ? "" : ", ") + std::to_string(p + 1) + ": " + steps[p];
    return text.empty() ? "no step" : text;
}

bool SameSteps(std::vector<std::string> a, std::vector<std::string> b) {
    const std::size_t size = std::max(a.size(), b.size());
    a.resize(size);
    b.resize(size);
    return a == b;
}

// After a write stopped half-way: writes the steps the slot held before the write back
// into it and reads the slot again to see them there. An abort pressed before this
// began does not stop it; one pressed while it runs does. "" when the slot is back as
// it was; else what went wrong, with what the slot holds as far as a read shows it.
std::string PutSlotBack(Context& ctx, const ScriptJob& job, const std::vector<std::string>& before) {
    ScriptJob again = job;
    again.abortTicket = ctx.state.transferAborts.load();
    const std::string slot = "slot " + std::to_string(job.number);
    ctx.view().setStatusText("Write Script stopped; putting script " + slot + " back...");
    // The step that was stopped may still be waiting for its answer.
    if (!Move(ctx, ScriptWriteWaiting, ScriptWriteReady) && ctx.state.connectionState.load() != ScriptWriteReady)
        return "the link was lost";
    ClearSlot(ctx, job.number);
    const RowsWritten back = WriteRows(ctx, again, before, false);
    if (back.outcome != Outcome::Done) {
        Move(ctx, ScriptWriteWaiting, ScriptWriteReady);
        if (LinkGone(ctx))
            return "the link was lost";
    }
    StepAnswer readFailed = StepAnswer::Received;
    const std::optional<std::vector<std::string>> now = ReadSlotToKeep(ctx, again, readFailed);
    if (!now)
        return "what it holds now could not be read";
    if (back.outcome == Outcome::Done && SameSteps(*now, before))
        return {};
    return "it now holds " + HeldText(*now);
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
    // What the slot holds is read and kept before the slot is cleared. A device that
    // does not give it (too slow, refusing) is written only when the person says so.
    StepAnswer readFailed = StepAnswer::Received;
    const std::optional<std::vector<std::string>> before = ReadSlotToKeep(ctx, job, readFailed);
    std::optional<std::string> kept;
    if (before) {
        kept = KeepSlotSteps(ctx, job.number, *before);
    } else if (readFailed == StepAnswer::Timeout || readFailed == StepAnswer::Refused) {
        // Out of the read first: a late answer to it must not reach the steps list
        // while the question waits.
        const bool ours = Move(ctx, ScriptReadWaiting, ScriptWriteReady) ||
                          Move(ctx, ScriptReadReady, ScriptWriteReady) ||
                          ctx.state.connectionState.load() == ScriptWriteReady;
        if (ours && ctx.dialogs.askYesNoDefaultNo("The steps in script slot " + number +
                                                      " could not be read to keep them before the write.\n"
                                                      "Write the script without a backup?",
                                                  Icon::Warning) == Answer::Yes) {
            LogInfo(ctx, "PROCEDURE#No backup before the write: script slot " + number + " could not be read");
            kept = std::string();
        }
    }
    if (!kept) {
        PutBack(ctx, saved, ScriptWriteReady, ScriptWriteWaiting);
        PutBack(ctx, saved, ScriptReadReady, ScriptReadWaiting);
        Finish(ctx, job, readFailed == StepAnswer::Aborted ? Outcome::Aborted : Outcome::Failed, "Write Script");
        return;
    }

    ClearSlot(ctx, job.number);
    SetProgress(ctx, 20);

    const int total = static_cast<int>(std::count_if(job.rows.begin(), job.rows.end(), [](const std::string& row) {
        return !row.empty() && WireFormFromStepText(row).status != WireForm::Status::Malformed;
    }));
    const RowsWritten done = WriteRows(ctx, job, job.rows, true);
    const Outcome outcome = done.outcome;
    // Stopped by the person: the slot gets back what it held, as read just before.
    std::optional<std::string> putBack;
    if (outcome == Outcome::Aborted && before)
        putBack = PutSlotBack(ctx, job, *before);
    PutBack(ctx, saved, ScriptWriteReady, ScriptWriteWaiting);
    HistoryEntry entry;
    entry.serial = ctx.state.chip().serial;
    entry.port = ctx.link.portName();
    entry.what = "script";
    entry.scriptSlots = {job.number};
    entry.stepsBefore = before;
    entry.stepsAfter = job.rows;
    entry.backup = *kept;
    std::string report;
    if (putBack) {
        const std::string& problem = *putBack;
        const std::string slot = "slot " + number;
        if (problem.empty()) {
            ctx.state.setKnownSlot(job.number, *before);
            entry.result = kResultRestored;
            entry.message = "stopped; " + slot + " put back as it was and read back to check it";
            report = "Script " + slot + " holds again what it held before the write (put back and read back).";
        } else {
            entry.result = kResultHalfProgrammed;
            entry.message = "stopped; putting " + slot + " back failed: " + problem;
            report = "Script " + slot + " is half-programmed: putting it back failed; " + problem + ".";
        }
        if (!kept->empty())
            report += "\nWhat the slot held before the write is kept in " + *kept;
        RecordWindowWrite(ctx, std::move(entry));
    } else if (outcome != Outcome::Done) {
        const std::string left = SlotLeftText(job.number, done.written, total, done.unsure, *kept);
        // The slot was cleared: unless it was empty and stayed so, it holds neither
        // what it held nor what was sent.
        const bool wasEmpty =
            before && std::all_of(before->begin(), before->end(), [](const std::string& step) { return step.empty(); });
        entry.result = wasEmpty && done.written == 0 && !done.unsure ? kResultFailed : kResultHalfProgrammed;
        entry.message = left;
        RecordWindowWrite(ctx, std::move(entry));
        // A step without an answer ends with "Timeout!" as ever, then what is left.
        report = done.timedOut ? "Timeout!\n" + left : left;
    } else {
        ctx.state.setKnownSlot(job.number, StepsStored(job.rows));
        entry.result = kResultVerified;
        entry.message = "every step taken by the device";
        RecordWindowWrite(ctx, std::move(entry));
    }
    Finish(ctx, job, outcome, "Write Script", report);
}

} // namespace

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

} // namespace vantor
