/*
 * Routes each received line by the link's ConnectionState: in a transfer to the chip-block parser
 * or the script hook, while the link is open to a keyword table that fills DeviceConfig and marks
 * which read replies came. The handshake runs through here. A /ss/check answer moves
 * WaitingForDevice to DeviceReady and asks for /ss/chip, CHIP switches to ReceivingChip, and data
 * lines fill ChipInfo. CHIPEND or identityTimedOut then calls identified, which records the serial
 * and picks one next step. Warnings wait in report_ for the loop to take after its pass.
 */
#include "app/ReplyDispatcher.h"

#include "app/DisplayRules.h"
#include "app/Session.h"
#include "link/Protocol.h"

namespace vantor {

namespace {

// Only spaces are stripped, not tabs; an empty or all-blank text gives "".
std::string TrimBlanks(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The text between an entry's first and second colon, leading blanks removed.
std::string ChipValue(const std::string& entry) {
    std::string trimmed = TrimBlanks(entry);
    // Field counts from 1, so 2 is the text after the first colon: "CPU : 240MHz: x" gives "
    // 240MHz", then "240MHz" once the leading blank goes.
    std::string value = Field(trimmed, ':', 2);
    std::size_t first = value.find_first_not_of(' ');
    return first == std::string::npos ? "" : value.substr(first);
}

} // namespace

std::string AnotherDeviceText(const std::string& connected, const std::string& shown) {
    return "Another device is connected now: " + connected + "; the values shown were read from " + shown;
}

// ReceivingChip is moved to DeviceReady only if it still holds; any other state is left as it is.
// identified then runs with whatever serial the chip data held, which may be empty.
void ReplyDispatcher::identityTimedOut() {
    if (!identityAwaited_)
        return;
    // A chip block without its end line would keep every later reply from the keyword
    // table.
    ConnectionState chip = ConnectionState::ReceivingChip;
    ctx_.state.connectionState.compare_exchange_strong(chip, ConnectionState::DeviceReady);
    LogInfo(ctx_, "PROCEDURE#The device's chip block did not end: its serial number is not known");
    identified();
}

// The wait is cleared first, so a later CHIPEND or timeout cannot identify twice. The outcomes are
// checked in order and only one runs: a cut write on this same serial, values shown from another
// serial, then the automatic read when directrefresh is 1.
void ReplyDispatcher::identified() {
    identityAwaited_ = false;
    DeviceState& state = ctx_.state;
    const std::string serial = state.chip().serial;
    state.setIdentity(serial);
    LogInfo(ctx_, "PROCEDURE#Device connected: " + (serial.empty() ? std::string("no serial number") : serial));
    ctx_.view().setStatusText("Device in servicemode!");
    if (const std::optional<UnsettledWrite> cut = state.unsettledWrite(); cut && cut->entry.serial == serial) {
        // What the device holds after the cut is read before anything else.
        ctx_.hooks.settleCutWrite();
        return;
    }
    const std::string shown = state.shownSerial();
    // Both serials must be known; an empty one on either side never counts as another device.
    if (!shown.empty() && !serial.empty() && shown != serial) {
        // Nothing replaces the values on the Main tab unasked: the person learns first
        // that they belong to another device.
        const std::string text = AnotherDeviceText(serial, shown);
        ctx_.view().setStatusText(text);
        LogInfo(ctx_, "PROCEDURE#" + text);
        // Kept for MainLoop, which shows it once its pass is over, so no dialog opens in the
        // middle of dispatch.
        report_ = text + "\nA write goes to " + serial + "; F5 reads it.";
        return;
    }
    if (ctx_.settings.get().directrefresh != 1)
        return;
    // A device that comes back (replugged, reconnected) must not silently replace
    // what the person typed or loaded and has not written yet: F5 is theirs to press.
    if (state.linkSession.load() > 1 && ctx_.hooks.configChangesUnwritten()) {
        ctx_.view().setStatusText(kDeviceBackUnwritten);
        LogInfo(ctx_, "PROCEDURE#No automatic read: the Main tab holds changes not written to the device");
        return;
    }
    ctx_.view().setStatusText("Read Device...");
    ctx_.hooks.automaticConfigRead();
}

// A line that comes while the state is neither a transfer nor an open link is dropped.
void ReplyDispatcher::dispatch(const std::string& line) {
    const ConnectionState state = ctx_.state.connectionState.load();
    if (IsTransferRunning(state))
        transfer(line, state);
    else if (IsLinkOpen(state))
        keyword(line);
}

// Outside ReceivingChip each line goes to the script hook unparsed, together with the state.
void ReplyDispatcher::transfer(const std::string& line, ConnectionState state) {
    if (state != ConnectionState::ReceivingChip) {
        ctx_.hooks.scriptReply(line, state);
        return;
    }
    // The match is exact, case included. identified runs only when the handshake asked for the
    // chip block, so a block read later does not identify the device again.
    if (line == "CHIPEND") {
        ctx_.state.connectionState = ConnectionState::DeviceReady;
        ctx_.state.markReadReply(ReadReply::ChipEnd);
        if (identityAwaited_)
            identified();
    } else
        chipData(line);
}

void ReplyDispatcher::chipData(const std::string& line) {
    // Only the text between STX and ETX counts. With no ETX it runs to the line's end: STX at 0
    // and ETX at 5 give the four bytes 1 to 4. A line without STX, or with nothing after it, is
    // ignored.
    std::size_t stx = line.find('\x02');
    if (stx == std::string::npos)
        return;
    std::size_t etx = line.find('\x03', stx + 1);
    std::string payload = line.substr(stx + 1, etx == std::string::npos ? std::string::npos : etx - stx - 1);
    if (payload.empty())
        return;
    ChipInfo chip;
    // The 0x1c-separated entries 1 to 6 fill these fields in this order, and the whole ChipInfo
    // replaces the previous one.
    std::string* entries[] = {&chip.chipset,  &chip.cpuClock,     &chip.firmware,
                              &chip.hardware, &chip.internalName, &chip.serial};
    for (int i = 0; i < 6; ++i)
        *entries[i] = ChipValue(Field(payload, '\x1c', i + 1));
    ctx_.state.setChip(chip);
}

void ReplyDispatcher::keyword(const std::string& line) {
    // Only the first word is upper-cased for matching; later words keep their case, so checks such
    // as field2 == "1" compare exactly.
    const std::string key = ToUpperAscii(Field(line, ' ', 1));
    const std::string field2 = Field(line, ' ', 2);
    DeviceState& state = ctx_.state;

    if (key == "/SS/CHECK/OK") {
        // Only the answer that ends the wait completes the handshake: a second one (to a
        // keep-alive sent while the first answer was on its way) must not ask again, nor
        // overwrite the status of a transfer.
        ConnectionState waiting = ConnectionState::WaitingForDevice;
        if (!state.connectionState.compare_exchange_strong(waiting, ConnectionState::DeviceReady))
            return;
        ctx_.view().setStatusText("Device in servicemode!");
        UpdateLinkButtons(ctx_);
        // A port is not a device: whatever comes next is filed under the serial read here.
        identityAwaited_ = true;
        SendCommand(ctx_, "/ss/chip");
    } else if (key == "MY") {
        // "IP:" is matched without regard to case; the address is the third word.
        if (ToUpperAscii(field2) == "IP:") {
            uint32_t ip = Ipv4Value(Field(line, ' ', 3));
            state.updateConfig([ip](DeviceConfig& c) { c.deviceIp = ip; });
            state.markReadReply(ReadReply::DeviceIp);
        }
    } else if (key == "AMPIP:") {
        // field2 must be exactly "1"; any other value leaves the config untouched.
        if (field2 == "1") {
            uint32_t ip = Ipv4Value(Field(line, ' ', 3));
            state.updateConfig([ip](DeviceConfig& c) { c.ampIp = ip; });
            state.markReadReply(ReadReply::AmpIp);
        }
    } else if (key == "AMPPORT:") {
        if (field2 == "1") {
            auto port = static_cast<int32_t>(NumberValue(Field(line, ' ', 3)));
            state.updateConfig([port](DeviceConfig& c) { c.ampPort = port; });
            state.markReadReply(ReadReply::AmpPort);
        }
    } else if (key == "NETMASK:") {
        uint32_t mask = Ipv4Value(field2);
        state.updateConfig([mask](DeviceConfig& c) { c.netmask = mask; });
        state.markReadReply(ReadReply::Netmask);
    } else if (key == "TEMP:") {
        std::string degrees = field2;
        // Every trailing C is stripped, so "41.5C" reads as 41.5.
        while (!degrees.empty() && degrees.back() == 'C')
            degrees.pop_back();
        auto temperature = static_cast<float>(DecimalValue(degrees));
        state.updateConfig([temperature](DeviceConfig& c) { c.temperature = temperature; });
        state.markReadReply(ReadReply::Temperature);
    } else if (key == "CHIP") {
        // Sets the state that transfer's chip branch checks for, before the block's data lines
        // come.
        state.connectionState = ConnectionState::ReceivingChip;
        ctx_.view().setStatusText("Receive CHIP Data...");
    } else if (key == "AMPLOADING:") {
        auto mode = static_cast<int32_t>(NumberValue(field2));
        state.updateConfig([mode](DeviceConfig& c) { c.loadingMode = mode; });
        state.markReadReply(ReadReply::LoadingMode);
    } else if (key == "LOADTOPRESET") {
        // An empty preset number is ignored, and only presets 1 to 9 are stored. The value keeps
        // its low byte, so 257 stores 1.
        if (field2.empty())
            return;
        int64_t preset = NumberValue(field2);
        if (preset >= 1 && preset <= 9)
            state.setLoadToPreset(static_cast<int>(preset),
                                  static_cast<uint8_t>(NumberValue(Field(line, ' ', 3)) & 0xff));
    } else if (key == "/SS/SCRIPTING/YES") {
        // An unasked YES is still noted as Announced; only an awaited one becomes Confirmed.
        state.scripting = state.scripting.load() == Scripting::Awaited ? Scripting::Confirmed : Scripting::Announced;
    } else if (key == "/SS/SCRIPTING/NO") {
        // A NO counts only while an answer is awaited, so an unasked NO changes nothing.
        if (state.scripting.load() != Scripting::Awaited)
            return;
        state.scripting = Scripting::Off;
        UpdateScriptControls(ctx_);
        ReportError(ctx_, "Sorry, hardware don't support scripting!");
        ctx_.view().uncheckScripting();
        ctx_.view().setStatusText("Hardware don't support scripting!");
    }
}

} // namespace vantor
