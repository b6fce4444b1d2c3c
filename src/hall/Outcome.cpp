/*
 * Maps each Failure to the fixed lowercase word that tables and JSON print, so a script can test a
 * device's result as text.
 */
#include "hall/Outcome.h"

namespace vantor {

std::string_view FailureWord(Failure failure) {
    switch (failure) {
    case Failure::None:
        return "ok";
    case Failure::NoDevice:
        return "no-device";
    case Failure::Busy:
        return "busy";
    case Failure::Permission:
        return "permission";
    case Failure::OpenFailed:
        return "open-failed";
    case Failure::Timeout:
        return "timeout";
    case Failure::DeviceError:
        return "device-error";
    case Failure::VerifyMismatch:
        return "verify-mismatch";
    case Failure::LinkLost:
        return "link-lost";
    case Failure::BadInput:
        return "bad-input";
    case Failure::FileError:
        return "file-error";
    case Failure::Interrupted:
        return "interrupted";
    case Failure::Restored:
        return "restored";
    case Failure::HalfProgrammed:
        return "half-programmed";
    case Failure::Differs:
        return "differs";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer;
    // without a default, compilers that warn on unhandled enumerators can flag one left out above.
    return "unknown";
}

} // namespace vantor
