#pragma once
// The entries of the serial settings window's five lists and the value each carries.
// A list's position is what the window selects; the carried value is what the
// settings store (the stop bits carry 1, 2, 3 and are stored as 1.0, 1.5, 2.0).

#include "link/SerialParams.h"

#include <cstdint>
#include <optional>
#include <span>

namespace vantor {

struct SerialChoice {
    const char* text;
    int64_t value;
};

using SerialChoiceList = std::span<const SerialChoice>;

SerialChoiceList BaudChoices();
SerialChoiceList ParityChoices(); // not in code order: "Gerade (Even)" is second and carries 2
SerialChoiceList DataBitsChoices();
SerialChoiceList StopBitsChoices();
SerialChoiceList HandshakeChoices();

// Position of the first entry carrying `value`, -1 when none does.
int MatchIndex(SerialChoiceList list, int64_t value);

// The value the stop-bits list carries for stored stop bits: 1.0 → 1, 1.5 → 2,
// 2.0 → 3; nullopt for anything else, which no entry shows.
std::optional<int64_t> StopBitsCarried(float stopBits);
// The stop bits stored for a carried value; nullopt for a value no entry carries.
std::optional<float> StopBitsStored(int64_t carried);

// The positions selected in the baud, parity, data-bits, stop-bits and handshake
// lists; -1 where nothing is selected.
struct SerialSelection {
    int baud = -1;
    int parity = -1;
    int dataBits = -1;
    int stopBits = -1;
    int handshake = -1;
};

// The positions that show `params`; a value no entry carries gives -1.
SerialSelection MatchSerialParams(const SerialParams& params);

// `current` with the values the selected entries carry. A list without a selection
// (or with a position out of range) keeps the value of `current`: storing a made-up
// value for it would change a setting the user never touched. The port is not a list
// of fixed entries and is left as it is.
SerialParams SelectedSerialParams(const SerialParams& current, const SerialSelection& selection);

} // namespace vantor
