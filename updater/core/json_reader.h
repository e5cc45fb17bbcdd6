#pragma once
// A strict reader of JSON text (RFC 8259) into a small tree, for files that are refused
// rather than guessed at: one value and nothing after it but blanks, strings of valid UTF-8
// (escapes included, no lone surrogates), no duplicate names in an object, no byte order
// mark, and a bounded depth. Numbers keep the text they were written as, so that whoever
// reads one decides what it may be, without a round trip through a double.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::json {

// Arrays and objects nest at most this deep (the manifest needs 3).
inline constexpr std::size_t kMaxDepth = 32;

struct Member;

struct Value {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;             // String: the decoded UTF-8 text; Number: as written
    std::vector<Value> items;     // Array
    std::vector<Member> members;  // Object, in the order written, names unique

    // The member's value; nullptr when this is not an object or has no such member.
    const Value* Find(std::string_view name) const;
};

struct Member {
    std::string name;
    Value value;
};

// nullopt and *error (what is wrong and at which byte offset) when text is not JSON.
std::optional<Value> Parse(std::string_view text, std::string* error);

// The kind as a word for messages: "null", "a boolean", "a number", ...
std::string_view KindName(Value::Kind kind);

}  // namespace zel::json
