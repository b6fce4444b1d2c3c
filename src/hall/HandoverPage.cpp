/*
 * Builds a self-contained HTML page sized for A4 that records a plan, apply or check: a table of
 * the run, a box of problems, then one section per device with its result, a before-and-after
 * table of fields and script steps, its backups, inventory line and time. The after side comes
 * from HeldAfterRun and the slot steps from SlotChangesAfterRun, so the page shows what each
 * device holds once the run is over. Every piece of data passes through E() on its way in; only
 * markup written here goes in unescaped. An apply adds lines to sign.
 */
#include "hall/HandoverPage.h"

#include "app/HistoryFile.h"
#include "app/HtmlText.h"
#include "config/ConfigChanges.h"
#include "config/ConfigFields.h"
#include "link/Protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vantor {

namespace {

// A4 portrait with room for a hole punch; the screen shows the same sheet's width.
constexpr const char* kStyle = R"(
@page { size: A4; margin: 14mm 12mm 16mm 18mm; }
* { box-sizing: border-box; }
html { font-family: "Liberation Sans", Arial, Helvetica, sans-serif; font-size: 10pt; color: #000; background: #fff; }
body { margin: 0 auto; padding: 8mm 6mm; max-width: 190mm; }
h1 { font-size: 16pt; margin: 0 0 1mm; }
p.lead { margin: 0 0 4mm; color: #333; }
table { border-collapse: collapse; width: 100%; table-layout: fixed; }
th, td { text-align: left; vertical-align: baseline; padding: 0.8mm 1.5mm; overflow-wrap: anywhere; word-break: break-word; }
table.run { margin: 0 0 5mm; }
table.run th { width: 36mm; font-weight: bold; }
table.run td, table.run th { border-bottom: 0.2mm solid #bbb; }
div.problems { border: 0.4mm solid #a00000; padding: 2mm 3mm; margin: 0 0 5mm; }
div.problems p { margin: 0 0 1mm; font-weight: bold; }
div.problems ul { margin: 0; padding-left: 5mm; }
div.device { border: 0.3mm solid #555; border-radius: 1mm; margin: 0 0 4mm; padding: 2mm 3mm; break-inside: avoid; page-break-inside: avoid; }
div.device h2 { font-size: 12pt; margin: 0 0 1mm; }
div.device h2 .port { font-weight: normal; font-size: 10pt; margin-left: 3mm; }
p.result { margin: 0 0 2mm; }
span.word { font-weight: bold; border: 0.3mm solid; border-radius: 1mm; padding: 0 1.5mm; margin-right: 2mm; }
.good { color: #15641a; }
.neutral { color: #444; }
.bad { color: #a00000; }
table.changes { margin: 0 0 2mm; }
table.changes th { border-bottom: 0.3mm solid #555; font-size: 9pt; }
table.changes td { border-bottom: 0.2mm solid #ccc; }
table.changes col.name { width: 28%; }
table.changes col.value { width: 34%; }
table.changes col.arrow { width: 4%; }
td.arrow { text-align: center; color: #555; }
.key { color: #555; font-size: 8.5pt; }
.mono, code { font-family: "Liberation Mono", "DejaVu Sans Mono", monospace; font-size: 8.5pt; }
p.none { margin: 0 0 2mm; color: #444; }
div.backups p { margin: 0; font-size: 9pt; }
div.backups ul { margin: 0; padding-left: 5mm; }
div.backups li { overflow-wrap: anywhere; word-break: break-all; }
div.signatures { margin-top: 10mm; break-inside: avoid; page-break-inside: avoid; }
div.signatures table td { border-top: 0.3mm solid #000; padding-top: 1mm; width: 45%; }
div.signatures table td.gap { border: none; width: 10%; }
p.footer { margin-top: 6mm; color: #555; font-size: 8.5pt; }
@media print { body { padding: 0; max-width: none; } }
)";

// Every value from a device, a file or a note goes through this before it joins the markup.
std::string E(std::string_view text) { return HtmlEscaped(text); }

// Unlike the plan's lines, a loading code is shown as it is; ValueHtml adds the mode's words.
std::string PlainValue(ConfigField field, int32_t value) {
    for (const ConfigFieldInfo& info : ConfigFields())
        if (info.field == field && info.kind == FieldKind::Ipv4)
            return Ipv4Text(static_cast<uint32_t>(value));
    return std::to_string(value);
}

// An empty view for a field the table does not list.
std::string_view FileKey(ConfigField field) {
    for (const ConfigFieldInfo& info : ConfigFields())
        if (info.field == field)
            return info.fileKey;
    return "";
}

// Each slot step that differs after the run, in the same terms.
std::vector<std::pair<int, SlotDifference>> SlotChangesAfterRun(const HallDevice& device, bool& unknown) {
    // unknown is reset on entry and set when a half-programmed slot could not be read back.
    // programmed, changes and differs show the planned steps; half-programmed compares the rows
    // before with those read back; any other result, restored or unchanged among them, adds no
    // steps.
    std::vector<std::pair<int, SlotDifference>> changes;
    unknown = false;
    const bool asPlanned = device.result == "programmed" || device.result == "changes" || device.result == "differs";
    for (const SlotPlan& slot : device.slots) {
        if (slot.differences.empty())
            continue;
        std::vector<SlotDifference> differences;
        if (asPlanned) {
            differences = slot.differences;
        } else if (device.result == "half-programmed") {
            if (slot.heldAfter)
                differences = SlotDifferences(slot.before, *slot.heldAfter);
            else
                unknown = true;
        }
        for (const SlotDifference& difference : differences)
            changes.emplace_back(slot.number, difference);
    }
    return changes;
}

// Picks the CSS colour class; any word not listed, the empty one too, is bad.
const char* ResultClass(const std::string& result) {
    static const std::vector<std::string> kGood{"programmed", "unchanged", "matches", "changes"};
    static const std::vector<std::string> kNeutral{"no-row", "not-found", "not-applied"};
    if (std::find(kGood.begin(), kGood.end(), result) != kGood.end())
        return "good";
    if (std::find(kNeutral.begin(), kNeutral.end(), result) != kNeutral.end())
        return "neutral";
    return "bad";
}

// The record's time ("2026-03-01T14:05:09Z") on the local clock; as it is when it is
// not in that form.
std::string LocalFromUtc(const std::string& utc) {
    // All seven conversions and a capital Z are needed; a time with a lowercase z, or a date that
    // does not exist such as month 13, comes back unchanged.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char zone = 0;
    if (std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &zone) !=
            7 ||
        zone != 'Z')
        return utc;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok())
        return utc;
    // Hours, minutes and seconds are added as durations to the day's start, then shown on the
    // local clock by LocalTimeText.
    const sys_seconds when = sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
    return LocalTimeText(system_clock::to_time_t(when));
}

// Any other command, apply among them, gets the handover title.
std::string Title(const std::string& command) {
    if (command == "plan")
        return "Plan (nothing written)";
    if (command == "check")
        return "Check record";
    return "Handover record";
}

std::string Lead(const std::string& command) {
    if (command == "plan")
        return "What each device would change; before is what it holds, after what the inventory asks.";
    if (command == "check")
        return "Each device against the configuration file; before is what it holds, after what the file holds.";
    return "What each device held before and holds after; a backup keeps what it held before each change.";
}

// Counts each result word in the order first seen: programmed, programmed, not-found gives "3
// devices: 2 programmed, 1 not-found"; an empty list gives "0 devices".
std::string Summary(const std::vector<HallDevice>& devices) {
    std::vector<std::pair<std::string, int>> counts;
    for (const HallDevice& device : devices) {
        const auto it =
            std::find_if(counts.begin(), counts.end(), [&](const auto& count) { return count.first == device.result; });
        if (it == counts.end())
            counts.emplace_back(device.result, 1);
        else
            ++it->second;
    }
    std::string text = std::to_string(devices.size()) + (devices.size() == 1 ? " device" : " devices");
    for (std::size_t i = 0; i < counts.size(); ++i)
        text += (i == 0 ? ": " : ", ") + std::to_string(counts[i].second) + " " + counts[i].first;
    return text;
}

// The name is escaped; html goes in as given, so the caller escapes what it holds.
std::string HeaderRow(const std::string& name, const std::string& html) {
    return "<tr><th>" + E(name) + "</th><td>" + html + "</td></tr>\n";
}

// All three cells are markup already; the two values are set in monospace.
std::string ChangeRow(const std::string& nameHtml, const std::string& beforeHtml, const std::string& afterHtml) {
    return "<tr><td>" + nameHtml + "</td><td class=\"mono\">" + beforeHtml +
           "</td><td class=\"arrow\">\xE2\x86\x92</td><td class=\"mono\">" + afterHtml + "</td></tr>\n";
}

// A field's value as the inventory writes it; a loading code with the mode's words.
std::string ValueHtml(ConfigField field, int32_t value) {
    // A loading code with a place in the mode list gets the mode's words on a second line, in the
    // small key style.
    std::string html = E(PlainValue(field, value));
    if (field == ConfigField::LoadingMode && LoadingModeIndex(value) >= 0)
        html += "<br /><span class=\"key\">" + E(FieldValueText(field, value)) + "</span>";
    return html;
}

// The note without the backups it ends in, which the page lists on their own.
std::string NoteWithoutBackups(const std::string& note, const std::vector<std::string>& backups) {
    // Strips only the exact tail "; before: " plus the backups joined by ", " in their order: note
    // "X; before: a, b" with backups a and b gives "X". A note that ends otherwise is kept whole.
    if (backups.empty())
        return note;
    std::string tail = "; before: ";
    for (std::size_t i = 0; i < backups.size(); ++i)
        tail += (i == 0 ? "" : ", ") + backups[i];
    return note.ends_with(tail) ? note.substr(0, note.size() - tail.size()) : note;
}

std::string DeviceSection(const HallDevice& device) {
    std::string html = "<div class=\"device\">\n<h2>";
    // The heading names the serial, or says it is unknown, then the port, or that the ports did
    // not hold the device.
    html += device.serial.empty() ? std::string("serial unknown") : "Serial " + E(device.serial);
    html += "<span class=\"port\">" +
            (device.port.empty() ? std::string("not found on the ports")
                                 : "port <span class=\"mono\">" + E(device.port) + "</span>") +
            "</span></h2>\n";
    html += "<p class=\"result\"><span class=\"word " + std::string(ResultClass(device.result)) + "\">" +
            E(device.result.empty() ? std::string("unknown") : device.result) + "</span>";
    // When the note is empty, an unread device that is not a placeholder falls back to its first
    // plan line, which holds the failure's word and message.
    std::string note = NoteWithoutBackups(device.note, device.backups);
    // The heading already says a device was not found; one without a row is left alone.
    if (note.empty() && device.result != "not-found")
        note = !device.found() ? PlanLines(device).front()
               : !device.row   ? std::string("not in the inventory; left alone")
                               : "";
    html += E(note) + "</p>\n";

    const std::optional<DeviceConfig> after = HeldAfterRun(device);
    // Compares what was read before with what the device holds after the run, so a restored device
    // shows no field rows; a device not read whole, or whose after is unknown, shows none.
    const std::vector<FieldChange> fields =
        device.found() && after ? ConfigChanges(*device.before, *after) : std::vector<FieldChange>{};
    bool slotsUnknown = false;
    const std::vector<std::pair<int, SlotDifference>> steps = SlotChangesAfterRun(device, slotsUnknown);
    // The table appears when a field or step differs or a script's state is unknown; otherwise
    // only a device read whole with a row gets the sentence that nothing changed, and the rest get
    // neither.
    if (!fields.empty() || !steps.empty() || slotsUnknown) {
        html += "<table class=\"changes\"><colgroup><col class=\"name\" /><col class=\"value\" />"
                "<col class=\"arrow\" /><col class=\"value\" /></colgroup>\n"
                "<tr><th>Field</th><th>Before</th><th></th><th>After</th></tr>\n";
        for (const FieldChange& change : fields)
            html +=
                ChangeRow(E(FieldLabel(change.field)) + " <span class=\"key\">" + E(FileKey(change.field)) + "</span>",
                          ValueHtml(change.field, change.before), ValueHtml(change.field, change.after));
        for (const auto& [number, difference] : steps)
            html += ChangeRow("Script " + std::to_string(number) + " step " + std::to_string(difference.position),
                              E(difference.stored), E(difference.wanted));
        if (slotsUnknown)
            html += "<tr><td colspan=\"4\">A script could not be read back after the change; what it holds is "
                    "unknown.</td></tr>\n";
        html += "</table>\n";
    } else if (device.found() && device.row) {
        html += "<p class=\"none\">No field or script changed.</p>\n";
    }

    if (!device.backups.empty()) {
        // Singular heading for one backup, plural for more.
        html += "<div class=\"backups\"><p>Backup" + std::string(device.backups.size() == 1 ? "" : "s") +
                " of what it held before:</p><ul>\n";
        for (const std::string& backup : device.backups)
            html += "<li class=\"mono\">" + E(backup) + "</li>\n";
        html += "</ul></div>\n";
    }
    // The inventory line and the local time, joined by a separator when both are there.
    std::string meta;
    if (device.line > 0)
        meta += "Inventory line " + std::to_string(device.line);
    if (!device.time.empty())
        meta += (meta.empty() ? "" : " \xC2\xB7 ") + E(LocalFromUtc(device.time));
    if (!meta.empty())
        html += "<p class=\"key\">" + meta + "</p>\n";
    return html + "</div>\n";
}

} // namespace

// The time is taken when this is called, on the local clock, along with the machine and user
// names; stoppedBy and problems are left for the caller to set.
HandoverHeader HandoverHeaderNow(const std::string& command, const std::string& inventory, const std::string& program) {
    HandoverHeader header;
    header.command = command;
    header.inventory = inventory;
    header.time = LocalTimeText(std::time(nullptr));
    header.host = CurrentHostName();
    header.user = CurrentUserName();
    header.program = program;
    return header;
}

// The offset comes from the two broken-down clocks: the day shift from the year first, then the
// day of the year, since the two can sit on either side of midnight or a new year. Example: UTC
// 23:30 on day 59 and local 01:30 on day 60 give 1 × 1440 + (1 − 23) × 60 + 0 = 120, shown as
// UTC+02:00.
std::string LocalTimeText(std::time_t when) {
    std::tm local{};
    std::tm utc{};
    localtime_r(&when, &local);
    gmtime_r(&when, &utc);
    // The zone's offset from the two clocks, so that no system's %z is relied on.
    int dayShift = 0;
    if (local.tm_year != utc.tm_year)
        dayShift = local.tm_year < utc.tm_year ? -1 : 1;
    else if (local.tm_yday != utc.tm_yday)
        dayShift = local.tm_yday < utc.tm_yday ? -1 : 1;
    const int offset = dayShift * 24 * 60 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    char zone[64] = {};
    std::strftime(zone, sizeof zone, "%Z", &local);
    char shift[16];
    // Hours and minutes of the absolute offset with its sign: -330 gives UTC-05:30.
    std::snprintf(shift, sizeof shift, "UTC%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                  std::abs(offset) % 60);
    std::string result = text;
    // The zone's name is added unless it is empty, UTC or GMT, which the offset already says.
    if (zone[0] != '\0' && std::string(zone) != "UTC" && std::string(zone) != "GMT")
        result += " " + std::string(zone);
    return result + " (" + shift + ")";
}

// Writes the head with the style and title, the lead, the run table, the problems box, each
// device's section in the given order, the signature lines for an apply, and the footer naming the
// program.
std::string HandoverPage(const HandoverHeader& header, const std::vector<HallDevice>& devices) {
    const std::string title = Title(header.command);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\" />\n<title>" +
                       E(title + " \xE2\x80\x93 " + header.inventory) + "</title>\n<style>" + kStyle +
                       "</style>\n</head>\n<body>\n";
    html += "<h1>" + E(title) + "</h1>\n<p class=\"lead\">" + E(Lead(header.command)) + "</p>\n";
    html += "<table class=\"run\">\n";
    html += HeaderRow(header.command == "check" ? "Configuration file" : "Inventory",
                      "<span class=\"mono\">" + E(header.inventory) + "</span>");
    html += HeaderRow("Date and time", E(header.time));
    html += HeaderRow("Machine", E(header.host));
    html += HeaderRow("User", E(header.user));
    html += HeaderRow("Devices", E(Summary(devices)));
    if (!header.stoppedBy.empty())
        html += HeaderRow("Stopped", "<span class=\"bad\">by " + E(header.stoppedBy) +
                                         "; each device below says how it was left</span>");
    html += "</table>\n";
    if (!header.problems.empty()) {
        html += "<div class=\"problems\"><p>";
        // An apply heads the list as nothing written; a plan or check calls the entries problems.
        html += header.command == "apply" ? "Nothing was written:" : "Problems:";
        html += "</p><ul>\n";
        for (const std::string& problem : header.problems)
            html += "<li>" + E(problem) + "</li>\n";
        html += "</ul></div>\n";
    }
    for (const HallDevice& device : devices)
        html += DeviceSection(device);
    if (header.command == "apply")
        html += "<div class=\"signatures\"><table><tr><td>Technician</td><td class=\"gap\"></td>"
                "<td>Customer</td></tr></table></div>\n";
    html += "<p class=\"footer\">Written by " + E(header.program) + ".</p>\n</body>\n</html>\n";
    return html;
}

} // namespace vantor
