/*
 * Holds the five fixed tables behind the serial settings window's lists and translates between
 * list positions and the values SerialParams stores. MatchSerialParams maps stored values to
 * positions with MatchIndex, and SelectedSerialParams maps positions back with CarriedAt, keeping
 * any unselected or out-of-range field as it was. Stop bits take an extra step through
 * StopBitsCarried and StopBitsStored, because the list carries 1, 2 and 3 while the settings hold
 * floats.
 */
#include "link/SerialChoices.h"

#include <array>

namespace vantor {

namespace {

constexpr std::array<SerialChoice, 6> kBaud{{
    {"1200", 1200},
    {"2400", 2400},
    {"9600", 9600},
    {"38400", 38400},
    {"57600", 57600},
    {"115200", 115200},
}};

// Carried values are SerialParams' parity codes, so a position must be found with MatchIndex:
// stored parity 1 (odd) is position 3.
constexpr std::array<SerialChoice, 5> kParity{{
    {"Keine", 0},
    {"Gerade (Even)", 2},
    {"Mark", 3},
    {"Odd", 1},
    {"Space", 4},
}};

constexpr std::array<SerialChoice, 2> kDataBits{{{"7 Bits", 7}, {"8 Bits", 8}}};

// The middle entry carries 2 for one and a half, which StopBitsStored turns into 1.5.
constexpr std::array<SerialChoice, 3> kStopBits{{{"1 Bits", 1}, {"1,5 Bits", 2}, {"2 Bits", 3}}};

constexpr std::array<SerialChoice, 4> kHandshake{{
    {"Kein handshaking", 0},
    {"Kein handshaking, RTS ON", 1},
    {"RTS/CTS", 2},
    {"Xon/Xoff", 3},
}};

// The carried value at `position`, or nullopt when the position is no entry.
std::optional<int64_t> CarriedAt(SerialChoiceList list, int position) {
    // The signed test comes first, so the -1 of an empty selection is rejected before the cast to
    // size_t could turn it into a huge index.
    if (position < 0 || static_cast<std::size_t>(position) >= list.size()) {
        return std::nullopt;
    }
    return list[static_cast<std::size_t>(position)].value;
}

} // namespace

SerialChoiceList BaudChoices() { return kBaud; }
SerialChoiceList ParityChoices() { return kParity; }
SerialChoiceList DataBitsChoices() { return kDataBits; }
SerialChoiceList StopBitsChoices() { return kStopBits; }
SerialChoiceList HandshakeChoices() { return kHandshake; }

// Linear search over a few entries; no table repeats a value, so the first match is the only one.
int MatchIndex(SerialChoiceList list, int64_t value) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].value == value) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::optional<int64_t> StopBitsCarried(float stopBits) {
    // Exact comparisons are right here: the three values are exact in binary, and
    // the settings file's six decimals read back to exactly them.
    if (stopBits == 1.0f)
        return 1;
    if (stopBits == 1.5f)
        return 2;
    if (stopBits == 2.0f)
        return 3;
    return std::nullopt;
}

std::optional<float> StopBitsStored(int64_t carried) {
    switch (carried) {
    case 1:
        return 1.0f;
    case 2:
        return 1.5f;
    case 3:
        return 2.0f;
    default:
        return std::nullopt;
    }
}

SerialSelection MatchSerialParams(const SerialParams& params) {
    SerialSelection selection;
    selection.baud = MatchIndex(kBaud, params.baud);
    selection.parity = MatchIndex(kParity, params.parity);
    selection.dataBits = MatchIndex(kDataBits, params.dataBits);
    // A stored stop-bits value other than 1.0, 1.5 or 2.0 leaves the position at -1.
    if (const auto carried = StopBitsCarried(params.stopBits)) {
        selection.stopBits = MatchIndex(kStopBits, *carried);
    }
    selection.handshake = MatchIndex(kHandshake, params.handshake);
    return selection;
}

SerialParams SelectedSerialParams(const SerialParams& current, const SerialSelection& selection) {
    SerialParams params = current;
    // The tables hold only values that fit the narrower fields.
    if (const auto baud = CarriedAt(kBaud, selection.baud)) {
        params.baud = static_cast<int32_t>(*baud);
    }
    if (const auto parity = CarriedAt(kParity, selection.parity)) {
        params.parity = *parity;
    }
    if (const auto dataBits = CarriedAt(kDataBits, selection.dataBits)) {
        params.dataBits = static_cast<int8_t>(*dataBits);
    }
    if (const auto carried = CarriedAt(kStopBits, selection.stopBits)) {
        // value_or keeps the current stop bits for a carried value with no stored form; kStopBits
        // carries only 1, 2 and 3, which all have one.
        params.stopBits = StopBitsStored(*carried).value_or(params.stopBits);
    }
    if (const auto handshake = CarriedAt(kHandshake, selection.handshake)) {
        params.handshake = *handshake;
    }
    return params;
}

} // namespace vantor
