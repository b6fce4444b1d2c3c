/*
 * Collects the COM port numbers Windows knows from three sources into one shared vector: the
 * SERIALCOMM registry key, the full QueryDosDevice name list, and one QueryDosDevice query per
 * COM1 to COM256. Add drops names that are not COMn and numbers already held. SystemComPorts then
 * sorts the numbers, so COM10 follows COM9 rather than COM1, and spells each back as COMn.
 */
#include "link/ComPortsWin32.h"

#include <algorithm>
#include <windows.h>

namespace vantor {

namespace {

// Windows numbers COM ports from 1 to 256.
constexpr unsigned long kLastComNumber = 256;

// The number of "COMn" (any case), or 0 for any other name.
unsigned long ComNumber(const std::string& name) {
    // Length 4 to 7 allows one to four digits after the letters; OR-ing 0x20 lowercases an ASCII
    // letter, so "Com3" and "COM3" both match.
    if (name.size() < 4 || name.size() > 7 || (name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' ||
        (name[2] | 0x20) != 'm')
        return 0;
    unsigned long number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        number = number * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    return number;
}

void Add(std::vector<unsigned long>& numbers, const std::string& name) {
    const unsigned long number = ComNumber(name);
    // A zero from ComNumber, which "COM0" also gives, is taken as no port.
    if (number != 0 && std::find(numbers.begin(), numbers.end(), number) == numbers.end())
        numbers.push_back(number);
}

void FromRegistry(std::vector<unsigned long>& numbers) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        char valueName[256];
        DWORD nameLength = sizeof valueName;
        char data[64];
        // One byte is held back so the terminator written at data[dataLength] always fits.
        DWORD dataLength = sizeof data - 1;
        DWORD type = 0;
        const LONG status = ::RegEnumValueA(key, index, valueName, &nameLength, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &dataLength);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        // A value too long for the buffers or not a string is skipped, and enumeration goes on
        // with the next index.
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataLength] = '\0';
        Add(numbers, data);
    }
    ::RegCloseKey(key);
}

void FromDosDevices(std::vector<unsigned long>& numbers) {
    // The list of every device name; it grows until it fits.
    std::string names(64 * 1024, '\0');
    // The buffer is tried at 64 KiB, 256 KiB, 1 MiB and 4 MiB; if all fall short it is left
    // zero-filled, its first name is empty and nothing is added.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD length = ::QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
        if (length != 0) {
            names.resize(length);
            break;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return;
        names.assign(names.size() * 4, '\0');
    }
    // The list is names each ended by NUL, the last followed by an empty one, so the first empty
    // name stops the walk.
    for (std::size_t start = 0; start < names.size();) {
        const std::size_t end = names.find('\0', start);
        const std::string name = names.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (name.empty())
            break;
        Add(numbers, name);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

// Each name Windows can number asked for by itself: the full list above leaves out
// some mappings (Wine's dosdevices links among them) that a name query finds.
void FromDeviceQueries(std::vector<unsigned long>& numbers) {
    char target[1024];
    for (unsigned long n = 1; n <= kLastComNumber; ++n) {
        const std::string name = "COM" + std::to_string(n);
        if (::QueryDosDeviceA(name.c_str(), target, sizeof target) != 0)
            Add(numbers, name);
    }
}

} // namespace

std::vector<std::string> SystemComPorts() {
    std::vector<unsigned long> numbers;
    FromRegistry(numbers);
    FromDosDevices(numbers);
    FromDeviceQueries(numbers);
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> ports;
    for (const unsigned long number : numbers)
        ports.push_back("COM" + std::to_string(number));
    return ports;
}

} // namespace vantor
