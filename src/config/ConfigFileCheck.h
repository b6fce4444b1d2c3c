#pragma once
// The strict reading of a ".vntdev" file, for programming devices nobody looks at:
// every stored key present once, each value a whole decimal number that the device
// can take. The window keeps the lenient reading of ConfigFile.h, where a person sees
// the values before anything is written.

#include "config/ConfigFile.h"

#include <string>
#include <string_view>
#include <variant>

namespace vantor {

struct ConfigFileProblem {
    int line = 0;     // 1-based line of the file; 0 when the problem is a missing key
    std::string key;  // the key concerned
    std::string text; // what is wrong and what was expected
};

// The file's values, or the first thing that would make a device hold other values
// than the file means: a missing or repeated key, a value that is not a whole decimal
// number, an address or netmask of 0.0.0.0, a netmask whose bits are not contiguous,
// an amplifier port outside 1 to 65535, a loading code the device does not know.
std::variant<ConfigFileContents, ConfigFileProblem> CheckConfigFile(std::string_view bytes);

// "FILE:LINE: KEY: text", or "FILE: KEY: text" without a line.
std::string ConfigProblemText(const std::string& file, const ConfigFileProblem& problem);

} // namespace vantor
