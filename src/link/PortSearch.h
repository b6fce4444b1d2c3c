#pragma once
// The start-up search for the device's serial port.

#include "link/SerialParams.h"

#include <string>
#include <vector>

namespace vantor {

class SerialPort;

// One received line without its terminator, or "" when none completed within
// cycleLimit + 1 cycles of 1 ms. CR is dropped, a NUL adds nothing, bytes after the
// LF stay in the port. A partial line left when the cycles run out is lost.
std::string ReadSerialLine(SerialPort& port, int cycleLimit);

// Name prefixes the scan looks under: $VANTOR_SCAN_PREFIXES (colon-separated, empty
// means none) when set, else DefaultScanPrefixes().
std::vector<std::string> ScanPrefixes();

// /dev/ttyS, /dev/ttyUSB, /dev/ttyACM on Linux; COM on Windows.
std::vector<std::string> DefaultScanPrefixes();

// The names the search opens, in order: on Linux each prefix numbered 0 to 40; on
// Windows the COM ports the system has (SystemComPorts) whose names start with a
// prefix, by number.
std::vector<std::string> ScanNames(const std::vector<std::string>& prefixes);

struct PortSearchResult {
    std::string port;                  // the port to use, "" when none opened
    std::vector<std::string> detected; // names that opened, in scan order
    bool anyOpened = false;            // false: the caller tells the user no port was found
    // Names that are there but held by another program, in scan order (the configured
    // port last when it is not among the scanned names): nothing opened is then not
    // the same as no port at all.
    std::vector<std::string> busy;
    bool configuredAnswered = false; // the configured port answered the probe and is used
};

// Probes `params.port` (up to 1001 polling cycles after "/ss/check"): when the device
// answers there, that port is the result and nothing else is opened. Else scans every
// name of ScanNames(prefixes), sending "/ss/check" and reading one line with a limit of
// 300, and returns the last name that opened; a configured port that opened at the
// probe and is not among the scanned names is appended last, so a stable path survives.
PortSearchResult FindDevicePort(const SerialParams& params, const std::vector<std::string>& prefixes);

} // namespace vantor
