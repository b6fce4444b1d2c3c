/*
 * Turns the configuration fields of a device write into history records and back, and puts a
 * history entry into words for the history window. ConfigHistoryFields records each field's text
 * before and after, keyed by its file key. ConfigFromHistory parses those texts back into a
 * configuration. HistoryListLine summarises an entry on one line through ChangedText and
 * ResultText, and HistoryDetailLines writes one line per field and per script step. Script steps
 * are compacted, dropping empty ones, before any comparison, so that positions line up across the
 * before, after and last-read lists.
 */
#include "config/ConfigHistory.h"

#include "config/ConfigChanges.h"
#include "config/ConfigFields.h"
#include "link/Protocol.h"

#include <algorithm>
#include <charconv>

namespace vantor {

namespace {

// A linear search over ConfigFields(); nullptr for a key that names no known field, and callers
// then show the raw key and text.
const ConfigFieldInfo* FieldByKey(const std::string& key) {
    for (const ConfigFieldInfo& info : ConfigFields())
        if (info.fileKey == key)
            return &info;
    return nullptr;
}

// IPv4 text goes through Ipv4Value without a failure check. Any other kind must be one whole
// decimal int32: "12a" stops at 'a' and so fails the end check, while empty text or an
// out-of-range number sets ec, and each of these gives nullopt.
std::optional<int32_t> ValueOf(const ConfigFieldInfo& info, const std::string& text) {
    if (info.kind == FieldKind::Ipv4)
        return static_cast<int32_t>(Ipv4Value(text));
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A value in the Main tab's words, or the text as kept when it is no value.
std::string Shown(const ConfigFieldInfo* info, const std::string& text) {
    if (!info)
        return text;
    const std::optional<int32_t> value = ValueOf(*info, text);
    return value ? FieldValueText(info->field, *value) : text;
}

// The steps in the order the steps list shows them: empty positions left out, so that
// a slot read by the window and one read position by position by vantor-cli agree.
std::vector<std::string> Compact(const std::vector<std::string>& steps) {
    std::vector<std::string> kept;
    for (const std::string& step : steps)
        if (!step.empty())
            kept.push_back(step);
    return kept;
}

// An index past the end and an empty step both read "(empty)". This lets lists of different
// lengths be compared position by position.
std::string Step(const std::vector<std::string>& steps, std::size_t i) {
    return i < steps.size() && !steps[i].empty() ? steps[i] : "(empty)";
}

} // namespace

// The fields come in ConfigFields() order. Without `before`, every field's before is nullopt,
// which later reads as "not read" or "?".
std::vector<HistoryField> ConfigHistoryFields(const std::optional<DeviceConfig>& before, const DeviceConfig& after) {
    std::vector<HistoryField> fields;
    for (const ConfigFieldInfo& info : ConfigFields())
        fields.push_back({std::string(info.fileKey), before ? std::optional(FieldText(*before, info)) : std::nullopt,
                          FieldText(after, info)});
    return fields;
}

// Reading the before values needs every field to have one, so a single unknown or unparsable value
// makes the whole result nullopt. Keys that are not in ConfigFields() are ignored, and of
// duplicate keys only the first one found counts.
std::optional<DeviceConfig> ConfigFromHistory(const std::vector<HistoryField>& fields, bool after) {
    DeviceConfig config;
    for (const ConfigFieldInfo& info : ConfigFields()) {
        const auto field =
            std::find_if(fields.begin(), fields.end(), [&](const HistoryField& f) { return f.name == info.fileKey; });
        if (field == fields.end() || (!after && !field->before))
            return std::nullopt;
        const std::optional<int32_t> value = ValueOf(info, after ? field->after : *field->before);
        if (!value)
            return std::nullopt;
        SetFieldValue(config, info.field, *value);
    }
    return config;
}

namespace {

// "2026-12-13 15:28:01" of the recorded "2026-12-13T15:28:01.123+0100".
std::string ToTheSecond(const std::string& time) {
    // A time shorter than 19 characters is kept whole. Only a 'T' within the first 19 characters
    // is replaced.
    std::string when = time.substr(0, 19);
    std::replace(when.begin(), when.end(), 'T', ' ');
    return when;
}

// What the write changed, in the configuration file's keys and values:
// "AMPPORT 1234 -> 5020, DeviceIP 192.168.1.50 -> 10.0.0.7"; a value not read before
// the write is "?". A script: "script 1: steps 1, 3 changed".
std::string ChangedText(const HistoryEntry& e) {
    std::string text;
    for (const HistoryField& f : e.fields) {
        // Fields left unchanged are skipped. A field whose before value is unknown is always
        // listed, with "?" in place of that value.
        if (f.before && *f.before == f.after)
            continue;
        text += (text.empty() ? "" : ", ") + f.name + " " + (f.before ? *f.before : "?") + " -> " + f.after;
    }
    if (e.stepsAfter) {
        std::string slots;
        for (const int slot : e.scriptSlots)
            slots += " " + std::to_string(slot);
        const std::vector<std::string> after = Compact(*e.stepsAfter);
        std::string changed;
        int count = 0;
        if (e.stepsBefore) {
            const std::vector<std::string> before = Compact(*e.stepsBefore);
            // The steps are compared up to the longer list. For example, before [a, b] and after
            // [a, c, d] differ at 2 and 3, giving count 2 and "steps 2, 3 changed".
            for (std::size_t i = 0; i < std::max(after.size(), before.size()); ++i)
                if (Step(before, i) != Step(after, i)) {
                    changed += (changed.empty() ? "" : ", ") + std::to_string(i + 1);
                    ++count;
                }
        }
        std::string steps = !e.stepsBefore ? std::to_string(after.size()) + " step(s) written, not read before"
                            : count == 0   ? "no step changed"
                            : count == 1   ? "step " + changed + " changed"
                                           : "steps " + changed + " changed";
        // An empty after with a known before means the script was cleared. When count is 0, the
        // before list was empty too.
        if (after.empty() && e.stepsBefore)
            steps = count == 0 ? "empty, no step changed" : "deleted";
        text += (text.empty() ? "" : ", ") + e.what + slots + ": " + steps;
    }
    // An entry with no changed field and no script still names what it was.
    if (text.empty())
        text = e.what + ": no field changed";
    return text;
}

// The result in words; a write that was undone is marked as such.
std::string ResultText(const std::string& result) {
    return result == kResultRestored ? "RESTORED (undone: the device holds what it held before)" : result;
}

} // namespace

std::string HistoryListLine(const HistoryEntry& e) {
    return ToTheSecond(e.time) + "  " + e.program + (e.command.empty() ? "" : " " + e.command) + "  " + ChangedText(e) +
           "  " + ResultText(e.result);
}

std::string HistoryTimeText(const std::string& time) {
    // A time too short to hold a full date and time is shown as recorded.
    if (time.size() < 19)
        return time;
    // The fraction of a second and the offset from UTC as recorded.
    std::string zone;
    std::size_t at = 19;
    std::string fraction;
    // The fraction keeps its dot. For example, a tail of ".123+0100" gives the fraction ".123",
    // and `at` then moves to the offset.
    if (at < time.size() && time[at] == '.') {
        const std::size_t end = time.find_first_not_of("0123456789", at + 1);
        fraction = time.substr(at, (end == std::string::npos ? time.size() : end) - at);
        at = end == std::string::npos ? time.size() : end;
    }
    // Only "Z" and a five-character ±hhmm offset are rewritten: "+0100" becomes "UTC+01:00". Any
    // other zone text is shown as it stands.
    zone = time.substr(at);
    if (zone == "Z")
        zone = "UTC";
    else if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-'))
        zone = "UTC" + zone.substr(0, 3) + ":" + zone.substr(3);
    return ToTheSecond(time) + fraction + (zone.empty() ? " (time zone not recorded)" : " " + zone);
}

std::vector<std::string> HistoryDetailLines(const HistoryEntry& e, const std::optional<DeviceConfig>& lastRead,
                                            const std::optional<std::vector<std::string>>& lastSteps) {
    std::vector<std::string> lines;
    for (const HistoryField& f : e.fields) {
        const ConfigFieldInfo* info = FieldByKey(f.name);
        const std::string label = info ? FieldLabel(info->field) : f.name;
        const std::string after = Shown(info, f.after);
        std::string line = label + ": before " + (f.before ? Shown(info, *f.before) : "not read") + ", after " + after;
        // A field whose before value was not read is always marked as changed.
        if (!f.before || *f.before != f.after)
            line += " [changed]";
        // The last read is compared with the shown after text. A key with no known field gets the
        // "not read" wording even when a read exists.
        if (lastRead && info) {
            const std::string now = FieldValueText(info->field, FieldValue(*lastRead, info->field));
            line += "; last read " + now + (now != after ? " [differs from the last read]" : "");
        } else {
            line += "; last read: not read in this connection";
        }
        lines.push_back(line);
    }
    if (e.stepsAfter) {
        const std::vector<std::string> after = Compact(*e.stepsAfter);
        const std::optional<std::vector<std::string>> before =
            e.stepsBefore ? std::optional(Compact(*e.stepsBefore)) : std::nullopt;
        const std::optional<std::vector<std::string>> seen =
            lastSteps ? std::optional(Compact(*lastSteps)) : std::nullopt;
        // At least one step line is written, even when every list is empty. The count is the
        // longest of the after, before and last-seen lists.
        const std::size_t count =
            std::max({after.size(), before ? before->size() : 0, seen ? seen->size() : 0, std::size_t{1}});
        for (std::size_t i = 0; i < count; ++i) {
            const std::string now = Step(after, i);
            std::string line = "Step " + std::to_string(i + 1) + ": before " +
                               (before ? Step(*before, i) : "not read") + ", after " + now;
            // As with fields, an unknown before marks each step as changed.
            if (!before || Step(*before, i) != now)
                line += " [changed]";
            if (seen) {
                const std::string read = Step(*seen, i);
                line += "; last read " + read + (read != now ? " [differs from the last read]" : "");
            } else {
                line += "; last read: not read in this connection";
            }
            lines.push_back(line);
        }
    }
    // The closing lines follow the fields and steps: how the write ended, when and by which
    // program and user, then the device, the port and the backup file. Empty values get
    // placeholder wording.
    lines.push_back("Result: " + ResultText(e.result) + (e.message.empty() ? "" : ": " + e.message));
    lines.push_back("Time: " + HistoryTimeText(e.time) + ", by " + e.program +
                    (e.command.empty() ? "" : " " + e.command) + (e.user.empty() ? "" : ", user " + e.user));
    lines.push_back("Device: " + (e.serial.empty() ? std::string("unknown") : e.serial) + ", port " + e.port);
    lines.push_back("Backup: " + (e.backup.empty() ? std::string("none kept") : e.backup));
    return lines;
}

} // namespace vantor
