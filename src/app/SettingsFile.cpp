#include "app/SettingsFile.h"

#include "app/FileIo.h"
#include "app/KeyText.h"
#include "link/Protocol.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kEol = "\r\n";

// A line break inside a value would split it into lines of its own on the next read
// and could plant keys; the values the program writes never need one.
std::string SingleLine(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

} // namespace

FileRead::Status SettingsFile::loadStatus(const std::string& path) {
    lines_.clear();
    const FileRead read = ReadFileBounded(path, kMaxSettingsFileBytes);
    if (read.status == FileRead::Status::Ok)
        parse(read.data);
    return read.status;
}

void SettingsFile::loadBytes(std::string_view data) {
    lines_.clear();
    parse(data);
}

void SettingsFile::parse(std::string_view data) {
    if (data.substr(0, kBom.size()) == kBom)
        data.remove_prefix(kBom.size());

    // Files edited by hand on other systems may end lines with LF or CR alone.
    std::vector<std::string_view> texts;
    size_t start = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] != '\r' && data[i] != '\n')
            continue;
        texts.push_back(data.substr(start, i - start));
        if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < data.size())
        texts.push_back(data.substr(start));

    // save() always writes the empty first line itself; keeping the one read would
    // grow the file by a line on every save.
    const size_t first = !texts.empty() && texts.front().empty() ? 1 : 0;

    bool inGroup = false;
    for (size_t n = first; n < texts.size(); ++n) {
        const std::string_view text = texts[n];
        Line line;
        line.text = std::string(text);
        const std::string_view body = TrimBlanks(text);
        if (!body.empty() && body.front() == '[') {
            // A group runs to the end of the file: nothing in the format closes it.
            line.groupHead = true;
            inGroup = true;
        } else if (!inGroup && !body.empty() && body.front() != ';') {
            const size_t eq = body.find('=');
            if (eq != std::string_view::npos) {
                const std::string_view key = TrimBlanks(body.substr(0, eq));
                if (!key.empty()) {
                    line.key = std::string(key);
                    line.value = std::string(TrimBlanks(body.substr(eq + 1)));
                }
            }
        }
        lines_.push_back(std::move(line));
    }
}

void SettingsFile::clear() { lines_.clear(); }

SettingsFile::Line* SettingsFile::find(std::string_view key) {
    for (Line& line : lines_)
        if (!line.key.empty() && SameKey(line.key, key))
            return &line;
    return nullptr;
}

const SettingsFile::Line* SettingsFile::find(std::string_view key) const {
    for (const Line& line : lines_)
        if (!line.key.empty() && SameKey(line.key, key))
            return &line;
    return nullptr;
}

bool SettingsFile::has(std::string_view key) const { return find(key) != nullptr; }

int64_t SettingsFile::readInt(std::string_view key, int64_t def) const {
    const Line* line = find(key);
    return line ? NumberValue(line->value) : def;
}

double SettingsFile::readFloat(std::string_view key, double def) const {
    const Line* line = find(key);
    return line ? DecimalValue(line->value) : def;
}

std::string SettingsFile::readString(std::string_view key, const std::string& def) const {
    const Line* line = find(key);
    return line ? line->value : def;
}

void SettingsFile::writeInt(std::string_view key, int64_t value) { write(key, std::to_string(value)); }

void SettingsFile::writeFloat(std::string_view key, double value) {
    // to_chars, not printf: the toolkit may have set a locale with a decimal comma,
    // and the file must read the same everywhere. 400 bytes hold any double in fixed form.
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    write(key, ec == std::errc() ? std::string(buf, end) : std::string("0.000000"));
}

void SettingsFile::writeString(std::string_view key, const std::string& value) { write(key, SingleLine(value)); }

void SettingsFile::write(std::string_view key, const std::string& value) {
    if (key.empty())
        return;
    if (Line* line = find(key)) {
        // Keep the spelling the file already uses for the key.
        line->text = line->key + " = " + value;
        line->value = std::string(TrimBlanks(value));
        return;
    }
    Line line;
    line.key = std::string(key);
    line.text = line.key + " = " + value;
    line.value = std::string(TrimBlanks(value));
    // Every key after a group head belongs to that group and is invisible to the
    // readers, so a new key goes in front of the first group, not at the end.
    auto at = lines_.begin();
    while (at != lines_.end() && !at->groupHead)
        ++at;
    lines_.insert(at, std::move(line));
}

std::string SettingsFile::serialize() const {
    std::string out;
    out += kBom;
    out += kEol;
    for (const Line& line : lines_) {
        out += line.text;
        out += kEol;
    }
    return out;
}

SaveResult SettingsFile::save(const std::string& path) const { return SaveFile(path, serialize()); }

} // namespace vantor
