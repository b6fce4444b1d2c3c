#include "app/ReplyDispatcher.h"

#include "app/Core.h"
#include "link/Protocol.h"
#include "script/StepCodec.h"

namespace vantor {

namespace {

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
    std::string value = Field(trimmed, ':', 2);
    std::size_t first = value.find_first_not_of(' ');
    return first == std::string::npos ? "" : value.substr(first);
}

} // namespace

void ReplyDispatcher::dispatch(const std::string& line) {
    int64_t state = core_.state.connectionState.load();
    if (state > kDeviceReady)
        transfer(line, state);
    else if (state >= kWaitingForDevice)
        keyword(line);
}

void ReplyDispatcher::transfer(const std::string& line, int64_t state) {
    if (state == kReceivingChip) {
        if (line == "CHIPEND")
            core_.state.connectionState = kDeviceReady;
        else
            chipData(line);
        return;
    }
    const std::string key = ToUpperAscii(Field(line, ' ', 1));
    const std::string field2 = Field(line, ' ', 2);
    if ((state == kScriptWriteReady || state == kScriptWriteWaiting) && key == "VNSCR/DEV/W") {
        if (state != kScriptWriteWaiting)
            return;
        const std::string answer = ToUpperAscii(field2);
        if (answer == "OK") {
            core_.state.connectionState = kScriptWriteReady;
        } else if (answer == "ERROR") {
            core_.state.connectionState = kDeviceReady;
            core_.state.progressCloseRequest = 2;
            core_.ReportError("Device said ERROR!");
        }
    } else if ((state == kScriptReadReady || state == kScriptReadWaiting) && key == "VNSCR/DEV/V") {
        if (state != kScriptReadWaiting || field2 != std::to_string(core_.view().selectedScriptNumber()))
            return;
        int64_t code = NumberValue(Field(line, ' ', 4));
        if (code != 255)
            core_.view().appendStep(StepCodec(code, 0, line, 3));
        core_.state.connectionState = kScriptReadReady;
    } else if (state == kScriptDeletePending && key == "VNSCR/DEV/D") {
        if (!field2.empty())
            core_.view().setStatusText("Device Script " + field2 + " is delete!");
        core_.state.connectionState = kDeviceReady;
    }
}

void ReplyDispatcher::chipData(const std::string& line) {
    std::size_t stx = line.find('\x02');
    if (stx == std::string::npos)
        return;
    std::size_t etx = line.find('\x03', stx + 1);
    std::string payload = line.substr(stx + 1, etx == std::string::npos ? std::string::npos : etx - stx - 1);
    if (payload.empty())
        return;
    ChipInfo chip;
    std::string* entries[] = {&chip.chipset,  &chip.cpuClock,     &chip.firmware,
                              &chip.hardware, &chip.internalName, &chip.serial};
    for (int i = 0; i < 6; ++i)
        *entries[i] = ChipValue(Field(payload, '\x1c', i + 1));
    core_.state.setChip(chip);
}

void ReplyDispatcher::keyword(const std::string& line) {
    const std::string key = ToUpperAscii(Field(line, ' ', 1));
    const std::string field2 = Field(line, ' ', 2);
    DeviceState& state = core_.state;

    if (key == "/SS/CHECK/OK") {
        state.connectionState = kDeviceReady;
        core_.view().setStatusText("Device in servicemode!");
        core_.UpdateLinkButtons();
        if (core_.settings().directrefresh == 1) {
            core_.view().setStatusText("Read Device...");
            if (core_.automaticConfigRead)
                core_.automaticConfigRead();
        }
    } else if (key == "MY") {
        if (ToUpperAscii(field2) == "IP:") {
            uint32_t ip = Ipv4Value(Field(line, ' ', 3));
            state.updateConfig([ip](DeviceConfig& c) { c.deviceIp = ip; });
        }
    } else if (key == "AMPIP:") {
        if (field2 == "1") {
            uint32_t ip = Ipv4Value(Field(line, ' ', 3));
            state.updateConfig([ip](DeviceConfig& c) { c.ampIp = ip; });
        }
    } else if (key == "AMPPORT:") {
        if (field2 == "1") {
            auto port = static_cast<int32_t>(NumberValue(Field(line, ' ', 3)));
            state.updateConfig([port](DeviceConfig& c) { c.ampPort = port; });
        }
    } else if (key == "NETMASK:") {
        uint32_t mask = Ipv4Value(field2);
        state.updateConfig([mask](DeviceConfig& c) { c.netmask = mask; });
    } else if (key == "TEMP:") {
        std::string degrees = field2;
        while (!degrees.empty() && degrees.back() == 'C')
            degrees.pop_back();
        auto temperature = static_cast<float>(DecimalValue(degrees));
        state.updateConfig([temperature](DeviceConfig& c) { c.temperature = temperature; });
    } else if (key == "CHIP") {
        state.connectionState = kReceivingChip;
        core_.view().setStatusText("Receive CHIP Data...");
    } else if (key == "AMPLOADING:") {
        auto mode = static_cast<int32_t>(NumberValue(field2));
        state.updateConfig([mode](DeviceConfig& c) { c.loadingMode = mode; });
    } else if (key == "LOADTOPRESET") {
        if (field2.empty())
            return;
        int64_t preset = NumberValue(field2);
        if (preset >= 1 && preset <= 9)
            state.setLoadToPreset(static_cast<int>(preset),
                                  static_cast<uint8_t>(NumberValue(Field(line, ' ', 3)) & 0xff));
    } else if (key == "/SS/SCRIPTING/YES") {
        state.scriptingActive = state.scriptingActive.load() == 1 ? 3 : 2;
    } else if (key == "/SS/SCRIPTING/NO") {
        if (state.scriptingActive.load() != 1)
            return;
        state.scriptingActive = 0;
        core_.UpdateScriptControls();
        core_.ReportError("Sorry, hardware don't support scripting!");
        core_.view().uncheckScripting();
        core_.view().setStatusText("Hardware don't support scripting!");
    }
}

} // namespace vantor
