// JSON for the files the command line writes and reads back (backup manifests, reports):
// a string writer that keeps UTF-8 text readable, and a strict reader with limits. The
// reader takes RFC 8259 JSON only (no comments, no trailing commas), refuses nesting
// deeper than 64 and keeps object members in their order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tpx {

// `text` as a JSON string literal, quotes included. Valid UTF-8 passes unchanged; control
// characters, '"' and '\\' are escaped; a byte that is not part of valid UTF-8 is written
// as the code point of the same value (as Latin-1 would read it).
std::string jsonString(std::string_view text);

class JsonValue {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };
    using Member = std::pair<std::string, JsonValue>;

    JsonValue() = default;
    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }

    // The value when it is of that kind, else nullopt.
    std::optional<bool> boolean() const;
    std::optional<double> number() const;
    // A number that is a whole value in range of int64 (no fraction or exponent outside it).
    std::optional<std::int64_t> integer() const;
    const std::string* string() const { return kind_ == Kind::String ? &text_ : nullptr; }
    const std::vector<JsonValue>* array() const { return kind_ == Kind::Array ? &items_ : nullptr; }
    const std::vector<Member>* object() const { return kind_ == Kind::Object ? &members_ : nullptr; }
    // The member `name` of an object (the first of that name), or nullptr.
    const JsonValue* find(std::string_view name) const;
    // Shorthands for members: nullopt when missing or of another kind.
    std::optional<std::string> stringAt(std::string_view name) const;
    std::optional<std::int64_t> integerAt(std::string_view name) const;
    std::optional<double> numberAt(std::string_view name) const;

    // The whole of `text` as one JSON value (white space around it allowed). On failure
    // nullopt, and `error` says what and at which byte offset.
    static std::optional<JsonValue> parse(std::string_view text, std::string* error = nullptr);

private:
    friend class JsonParser;
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    double number_ = 0;
    std::string text_;  // a string's value, or a number's literal
    std::vector<JsonValue> items_;
    std::vector<Member> members_;
};

}  // namespace tpx
