#pragma once
// The key = value settings file: UTF-8 with a byte-order mark, an empty first line,
// "key = value" lines ended by CR LF in the order the keys were first written.

#include "app/FileIo.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// The program writes a dozen short lines; anything far larger is not a settings file
// of ours (a mistaken or hostile file in the working directory).
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{1} << 20;

class SettingsFile {
public:
    // Reads `path`. A missing or unreadable file leaves the set empty and returns false.
    bool load(const std::string& path) { return loadStatus(path) == FileRead::Status::Ok; }
    // The same, telling a file too large for a settings file (kMaxSettingsFileBytes)
    // from one that cannot be read. A file too large is not read at all: read in part
    // and written back, it would lose the rest.
    FileRead::Status loadStatus(const std::string& path);
    // Reads a settings file's bytes, as load() does with what it read.
    void loadBytes(std::string_view data);
    // Starts anew: no keys (the next save writes only what is written from now on).
    void clear();

    bool has(std::string_view key) const;
    // Readers: keys match without regard to case, only outside any [group];
    // a value that does not read as a number gives 0; a missing key gives `def`.
    int64_t readInt(std::string_view key, int64_t def) const;
    double readFloat(std::string_view key, double def) const;
    std::string readString(std::string_view key, const std::string& def) const;

    // Writers replace a key's value in place or append the key; unknown keys and
    // their order are kept.
    void writeInt(std::string_view key, int64_t value);
    void writeFloat(std::string_view key, double value); // six decimals: 1.000000
    void writeString(std::string_view key, const std::string& value);

    // Writes the whole file by the rules of SaveFile (atomically, through a link, only
    // over a regular file the user may write).
    SaveResult save(const std::string& path) const;

    // The file's bytes as save() would write them.
    std::string serialize() const;

private:
    struct Line {
        std::string text;  // the line as read, or as written by a writer
        std::string key;   // "" for comments, blanks, group heads and keys inside a group
        std::string value; // the value without surrounding blanks and tabs, for key lines
        bool groupHead = false;
    };
    Line* find(std::string_view key);
    const Line* find(std::string_view key) const;
    void write(std::string_view key, const std::string& value);
    void parse(std::string_view data);
    std::vector<Line> lines_;
};

} // namespace vantor
