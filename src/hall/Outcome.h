#pragma once
// How one device's command ended, in a word a script can test and a sentence a
// technician can act on.

#include <string>
#include <string_view>

namespace vantor {

enum class Failure {
    None,
    NoDevice,       // the port is not there
    Busy,           // another program holds the port
    Permission,     // the user may not open the port
    OpenFailed,     // any other reason the port did not open
    Timeout,        // an answer did not come in time (no device behind the port, or it hangs)
    DeviceError,    // the device answered ERROR
    VerifyMismatch, // reading back gave other values than were written
    LinkLost,       // the port went away during the command
    BadInput,       // the file or the step texts were refused before anything was sent
    FileError,      // the result could not be written to its file (or the backup kept)
    Interrupted,    // SIGINT or SIGTERM stopped the command before it changed anything
    Restored,       // a change failed or was interrupted; the backup is back on the device, verified
    HalfProgrammed, // a change failed and the device could not be put back as it was
    Differs,        // check: the device holds other values than the file
};

// The word for `failure` in tables and JSON: "ok", "no-device", "busy", ...
std::string_view FailureWord(Failure failure);

struct Outcome {
    Failure failure = Failure::None;
    std::string message; // "" when all went well

    bool ok() const { return failure == Failure::None; }
    static Outcome Ok() { return {}; }
    static Outcome Fail(Failure failure, std::string message) { return {failure, std::move(message)}; }
};

} // namespace vantor
