#pragma once
// The termios side of a serial device on Linux, pure so it can be tested without one.

#include "link/SerialParams.h"

#include <cstdint>
#include <optional>
#include <termios.h>

namespace vantor {

// The termios settings `params` ask for, starting from `base` (the port's current
// settings): raw mode, receiver on, modem lines ignored unless RTS/CTS is asked for,
// parity checking on when a parity is chosen.
termios ComputeTermios(const termios& base, const SerialParams& params);

// The termios constant of `baud`, for every rate Linux offers (StandardBauds());
// nullopt for any other number.
std::optional<speed_t> BaudConstant(int32_t baud);

} // namespace vantor
