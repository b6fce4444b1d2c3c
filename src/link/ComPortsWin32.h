#pragma once
// The serial ports a Windows system has now, as the user knows them: "COM3", "COM12".

#include <string>
#include <vector>

namespace vantor {

// The ports the serial drivers listed in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, and every
// COMn device name the system knows (QueryDosDevice: ports of drivers that do not
// list themselves, and those a compatibility layer maps) and each COM1 to COM256 the
// system answers a name query for; each once, by number.
std::vector<std::string> SystemComPorts();

} // namespace vantor
