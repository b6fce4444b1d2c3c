// The ".vntscr" loader on any bytes: besides the sanitizers, the rows it read save and
// read back as the same rows, less the empty ones (which a save leaves out).

#include "script/ScriptFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> rows = ParseScript(bytes);
    std::vector<std::string> kept;
    for (const std::string& row : rows)
        if (!row.empty())
            kept.push_back(row);
    if (ParseScript(SerializeScript(rows)) != kept)
        std::abort();
    // Rows as the editor may hold them: any UTF-8, possibly with line ends inside.
    (void)ParseScript(SerializeScript({std::string(bytes)}));
    return 0;
}
