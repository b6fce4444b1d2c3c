// A DeviceSession's script slots: read position by position, cleared, written step by
// step and read back.

#include "hall/DeviceSession.h"

#include "app/Session.h"
#include "hall/DeviceSessionParts.h"
#include "link/Protocol.h"
#include "script/StepCodec.h"
#include "script/StepRules.h"

#include <algorithm>
#include <string>

namespace vantor {

namespace {

// What position `p` of a slot should hold after the write: the wire form sent, or ""
// for nothing (no row, an empty row, or a step without a wire form).
std::string ExpectedPayload(const std::vector<std::string>& rows, std::size_t p) {
    if (p >= rows.size() || rows[p].empty())
        return "";
    return WireFormFromStepText(rows[p]).payload;
}

constexpr const char* kActions = "mute, unmute, presetload or remote";

// Why the command line refuses the step `row`, in its own words: nothing is sent, so
// what the window would have sent is beside the point.
std::optional<std::string> StepRefusal(const std::string& row) {
    const std::optional<std::string> problem = StepProblem(row);
    // No problem from StepProblem means the row is accepted as it stands.
    if (!problem)
        return std::nullopt;
    constexpr std::string_view kIncomplete = "Incomplete step: ";
    // An incomplete step's message already says what is missing; only its prefix is dropped.
    if (problem->rfind(kIncomplete, 0) == 0)
        return problem->substr(kIncomplete.size());
    // Other problems are reworded by how the wire codec sees the row; statuses not listed keep
    // StepProblem's own text.
    const WireForm wire = WireFormFromStepText(row);
    switch (wire.status) {
    case WireForm::Status::Malformed:
        return std::string("not a step; expected ADDRESS#ACTION#VALUE, e.g. 192.168.1.20#presetload#5");
    case WireForm::Status::EmptyAction:
        return std::string("no action after the address; expected ") + kActions;
    case WireForm::Status::NoWireForm:
        // Field 2 of the row split at "#" is the ACTION part of ADDRESS#ACTION#VALUE.
        return "\"" + Field(row, '#', 2) + "\" is not an action the device stores; expected " + kActions;
    default:
        return problem;
    }
}

} // namespace

std::optional<std::string> ScriptWriteProblem(const std::vector<std::string>& rows) {
    // Empty rows are skipped before the position check, so empty rows beyond ten pass; the first
    // problem found is returned.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].empty())
            continue;
        const std::string where = std::to_string(i + 1) + ": step \"" + rows[i] + "\"";
        // Index 10 and above is position 11 on, which the slot does not have.
        if (i >= static_cast<std::size_t>(kScriptStepCount))
            return where + ": the device holds " + std::to_string(kScriptStepCount) + " steps";
        // Only steps the device stores as they read: no text-only steps, no values
        // beyond what the step editor offers.
        if (const auto problem = StepRefusal(rows[i]))
            return where + ": " + *problem;
    }
    return std::nullopt;
}

// Empty positions are dropped and later steps move up: steps at positions 2 and 5 give two rows.
std::vector<std::string> StepRows(const ScriptSlots& slots) {
    std::vector<std::string> rows;
    for (const auto& slot : slots)
        if (slot)
            rows.push_back(*slot);
    return rows;
}

// Each position keeps its index, an empty one as "", and only trailing empties are cut: steps at 2
// and 5 give five rows, with 1, 3 and 4 empty.
std::vector<std::string> SlotRows(const ScriptSlots& slots) {
    std::vector<std::string> rows;
    for (const auto& slot : slots)
        rows.push_back(slot.value_or(""));
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

std::string HeldSlotText(int number, const ScriptSlots& slots) {
    std::string steps;
    for (std::size_t p = 0; p < slots.size(); ++p)
        if (slots[p])
            steps += (steps.empty() ? "" : ", ") + std::to_string(p + 1) + " \"" + *slots[p] + "\"";
    return "script " + std::to_string(number) + " now holds " + (steps.empty() ? "no step" : "step " + steps);
}

Outcome DeviceSession::readScript(int number, ScriptSlots& slots) {
    DeviceState& state = parts_->state;
    sessionparts::StepCollector& steps = parts_->steps;
    // Reset, so positions that report no step stay empty.
    slots = {};
    // The collector answers the reply handling's check of reports with this slot number.
    steps.scriptNumber = number;
    for (int i = 1; i <= kScriptStepCount; ++i) {
        if (stopRequested())
            return interrupted();
        progress("reading script " + std::to_string(number) + ": step " + std::to_string(i) + "/" +
                 std::to_string(kScriptStepCount));
        const std::size_t before = steps.steps.size();
        state.connectionState = ConnectionState::ScriptReadWaiting;
        const std::string command = "VNSCR/V " + std::to_string(number) + " " + std::to_string(i);
        send(command);
        if (!pumpUntil([&] { return state.connectionState.load() == ConnectionState::ScriptReadReady; })) {
            // On a failed wait the state is put back to DeviceReady, so the session is at rest for
            // whatever follows.
            state.connectionState = ConnectionState::DeviceReady;
            return waitFailure(command);
        }
        // A position holds a step only when the collector grew during its own wait; the last step
        // appended is that position's.
        if (steps.steps.size() > before)
            slots[static_cast<std::size_t>(i - 1)] = steps.steps.back();
    }
    state.connectionState = ConnectionState::DeviceReady;
    return Outcome::Ok();
}

Outcome DeviceSession::clearSlot(int number) {
    DeviceState& state = parts_->state;
    const std::string command = "VNSCR/D " + std::to_string(number);
    // Cleared so the answer read below is the delete's own reply.
    parts_->hooks.lastReply.clear();
    state.connectionState = ConnectionState::ScriptDeletePending;
    changed_ = true;
    lastChange_ = command;
    send(command);
    // The reply handling moves the state back to DeviceReady. Success further needs the answer's
    // second field to be the slot number, so slot 3 needs "3" there.
    if (!pumpUntil([&] { return state.connectionState.load() == ConnectionState::DeviceReady; })) {
        state.connectionState = ConnectionState::DeviceReady;
        return waitFailure(command);
    }
    const std::string answer = Field(parts_->hooks.lastReply, ' ', 2);
    if (answer != std::to_string(number))
        return Outcome::Fail(Failure::DeviceError,
                             "Device said ERROR! (\"" + parts_->hooks.lastReply + "\" to \"" + command + "\")");
    return Outcome::Ok();
}

Outcome DeviceSession::deleteScript(int number) {
    progress("deleting script " + std::to_string(number));
    if (stopRequested())
        return interrupted();
    // A delete is checked like a write of no rows: all ten positions must read back empty.
    if (Outcome cleared = clearSlot(number); !cleared.ok())
        return cleared;
    return verifySlot(number, {});
}

Outcome DeviceSession::writeScript(int number, const std::vector<std::string>& rows) {
    DeviceState& state = parts_->state;
    progress("writing script " + std::to_string(number) + ": clearing the slot");
    if (stopRequested())
        return interrupted();
    // The slot is cleared first, so positions without a row end up empty instead of keeping older
    // steps.
    if (Outcome cleared = clearSlot(number); !cleared.ok())
        return cleared;

    for (std::size_t p = 0; p < rows.size(); ++p) {
        // Empty rows are not sent but keep their index, so row p goes to position p + 1.
        if (rows[p].empty())
            continue;
        const std::string position = std::to_string(p + 1);
        if (stopRequested()) {
            // The next command (an undo's first query) must find the session at rest.
            state.connectionState = ConnectionState::DeviceReady;
            return interrupted();
        }
        progress("writing script " + std::to_string(number) + ": step " + position);
        const std::string command =
            "VNSCR/W " + std::to_string(number) + " " + position + " " + WireFormFromStepText(rows[p]).payload;
        state.connectionState = ConnectionState::ScriptWriteWaiting;
        lastChange_ = command;
        send(command);
        // Any state other than ScriptWriteWaiting ends the wait; whether it means success is
        // judged just below.
        if (!pumpUntil([&] { return state.connectionState.load() != ConnectionState::ScriptWriteWaiting; })) {
            state.connectionState = ConnectionState::DeviceReady;
            return waitFailure(command);
        }
        // A dropped link can also end the wait; waitFailure reports it as a lost link, not as a
        // device error.
        if (!state.connected.load())
            return waitFailure(command);
        // Any state but ScriptWriteReady is taken as a refusal of this step, and the later rows
        // are not written.
        if (state.connectionState.load() != ConnectionState::ScriptWriteReady) {
            state.connectionState = ConnectionState::DeviceReady;
            return Outcome::Fail(Failure::DeviceError, "Device said ERROR! (script " + std::to_string(number) +
                                                           " step " + position + " \"" + rows[p] + "\")");
        }
    }
    state.connectionState = ConnectionState::DeviceReady;
    return verifySlot(number, rows);
}

Outcome DeviceSession::verifySlot(int number, const std::vector<std::string>& rows) {
    progress("verifying script " + std::to_string(number));
    // Once the slot is written, its check is finished whatever the user asks.
    const bool checks = stopChecks_;
    stopChecks_ = false;
    ScriptSlots slots;
    const Outcome read = readScript(number, slots);
    stopChecks_ = checks;
    if (!read.ok())
        return read;
    const std::vector<SlotDifference> differences = SlotDifferences(slots, rows);
    if (differences.empty())
        return Outcome::Ok();
    // Only the first difference is reported: a step written at 2 that reads back empty fails as
    // "step 2 reads back as empty, written "...".
    const SlotDifference& d = differences.front();
    return Outcome::Fail(Failure::VerifyMismatch,
                         "step " + std::to_string(d.position) + " reads back as " + d.stored + ", written " + d.wanted);
}

std::vector<SlotDifference> SlotDifferences(const ScriptSlots& slots, const std::vector<std::string>& rows) {
    // Payloads are compared, not step text, so two spellings with the same wire form match. All
    // ten positions are compared, and those beyond `rows` are expected empty.
    std::vector<SlotDifference> differences;
    for (std::size_t p = 0; p < slots.size(); ++p) {
        const std::string expected = ExpectedPayload(rows, p);
        // A report the codec cannot turn into a step comes back as "" and must not
        // pass for an empty position.
        const std::string got = !slots[p] ? "" : slots[p]->empty() ? "?" : WireFormFromStepText(*slots[p]).payload;
        if (got != expected)
            differences.push_back({static_cast<int>(p + 1), slots[p] ? "\"" + *slots[p] + "\"" : "empty",
                                   expected.empty() ? "empty" : "\"" + rows[p] + "\""});
    }
    return differences;
}

} // namespace vantor
