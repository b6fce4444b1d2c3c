/*
 * JsonParser::Parse walks the text once with a single cursor, using recursive descent through
 * value(). value() looks at the first character and parses an object, array, string, literal or
 * number into a Json node it fills in place. Parse fails unless exactly one value comes first and
 * only blanks follow it. Objects keep their members in a map for lookup and their names in `order`
 * for the sequence in which they appeared; a repeated key fails the parse. Json's operator[] uses
 * at(), so a missing key or index throws std::out_of_range instead of inserting an entry.
 */
#pragma once
// Just enough JSON for tests to check a program's output: parses a whole document
// strictly (one value, nothing after it) into a tree, or says it is not JSON.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::test {

struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;
    std::vector<std::string> order; // member names as they came

    bool has(const std::string& key) const { return members.count(key) != 0; }
    const Json& operator[](const std::string& key) const { return members.at(key); }
    const Json& operator[](std::size_t i) const { return items.at(i); }
    bool isNull() const { return kind == Kind::Null; }
};

class JsonParser {
public:
    static std::optional<Json> Parse(std::string_view text) {
        JsonParser p(text);
        Json value;
        if (!p.value(value, 0))
            return std::nullopt;
        p.blanks();
        // Rejects trailing text: for "1 2", value stops before '2', so at_ is not at the end.
        if (p.at_ != p.text_.size())
            return std::nullopt;
        return value;
    }

private:
    explicit JsonParser(std::string_view text) : text_(text) {}
    void blanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w)
            return false;
        at_ += w.size();
        return true;
    }
    bool string(std::string& out) {
        if (at_ >= text_.size() || text_[at_] != '"')
            return false;
        for (++at_; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return true;
            }
            // Raw control characters inside a string must be escaped, so one found here fails the
            // parse.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c == '\\') {
                if (++at_ >= text_.size())
                    return false;
                const char e = text_[at_];
                if (e == 'u') {
                    // Needs four more characters after the 'u'; at_ + 4 must still be a valid
                    // index.
                    if (at_ + 4 >= text_.size())
                        return false;
                    const unsigned code =
                        static_cast<unsigned>(std::stoul(std::string(text_.substr(at_ + 1, 4)), nullptr, 16));
                    out += code < 0x80 ? std::string(1, static_cast<char>(code)) : std::string("?");
                    // This leaves at_ on the last hex digit, and the loop's ++at_ steps past it.
                    at_ += 4;
                } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
                    // The escapes '"', '\\' and '/' fall through to e and are kept as themselves.
                    out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b' : e == 'f' ? '\f' : e;
                } else {
                    return false;
                }
            } else {
                out += c;
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    bool value(Json& out, int depth) {
        // Deeper than 64 nested levels fails, which bounds the recursion.
        if (depth > 64)
            return false;
        blanks();
        if (at_ >= text_.size())
            return false;
        const char c = text_[at_];
        if (c == '{') {
            out.kind = Json::Kind::Object;
            ++at_;
            blanks();
            if (at_ < text_.size() && text_[at_] == '}')
                return ++at_, true;
            for (;;) {
                blanks();
                std::string key;
                // A duplicate key fails, and so does a trailing comma: in {"a":1,} the loop looks
                // for a key at '}' and string() fails.
                if (!string(key) || out.members.count(key))
                    return false;
                blanks();
                if (!word(":"))
                    return false;
                Json member;
                if (!value(member, depth + 1))
                    return false;
                out.order.push_back(key);
                out.members.emplace(key, std::move(member));
                blanks();
                if (word("}"))
                    return true;
                if (!word(","))
                    return false;
            }
        }
        if (c == '[') {
            out.kind = Json::Kind::Array;
            ++at_;
            blanks();
            if (at_ < text_.size() && text_[at_] == ']')
                return ++at_, true;
            for (;;) {
                Json item;
                // A trailing comma such as [1,] fails here, because value() finds ']' with no
                // number characters before it.
                if (!value(item, depth + 1))
                    return false;
                out.items.push_back(std::move(item));
                blanks();
                if (word("]"))
                    return true;
                if (!word(","))
                    return false;
            }
        }
        if (c == '"') {
            out.kind = Json::Kind::String;
            return string(out.text);
        }
        if (word("true") || word("false")) {
            out.kind = Json::Kind::Bool;
            // at_ is already past the word; "true" and "false" both end in 'e', but only "true"
            // has "true" as its last four characters.
            out.boolean = text_[at_ - 1] == 'e' && text_.substr(at_ - 4, 4) == "true";
            return true;
        }
        // kind is left at its default, Null.
        if (word("null"))
            return true;
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-')
            ++at_;
        // Collects a run of number characters and lets stod convert it; a run it cannot start,
        // such as "-" or ".", makes stod throw.
        while (at_ < text_.size() && std::string_view("0123456789.eE+-").find(text_[at_]) != std::string_view::npos)
            ++at_;
        if (start == at_)
            return false;
        try {
            out.number = std::stod(std::string(text_.substr(start, at_ - start)));
        } catch (...) {
            // Catches both invalid_argument and out_of_range, so a number such as 1e999 fails the
            // parse.
            return false;
        }
        out.kind = Json::Kind::Number;
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace vantor::test
