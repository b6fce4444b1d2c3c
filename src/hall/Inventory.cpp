/*
 * Turns an inventory CSV into device rows, each naming its device by serial or by port and giving
 * field values and script files for slots. LoadInventory reads an optional template configuration
 * file, whose values fill any field a row leaves empty, then reads the inventory and hands it to
 * ParseInventory. ParseInventory classifies the header's columns, checks each value cell with
 * CellValue, loads each script cell through LoadScriptRows relative to the inventory's folder,
 * refuses empty or repeated keys, and passes the rows to AddressProblems. It gathers every problem
 * before returning, joined by line ends, and returns the inventory only when there are none.
 */
#include "hall/Inventory.h"

#include "app/KeyText.h"
#include "config/ConfigChanges.h"
#include "config/ConfigFileCheck.h"
#include "hall/CsvRecords.h"
#include "hall/DeviceSession.h"
#include "hall/InputFile.h"
#include "hall/InventoryChecks.h"
#include "link/Protocol.h"
#include "script/ScriptFile.h"

#include <algorithm>
#include <map>

namespace vantor {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Parses an optionally negative decimal and accepts it only within [low, high]. The ten-character
// limit keeps the int64 sum from overflowing, and the range check comes before narrowing to int32.
// "-1" with low -1 gives -1, "65536" with high 65535 gives nothing, and "+5" and " 5" give
// nothing.
std::optional<int32_t> Decimal(std::string_view text, int64_t low, int64_t high) {
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    bool negative = false;
    if (text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    value = negative ? -value : value;
    if (value < low || value > high)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// Four numbers of 0 to 255 joined by dots, without leading zeros (which some readers
// take for octal).
std::optional<uint32_t> Dotted(std::string_view text) {
    const std::string_view whole = text;
    int parts = 0;
    for (;;) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0') || part.front() == '-' ||
            !Decimal(part, 0, 255))
            return std::nullopt;
        // Exactly four parts and nothing after the fourth: "10.0.4" fails when its third part has
        // no dot after it, and "10.0.4.21.7" fails on the fourth.
        if (++parts == 4)
            return dot == std::string_view::npos ? std::optional<uint32_t>(Ipv4Value(whole)) : std::nullopt;
        if (dot == std::string_view::npos)
            return std::nullopt;
        text.remove_prefix(dot + 1);
    }
}

bool ContiguousMask(uint32_t value) {
    // Swaps the four bytes end for end, then wants the zeros of the result, the host bits, to form
    // one run at the low end; hosts & (hosts + 1) is zero only for a run of ones from bit 0. With
    // 0xFFFFFF00, hosts is 0xFF and 0xFF & 0x100 is 0, so it is accepted. With 0xFF00FF00, hosts
    // is 0x00FF00FF and the result is 0x00FF0000, so it is refused.
    const uint32_t mask = ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
    const uint32_t hosts = ~mask;
    return (hosts & (hosts + 1)) == 0;
}

// The loading codes a write can send, with the names the main window shows for them.
std::vector<int32_t> LoadingCodes() {
    std::vector<int32_t> codes;
    for (const LoadingModeEntry& entry : LoadingModes())
        codes.push_back(entry.code);
    codes.push_back(kLoadingCodeScripting);
    codes.push_back(kLoadingCodeNone);
    return codes;
}

// A cell in quotes for a message, with the characters that look like a blank or like
// nothing named, since they cannot be seen: "10.0.4.21 " (with U+00A0 no-break space).
std::string Quoted(const std::string& cell) {
    struct Unseen {
        std::string_view bytes;
        const char* name;
    };
    static constexpr Unseen kUnseen[] = {{"\xC2\xA0", "U+00A0 no-break space"},
                                         {"\xE2\x80\xAF", "U+202F narrow no-break space"},
                                         {"\xE2\x80\x8B", "U+200B zero-width space"},
                                         {"\xEF\xBB\xBF", "U+FEFF zero-width no-break space"},
                                         {"\t", "a tab"}};
    std::string names;
    for (const Unseen& unseen : kUnseen)
        if (cell.find(unseen.bytes) != std::string::npos)
            names += (names.empty() ? "" : ", ") + std::string(unseen.name);
    return "\"" + cell + "\"" + (names.empty() ? "" : " (with " + names + ")");
}

// The value of a cell of the column `field`, or what is wrong with it.
std::variant<int32_t, std::string> CellValue(ConfigField field, const std::string& cell) {
    const std::string quoted = Quoted(cell);
    switch (field) {
    case ConfigField::DeviceIp:
    case ConfigField::Netmask:
    case ConfigField::AmpIp: {
        const auto address = Dotted(cell);
        if (!address)
            return quoted + " is not a dotted address; expected four numbers 0 to 255 joined by dots, e.g. 10.0.4.21";
        // Only AmpIp may be 0.0.0.0.
        if (field != ConfigField::AmpIp && *address == 0)
            return quoted + ": 0.0.0.0 is no " + (field == ConfigField::DeviceIp ? "device address" : "netmask");
        if (field == ConfigField::Netmask && !ContiguousMask(*address))
            return quoted + " is not a netmask: its bits are not contiguous, e.g. 255.255.255.0";
        // The device has no gateway: on a network of its own address alone it could
        // reach no amplifier.
        if (field == ConfigField::Netmask && *address == 0xFFFFFFFFu)
            return quoted + ": 255.255.255.255 leaves the device no other address on its network, so it could reach "
                            "no amplifier (it has no gateway); e.g. 255.255.255.0";
        return static_cast<int32_t>(*address);
    }
    case ConfigField::AmpPort: {
        // Cells reach here non-empty, since ParseInventory skips empty ones, so front() always has
        // a character to look at.
        const auto port = cell.front() == '-' ? std::nullopt : Decimal(cell, 1, 65535);
        if (!port)
            return quoted + " is not a port; expected a number from 1 to 65535";
        return *port;
    }
    case ConfigField::LoadingMode:
        break;
    }
    // A loading mode is tried first as a number. 0 and -1 both become kLoadingCodeNone, and any
    // other number counts only if LoadingCodes lists it. Next it is tried as the name
    // FieldValueText shows for a code, compared with SameKey; codes below 1 found by name also
    // become kLoadingCodeNone.
    const std::vector<int32_t> codes = LoadingCodes();
    if (const auto code = Decimal(cell, -1, 255)) {
        if (*code < 1 && *code >= -1)
            return kLoadingCodeNone;
        if (std::find(codes.begin(), codes.end(), *code) != codes.end())
            return *code;
    }
    for (const int32_t code : codes)
        if (SameKey(cell, FieldValueText(ConfigField::LoadingMode, code)))
            return code < 1 ? kLoadingCodeNone : code;
    // Each code once; the three words for "none" together at the end.
    std::string names;
    // The message's list leaves out codes below 1 and kLoadingCodeNone, which the message names
    // together after it.
    for (const int32_t code : codes)
        if (code >= 1 && code != kLoadingCodeNone)
            names += (names.empty() ? "" : ", ") + std::to_string(code);
    return quoted + " is no loading mode; expected a code (" + names + "; 0, -1 or " +
           std::to_string(kLoadingCodeNone) + " for none) or its name as the loading-mode list shows it";
}

// Keeps the trailing slash: "sheets/hall.csv" gives "sheets/" and a bare "hall.csv" gives "", so a
// script cell can be appended directly.
std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

enum class Column { Key, Value, Script, Unnamed, Unknown }; // Unknown: refused in the header, its cells skipped

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// One per header cell, in order, so columns[c] describes cell c of every row. index is a field
// index for Value, a slot for Script, the cell position for Unnamed and Unknown, and 0 for Key.
struct ColumnInfo {
    Column kind;
    std::size_t index = 0; // field index or slot index
    std::string name;      // as the header names it
};

} // namespace

// For example "hall.csv:7: AMPPORT: " followed by the text.
std::string InventoryProblemText(const std::string& file, int line, std::string_view column, const std::string& text) {
    return file + ":" + std::to_string(line) + ": " + std::string(column) + ": " + text;
}

// Reads a script file under its byte limit and splits it into rows. It is refused for too many
// rows or for whatever ScriptWriteProblem reports, whose text is joined directly after "path:".
std::variant<std::vector<std::string>, std::string> LoadScriptRows(const std::string& path) {
    const InputFile read = ReadInputFile(path, kScriptFileMaxBytes, "a script file");
    if (!read.ok)
        return read.problem;
    std::vector<std::string> rows = ScriptRowsFromBytes(read.data);
    if (rows.size() > kScriptFileMaxLines)
        return path + ": more than " + std::to_string(kScriptFileMaxLines) + " lines, too many for a script file";
    if (const auto problem = ScriptWriteProblem(rows))
        return path + ":" + *problem;
    return rows;
}

std::variant<Inventory, std::string> ParseInventory(const std::string& file, std::string_view bytes,
                                                    const std::optional<DeviceConfig>& templateConfig) {
    if (bytes.substr(0, kBom.size()) == kBom)
        bytes.remove_prefix(kBom.size());
    // The UTF-8 check runs on the whole text before the parse result is looked at, so a sheet in
    // another encoding reports that rather than whatever the parse found.
    const std::optional<TextPlace> badPlace = NotUtf8At(bytes);
    // Parsed even when the bytes are not UTF-8, only to find the cell that holds them.
    auto parsed = CsvRecords(file, bytes);
    if (badPlace) {
        const std::string problem =
            "not UTF-8 text at column " + std::to_string(badPlace->column) + "; save the sheet as CSV in UTF-8";
        // The cell that holds the bytes, under its column's name, where the rows can be read.
        const auto* records = std::get_if<std::vector<CsvRecord>>(&parsed);
        if (records)
            for (const CsvRecord& record : *records)
                for (std::size_t c = 0; c < record.cells.size(); ++c)
                    if (record.line == badPlace->line && NotUtf8At(record.cells[c])) {
                        const std::vector<std::string>& header = records->front().cells;
                        // The cell is named by its header only for a row below the header whose
                        // column the header names in valid UTF-8; otherwise it is named by
                        // position, e.g. "column 3".
                        const bool named = &record != &records->front() && c < header.size() && !header[c].empty() &&
                                           !NotUtf8At(header[c]);
                        return InventoryProblemText(file, record.line,
                                                    named ? header[c] : "column " + std::to_string(c + 1), problem);
                    }
        // No parsed cell matched the bad line, so only the line is given.
        return file + ":" + std::to_string(badPlace->line) + ": " + problem;
    }
    if (auto* problem = std::get_if<std::string>(&parsed))
        return *problem;
    const std::vector<CsvRecord>& records = std::get<std::vector<CsvRecord>>(parsed);
    if (records.empty())
        return file + ": no header row; expected serial or port, then any of DeviceIP, DeviceNET, AMPIP, AMPPORT, "
                      "AMPLOADING, script1 to script6";

    Inventory inventory;
    inventory.file = file;
    std::vector<std::string> problems;
    const CsvRecord& header = records.front();
    std::vector<ColumnInfo> columns;
    std::optional<std::size_t> keyColumn;
    const auto& fields = ConfigFields();
    for (std::size_t c = 0; c < header.cells.size(); ++c) {
        const std::string& name = header.cells[c];
        std::optional<ColumnInfo> info;
        if (SameKey(name, "serial") || SameKey(name, "port")) {
            // A second key column is reported and then treated as Unknown, so its cells are
            // skipped.
            if (keyColumn) {
                problems.push_back(
                    InventoryProblemText(file, header.line, name,
                                         "a second key column (after " + header.cells[*keyColumn] +
                                             "); a row names its device by serial or by port, not both"));
                info = ColumnInfo{Column::Unknown, c, name};
            } else {
                keyColumn = c;
                inventory.byPort = SameKey(name, "port");
                info = ColumnInfo{Column::Key, 0, name};
            }
        }
        // Matching stops at the first kind that fits, so a name already taken as a key is not
        // matched again as a field or script.
        for (std::size_t f = 0; f < fields.size() && !info; ++f)
            if (SameKey(name, fields[f].fileKey))
                info = ColumnInfo{Column::Value, f, name};
        for (std::size_t s = 0; s < kInventorySlots && !info; ++s)
            if (SameKey(name, "script" + std::to_string(s + 1)))
                info = ColumnInfo{Column::Script, s, name};
        // A sheet saved with a separator after its last column has a column without a
        // name; it may stay as long as it holds nothing.
        if (name.empty() && !info)
            info = ColumnInfo{Column::Unnamed, c, "column " + std::to_string(c + 1)};
        if (!info) {
            problems.push_back(InventoryProblemText(file, header.line, name,
                                                    "unknown column; expected serial or port, DeviceIP, DeviceNET, "
                                                    "AMPIP, AMPPORT, AMPLOADING, script1 to script6"));
            info = ColumnInfo{Column::Unknown, c, name};
        }
        // A repeated field or slot is refused and the later column made Unknown. Key repeats were
        // handled above, and unnamed or unknown columns may repeat. The positions in columns equal
        // the header positions, since each header cell adds exactly one entry.
        for (std::size_t earlier = 0; earlier < columns.size(); ++earlier)
            if (columns[earlier].kind == info->kind && columns[earlier].index == info->index &&
                info->kind != Column::Key && info->kind != Column::Unnamed && info->kind != Column::Unknown) {
                problems.push_back(InventoryProblemText(file, header.line, name,
                                                        "given twice (columns " + std::to_string(earlier + 1) +
                                                            " and " + std::to_string(c + 1) + ")"));
                info = ColumnInfo{Column::Unknown, c, name};
                break;
            }
        columns.push_back(*info);
    }
    if (!keyColumn) {
        problems.push_back(file + ":" + std::to_string(header.line) +
                           ": no serial or port column; each row must name its device by one of them");
        // The header problems found so far are returned with it.
        return Joined(problems); // without a key no row names a device
    }

    const std::string folder = Folder(file);
    std::map<std::string, int> keys; // key -> line
    for (std::size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        // A row with fewer cells than the header is accepted, its missing cells counting as empty;
        // a row with more is skipped whole.
        if (record.cells.size() > columns.size()) {
            problems.push_back(file + ":" + std::to_string(record.line) + ": " + std::to_string(record.cells.size()) +
                               " cells, but the header names " + std::to_string(columns.size()) + " columns");
            continue;
        }
        InventoryRow row;
        row.line = record.line;
        for (std::size_t c = 0; c < record.cells.size(); ++c) {
            const std::string& cell = record.cells[c];
            const ColumnInfo& column = columns[c];
            // An empty cell leaves its value or slot unset, for the template to fill or for the
            // slot to be left alone. Cells under Unknown columns are skipped, since the header
            // problem already covers them.
            if (cell.empty() || column.kind == Column::Unknown)
                continue;
            if (column.kind == Column::Unnamed) {
                problems.push_back(InventoryProblemText(
                    file, record.line, column.name, "\"" + cell + "\" under a column without a name in the header"));
            } else if (column.kind == Column::Key) {
                row.key = cell;
            } else if (column.kind == Column::Value) {
                auto value = CellValue(fields[column.index].field, cell);
                if (auto* problem = std::get_if<std::string>(&value))
                    problems.push_back(InventoryProblemText(file, record.line, column.name, *problem));
                else
                    row.values[column.index] = std::get<int32_t>(value);
            } else {
                // A script path starting with "/" is used as it is; any other is taken relative to
                // the inventory's folder.
                const std::string path = cell.front() == '/' ? cell : folder + cell;
                auto rows = LoadScriptRows(path);
                if (auto* problem = std::get_if<std::string>(&rows)) {
                    problems.push_back(InventoryProblemText(file, record.line, column.name, *problem));
                    continue;
                }
                auto& steps = std::get<std::vector<std::string>>(rows);
                // A file of only empty rows is refused, since an empty cell already means leaving
                // the slot alone.
                if (std::all_of(steps.begin(), steps.end(), [](const std::string& step) { return step.empty(); }))
                    problems.push_back(
                        InventoryProblemText(file, record.line, column.name,
                                             path + ": holds no step; leave the cell empty to leave the slot alone"));
                else
                    row.scripts[column.index] = InventoryScript{cell, std::move(steps)};
            }
        }
        const std::string& keyName = columns[*keyColumn].name;
        // The key is checked after the cells, so a row without its key still reports its cell
        // problems too.
        if (row.key.empty()) {
            problems.push_back(InventoryProblemText(file, record.line, keyName, "empty; every row names its device"));
            continue;
        }
        // Keys are compared exactly as written; the map keeps the first row's line for the
        // message.
        if (const auto [at, added] = keys.emplace(row.key, record.line); !added) {
            problems.push_back(
                InventoryProblemText(file, record.line, keyName,
                                     row.key + " given twice (first on line " + std::to_string(at->second) + ")"));
            continue;
        }
        // Template values fill only what the row left empty, and only for rows that passed the key
        // checks. A loading mode below 1 becomes kLoadingCodeNone, as a cell of 0 or -1 would.
        if (templateConfig)
            for (std::size_t f = 0; f < fields.size(); ++f)
                if (!row.values[f]) {
                    int32_t value = FieldValue(*templateConfig, fields[f].field);
                    if (fields[f].field == ConfigField::LoadingMode && value < 1)
                        value = kLoadingCodeNone;
                    row.values[f] = value;
                }
        inventory.rows.push_back(std::move(row));
    }
    // Reported only when there are no other problems, so a file whose every row was refused shows
    // those reasons instead.
    if (inventory.rows.empty() && problems.empty())
        return file + ": no device rows below the header";

    // The rows go to AddressProblems together, each labelled file:line, with all of its values
    // marked as given.
    std::vector<AddressTarget> targets;
    for (const InventoryRow& row : inventory.rows) {
        AddressTarget target{file + ":" + std::to_string(row.line), row.values, {}};
        target.given.fill(true);
        targets.push_back(std::move(target));
    }
    for (std::string& problem : AddressProblems(targets))
        problems.push_back(std::move(problem));
    // Every mistake of the file at once, as a compiler shows them.
    if (!problems.empty())
        return Joined(problems);
    return inventory;
}

// The template is read and checked first, and a problem with it is returned before the inventory
// is read. Its contents are applied onto a default DeviceConfig, whose field values then fill the
// rows.
std::variant<Inventory, std::string> LoadInventory(const std::string& path, const std::string& templateFile) {
    std::optional<DeviceConfig> templateConfig;
    if (!templateFile.empty()) {
        const InputFile read = ReadInputFile(templateFile, kMaxConfigFileBytes, "a configuration file");
        if (!read.ok)
            return read.problem;
        const auto checked = CheckConfigFile(read.data);
        if (const auto* problem = std::get_if<ConfigFileProblem>(&checked))
            return ConfigProblemText(templateFile, *problem);
        DeviceConfig config;
        std::get<ConfigFileContents>(checked).applyTo(config);
        templateConfig = config;
    }
    const InputFile read = ReadInputFile(path, kInventoryMaxBytes, "an inventory");
    if (!read.ok)
        return read.problem;
    return ParseInventory(path, read.data, templateConfig);
}

} // namespace vantor
