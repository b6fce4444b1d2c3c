/*
 * Writes and reads the tool's own JSON: JsonQuoted escapes a text for writing, and ParseJson runs
 * a Reader over one text. The Reader keeps a single cursor at_ into text_. document() calls
 * read(), which skips blanks, picks a branch by the next byte and recurses for array items and
 * object members, while string(), number(), hex4() and word() each move the cursor past what they
 * accept. Any helper returning false makes the whole parse fail, and nothing backs up the cursor.
 * The resulting JsonValue tree is queried through find() and textOf().
 */
#include "app/JsonText.h"

#include <cstdio>
#include <cstdlib>

namespace vantor {

namespace {

// read() refuses a value whose depth exceeds this. The top value has depth 0, so a container's
// items at depth 33 fail before the recursion goes deeper.
constexpr int kMaxDepth = 32;

// Encodes one code point as UTF-8, with the byte count chosen by range. Example: 0x1F600 becomes
// F0 9F 98 80.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // The value must use up the whole text except blanks: "1 2" reads 1, then finds the '2' left
    // over and gives nullopt.
    std::optional<JsonValue> document() {
        JsonValue value;
        if (!read(value, 0))
            return std::nullopt;
        blanks();
        if (at_ != text_.size())
            return std::nullopt;
        return value;
    }

private:
    void blanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // Matches only at the cursor and moves it only on a match; substr clamps at the end, so a
    // short tail simply mismatches.
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w)
            return false;
        at_ += w.size();
        return true;
    }
    // The cursor moves even when a digit is bad, which does no harm only because every caller then
    // abandons the parse.
    bool hex4(unsigned& code) {
        if (at_ + 4 > text_.size())
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    // Appends to out. Bytes at or above 0x80 are kept as they are, which is how JsonQuoted's
    // unescaped bytes come back unchanged; a raw control byte fails.
    bool string(std::string& out) {
        if (!word("\""))
            return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return false;
            const char e = text_[at_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = 0;
                if (!hex4(code))
                    return false;
                if (code >= 0xD800 && code < 0xDC00 && word("\\u")) {
                    unsigned low = 0;
                    if (!hex4(low) || low < 0xDC00 || low >= 0xE000)
                        return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                return false;
            }
        }
        // The text ended inside the string, before its closing quote.
        return false;
    }
    // The span is checked against the JSON number grammar first, so strtod only ever sees a
    // matched number. It is copied into a std::string because strtod needs a terminating NUL,
    // which a string_view does not provide.
    bool number(double& out) {
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-')
            ++at_;
        const auto digits = [this] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
                ++at_;
            return at_ > from;
        };
        if (!digits())
            return false;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!digits())
                return false;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
                ++at_;
            if (!digits())
                return false;
        }
        out = std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
        return true;
    }
    // value must arrive default-built: null and false set no fields and rely on its Null kind and
    // false boolean.
    bool read(JsonValue& value, int depth) {
        if (depth > kMaxDepth)
            return false;
        blanks();
        if (at_ >= text_.size())
            return false;
        const char c = text_[at_];
        if (c == '"') {
            value.kind = JsonValue::Kind::String;
            return string(value.text);
        }
        if (c == '{') {
            ++at_;
            value.kind = JsonValue::Kind::Object;
            blanks();
            if (word("}"))
                return true;
            for (;;) {
                blanks();
                std::string key;
                if (!string(key))
                    return false;
                blanks();
                if (!word(":"))
                    return false;
                JsonValue member;
                if (!read(member, depth + 1))
                    return false;
                // A repeated key replaces the earlier one, and std::map keeps members sorted by
                // key rather than in text order.
                value.members[key] = std::move(member);
                blanks();
                if (word("}"))
                    return true;
                if (!word(","))
                    return false;
            }
        }
        if (c == '[') {
            ++at_;
            value.kind = JsonValue::Kind::Array;
            blanks();
            if (word("]"))
                return true;
            for (;;) {
                JsonValue item;
                if (!read(item, depth + 1))
                    return false;
                value.items.push_back(std::move(item));
                blanks();
                if (word("]"))
                    return true;
                if (!word(","))
                    return false;
            }
        }
        if (word("true")) {
            value.kind = JsonValue::Kind::Bool;
            value.boolean = true;
            return true;
        }
        if (word("false")) {
            value.kind = JsonValue::Kind::Bool;
            return true;
        }
        if (word("null"))
            return true;
        // Anything not matched above is tried as a number, so stray text fails there.
        value.kind = JsonValue::Kind::Number;
        return number(value.number);
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

std::string JsonQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

const JsonValue* JsonValue::find(const std::string& key) const {
    if (kind != Kind::Object)
        return nullptr;
    const auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

// Returns a copy; a missing member, a non-string member and an empty string all give "".
std::string JsonValue::textOf(const std::string& key) const {
    const JsonValue* member = find(key);
    return member && member->kind == Kind::String ? member->text : std::string();
}

// Each call builds a fresh Reader, so the cursor starts at 0.
std::optional<JsonValue> ParseJson(std::string_view text) { return Reader(text).document(); }

} // namespace vantor
