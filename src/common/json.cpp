/*
 * Writes JSON string literals and parses JSON text into a JsonValue tree. JsonValue::parse builds
 * a one-shot JsonParser. Its document() calls value(), which looks at the first byte and hands off
 * to object, array, string, literal or number. Each of these advances the shared cursor at_ and,
 * as a friend, writes straight into the JsonValue's private fields. Every failure goes through
 * fail(), which keeps only the first message and its byte offset, so outer calls just return
 * false; the accessors then answer nullopt or nullptr for values of another kind.
 */
#include "common/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/sitetext.h"

namespace tpx {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
            ++i;
        } else if (const std::size_t n = utf8SequenceLength(text, i); n > 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            // A byte that starts no valid sequence is written as the code point of its own value,
            // so 0xFF becomes U+00FF.
            appendUtf8(out, c);
            ++i;
        }
    }
    return out + "\"";
}

std::optional<bool> JsonValue::boolean() const {
    if (kind_ != Kind::Bool) return std::nullopt;
    return bool_;
}

std::optional<double> JsonValue::number() const {
    if (kind_ != Kind::Number) return std::nullopt;
    return number_;
}

std::optional<std::int64_t> JsonValue::integer() const {
    // Only whole-valued numbers within the magnitude limit pass: 3.0 gives 3, 1e3 gives 1000, and
    // 2.5 gives nullopt.
    if (kind_ != Kind::Number || std::trunc(number_) != number_ || std::fabs(number_) > 9.007199254740992e15)
        return std::nullopt;
    return static_cast<std::int64_t>(number_);
}

const JsonValue* JsonValue::find(std::string_view name) const {
    // Scans the members in order, so with duplicate names the first one wins. On a non-object
    // members_ is empty, and the result is nullptr.
    for (const Member& m : members_)
        if (m.first == name) return &m.second;
    return nullptr;
}

std::optional<std::string> JsonValue::stringAt(std::string_view name) const {
    const JsonValue* v = find(name);
    if (!v || !v->string()) return std::nullopt;
    // Returns a copy of the member's string.
    return *v->string();
}

std::optional<std::int64_t> JsonValue::integerAt(std::string_view name) const {
    const JsonValue* v = find(name);
    return v ? v->integer() : std::nullopt;
}

std::optional<double> JsonValue::numberAt(std::string_view name) const {
    const JsonValue* v = find(name);
    return v ? v->number() : std::nullopt;
}

// Recursive descent over the text; every failure records the first error and unwinds.
class JsonParser {
public:
    explicit JsonParser(std::string_view text) : s_(text) {}

    // Anything after the value other than white space fails: "1 2" reports text after the value at
    // byte 2.
    std::optional<JsonValue> document(std::string* error) {
        JsonValue v;
        skipSpace();
        if (value(v, 0)) {
            skipSpace();
            if (at_ != s_.size()) fail("text after the value");
        }
        if (!error_.empty()) {
            // The message carries the offset: "[1,]" gives "not a value at byte 3", because the
            // ']' reaches number().
            if (error) *error = error_ + " at byte " + std::to_string(errorAt_);
            return std::nullopt;
        }
        return v;
    }

private:
    static constexpr int kMaxDepth = 64;
    std::string_view s_;
    std::size_t at_ = 0;
    std::string error_;
    std::size_t errorAt_ = 0;

    // Keeps the first message and offset and ignores any later ones. It always returns false, so
    // callers can write return fail(...).
    bool fail(const char* what) {
        if (error_.empty()) {
            error_ = what;
            errorAt_ = at_;
        }
        return false;
    }
    void skipSpace() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
    }
    bool literal(std::string_view word) {
        // The offset stays on the word's first letter, so "nul" fails at the 'n'.
        if (s_.substr(at_, word.size()) != word) return fail("unknown word");
        at_ += word.size();
        return true;
    }

    bool value(JsonValue& v, int depth) {
        if (at_ >= s_.size()) return fail("a value is missing");
        switch (s_[at_]) {
            // Only containers raise the depth; scalars do not count.
            case '{': return object(v, depth + 1);
            case '[': return array(v, depth + 1);
            case '"': v.kind_ = JsonValue::Kind::String; return string(v.text_);
            case 't': v.kind_ = JsonValue::Kind::Bool; v.bool_ = true; return literal("true");
            case 'f': v.kind_ = JsonValue::Kind::Bool; v.bool_ = false; return literal("false");
            case 'n': v.kind_ = JsonValue::Kind::Null; return literal("null");
            default: return number(v);
        }
    }

    bool object(JsonValue& v, int depth) {
        // The outermost container has depth 1, so 64 nested levels parse and a 65th fails.
        if (depth > kMaxDepth) return fail("nested too deeply");
        v.kind_ = JsonValue::Kind::Object;
        ++at_;
        skipSpace();
        // An empty object closes here. After a ',' the loop requires a member name, so a trailing
        // comma fails.
        if (at_ < s_.size() && s_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (at_ >= s_.size() || s_[at_] != '"') return fail("a member name is missing");
            JsonValue::Member m;
            if (!string(m.first)) return false;
            skipSpace();
            if (at_ >= s_.size() || s_[at_] != ':') return fail("':' is missing");
            ++at_;
            skipSpace();
            if (!value(m.second, depth)) return false;
            // Duplicate names are all kept, in their order.
            v.members_.push_back(std::move(m));
            skipSpace();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < s_.size() && s_[at_] == '}') {
                ++at_;
                return true;
            }
            return fail("',' or '}' is missing");
        }
    }

    bool array(JsonValue& v, int depth) {
        if (depth > kMaxDepth) return fail("nested too deeply");
        v.kind_ = JsonValue::Kind::Array;
        ++at_;
        skipSpace();
        // An empty array closes here. After a ',' another value is required, so a trailing comma
        // fails.
        if (at_ < s_.size() && s_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            skipSpace();
            JsonValue item;
            if (!value(item, depth)) return false;
            v.items_.push_back(std::move(item));
            skipSpace();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < s_.size() && s_[at_] == ']') {
                ++at_;
                return true;
            }
            return fail("',' or ']' is missing");
        }
    }

    bool hex4(unsigned& out) {
        // Checks that all four bytes are present before reading any of them.
        if (at_ + 4 > s_.size()) return fail("a \\u escape is cut short");
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[at_++];
            out <<= 4;
            if (c >= '0' && c <= '9') out |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<unsigned>(c - 'A' + 10);
            else return fail("a \\u escape holds a character that is not hexadecimal");
        }
        return true;
    }

    bool string(std::string& out) {
        ++at_;  // the opening quote
        for (;;) {
            if (at_ >= s_.size()) return fail("a string is not closed");
            const unsigned char c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            // Raw control bytes, such as a literal newline, are refused; they must be escaped.
            if (c < 0x20) return fail("a control character in a string");
            if (c != '\\') {
                // Unescaped text is copied one whole UTF-8 sequence at a time, and invalid UTF-8
                // fails at its first byte.
                const std::size_t n = utf8SequenceLength(s_, at_);
                if (n == 0) return fail("a string is not valid UTF-8");
                out.append(s_.substr(at_, n));
                at_ += n;
                continue;
            }
            if (++at_ >= s_.size()) return fail("a string is not closed");
            const char e = s_[at_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    unsigned cp;
                    if (!hex4(cp)) return false;
                    // A low surrogate is accepted only directly after a high one.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("a lone low surrogate");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        unsigned low;
                        if (s_.substr(at_, 2) != "\\u") return fail("a lone high surrogate");
                        at_ += 2;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail("a lone high surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, cp);
                    break;
                }
                // Steps back so the error offset points at the escape letter, not past it.
                default: --at_; return fail("an unknown escape");
            }
        }
    }

    bool number(JsonValue& v) {
        const std::size_t start = at_;
        auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
            return at_ > from;
        };
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        // A leading 0 is taken alone: "01" parses as 0 and leaves the '1', so "[01]" reports that
        // ',' or ']' is missing.
        if (at_ < s_.size() && s_[at_] == '0') ++at_;
        else if (!digits()) return fail("not a value");
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (!digits()) return fail("a number has no digits after its point");
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            if (!digits()) return fail("a number has no digits in its exponent");
        }
        v.kind_ = JsonValue::Kind::Number;
        // The literal text is kept alongside the double value.
        v.text_ = std::string(s_.substr(start, at_ - start));
        const auto r = std::from_chars(v.text_.data(), v.text_.data() + v.text_.size(), v.number_);
        if (r.ec != std::errc()) {
            // from_chars fails for values a double cannot hold, such as 1e400. The offset is reset
            // so the error points at the number's start.
            at_ = start;
            return fail("a number out of range");
        }
        return true;
    }
};

std::optional<JsonValue> JsonValue::parse(std::string_view text, std::string* error) {
    return JsonParser(text).document(error);
}

}  // namespace tpx
