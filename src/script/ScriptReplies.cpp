#include "script/ScriptReplies.h"

#include "app/Session.h"
#include "link/Protocol.h"
#include "script/StepCodec.h"

namespace vantor {

void HandleScriptReply(Context& ctx, const std::string& line, ConnectionState state) {
    using enum ConnectionState;
    const std::string key = ToUpperAscii(Field(line, ' ', 1));
    const std::string field2 = Field(line, ' ', 2);
    if ((state == ScriptWriteReady || state == ScriptWriteWaiting) && key == "VNSCR/DEV/W") {
        if (state != ScriptWriteWaiting)
            return;
        const std::string answer = ToUpperAscii(field2);
        if (answer == "OK") {
            ctx.state.connectionState = ScriptWriteReady;
        } else if (answer == "ERROR") {
            ctx.state.connectionState = DeviceReady;
            ctx.state.progressClose = ProgressClose::Requested;
            ReportError(ctx, "Device said ERROR!");
        }
    } else if ((state == ScriptReadReady || state == ScriptReadWaiting) && key == "VNSCR/DEV/V") {
        // A write keeping the steps of its slot waits for that slot's reports, whatever
        // is selected now.
        const int kept = ctx.state.slotKeepNumber.load();
        const int expected = kept >= 0 ? kept : ctx.view().selectedScriptNumber();
        if (state != ScriptReadWaiting || field2 != std::to_string(expected))
            return;
        const int64_t code = NumberValue(Field(line, ' ', 4));
        if (code != 255) {
            const std::string step = StepTextFromReport(code, line).value_or("");
            // A read the person asked for also notes the steps: the slot is then known
            // to hold them (ScriptTransfer).
            ctx.state.keepSlotStep(step);
            if (kept < 0)
                ctx.view().appendStep(step);
        } else if (kept >= 0) {
            // A write keeping its slot keeps the empty positions too: the backup then
            // puts every step back where it was.
            ctx.state.keepSlotStep("");
        }
        ctx.state.connectionState = ScriptReadReady;
    } else if (state == ScriptDeletePending && key == "VNSCR/DEV/D") {
        if (!field2.empty()) {
            ctx.view().setStatusText("Device Script " + field2 + " is delete!");
            if (const int64_t number = NumberValue(field2); number >= 1 && number <= 6)
                ctx.state.setKnownSlot(static_cast<int>(number), {});
        }
        ctx.state.connectionState = DeviceReady;
    }
}

} // namespace vantor
