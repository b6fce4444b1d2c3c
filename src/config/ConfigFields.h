#pragma once
// The device's configuration fields and loading modes, each described once: how it is
// queried, how the device answers, how it is written back and how a file keeps it.

#include "app/DeviceState.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

enum class ConfigField { DeviceIp, Netmask, AmpIp, AmpPort, LoadingMode };

enum class FieldKind { Ipv4, Integer };

struct ConfigFieldInfo {
    ConfigField field;
    std::string_view readCommand;  // the query, "IP"
    std::string_view replyKeyword; // field 1 of the answer, upper-cased: "MY"
    std::string_view writePrefix;  // joined with the value to program the device: "IP "
    std::string_view fileKey;      // key in a ".vntdev" file: "DeviceIP"
    FieldKind kind;                // Ipv4 goes to the device as dotted text
};

// The five stored fields in the order they are read, written and saved.
const std::array<ConfigFieldInfo, 5>& ConfigFields();

// A field's 32 bits as a signed value (an address keeps its bit pattern), and back.
int32_t FieldValue(const DeviceConfig& config, ConfigField field);
void SetFieldValue(DeviceConfig& config, ConfigField field, int32_t value);

// Loading codes that the list does not offer: the device's "no sequence" value, sent
// in place of 0, and the code that hands preset loading to the scripts.
constexpr int32_t kLoadingCodeNone = 255;
constexpr int32_t kLoadingCodeScripting = 254;

struct LoadingModeEntry {
    int position;          // position in the main window's list
    std::string_view text; // the entry as the list shows it
    int32_t code;
};

const std::array<LoadingModeEntry, 5>& LoadingModes();

// The list position that carries `code`, or -1.
int LoadingModeIndex(int32_t code);

// The code the device is sent for the loading mode: 255 for a code below 1, 254 while
// the device has confirmed scripting, else the code itself.
int32_t LoadingCodeSent(int32_t code, bool scriptingConfirmed);
// "AMPLOADING " + LoadingCodeSent.
std::string LoadingCommand(int32_t code, bool scriptingConfirmed);

// The read's answer mark of a field (ReadReply).
uint32_t ReplyBit(ConfigField field);

// The queries of a read whose answers are missing from `seen` (ReadReply bits), by
// their command, in sending order: "IP", ..., "TEMP", "/ss/chip".
std::vector<std::string> UnansweredReadQueries(uint32_t seen);

// The field's value as the device is sent it: dotted text for an address, else decimal.
std::string FieldText(const DeviceConfig& config, const ConfigFieldInfo& info);

// A written configuration read back from the device, field by field.
struct WriteCheck {
    // One line for each field that holds something else: "AMPPORT is 0 on the device;
    // 5020 was written".
    std::vector<std::string> differences;
    // The fields the device did not answer for, by their command ("AMPIP").
    std::vector<std::string> unanswered;
    bool matches() const { return differences.empty() && unanswered.empty(); }
};

// Compares what was sent (the loading mode as LoadingCodeSent) with what the device
// answered; `answered` holds the ReplyBit of each field that came back.
WriteCheck CheckWrittenConfig(const DeviceConfig& sent, const DeviceConfig& device, uint32_t answered);

// The configuration read in sending order: the wake-up empty line, one query per field,
// "TEMP", "LOADTOPRESET", and last the chip query "/ss/chip".
std::vector<std::string> ConfigReadCommands();

// The configuration write in sending order: the empty line, then one command per field,
// the loading mode by LoadingCommand.
std::vector<std::string> ConfigWriteCommands(const DeviceConfig& config, bool scriptingConfirmed);

} // namespace vantor
