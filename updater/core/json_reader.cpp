/*
 * A recursive-descent parser that goes through the text with one cursor, pos_, and builds the tree
 * of Values as it returns. Parse hands the text to a Reader, whose Document reads one value and
 * then requires the end of the text. ParseValue chooses by the first character, and ParseObject
 * and ParseArray call it again one level deeper. A fault is recorded by Fail, and the empty result
 * travels up through the callers to Document, which turns the record into the error message.
 */
#include "updater/core/json_reader.h"

#include <cstdint>
#include <set>

namespace zel::json {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The result -1 keeps a character that is no digit apart from the digit 0.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Code must be a valid code point, which ParseUnicodeEscape ensures. Each trailing byte carries
// six bits: U+20AC becomes E2 82 AC. Code 0 is appended as a zero byte, so the text may contain
// one.
void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The length of the well-formed UTF-8 sequence at the start of text (shortest form, no
// surrogates, at most U+10FFFF); 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text)
{
    const auto byte = [&text](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    // Text must not be empty here; ParseString tests for the end before it calls.
    const uint8_t lead = byte(0);
    std::size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead < 0x80) return 1;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off by the end of the text is refused without
    // reading past it.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

// Serves a single parse, as the cursor and the error are not reset. It holds just a view, so the
// text must outlive it, while the resulting tree owns copies of its strings.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<Value> Document(std::string* error)
    {
        std::optional<Value> value = ParseValue(0);
        if (value) {
            SkipBlanks();
            // The returned nullopt is dropped on purpose: value is still set, and it is the
            // recorded error that makes the result empty below.
            if (pos_ != text_.size()) Fail("text after the value");
        }
        if (!error_.empty()) {
            *error = error_ + " at byte " + std::to_string(errorPos_);
            return std::nullopt;
        }
        return value;
    }

private:
    // Keeps the first fault with the cursor's place at that moment, so pos_ must stand at the
    // fault when this is called. The nullopt_t result converts to whichever optional the calling
    // method returns.
    std::nullopt_t Fail(std::string what)
    {
        if (error_.empty()) {
            error_ = std::move(what);
            errorPos_ = pos_;
        }
        return std::nullopt;
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    // The zero character at the end matches nothing the grammar expects, so callers can compare
    // without a bounds test of their own.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

    void SkipBlanks()
    {
        while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
    }

    // Moves the cursor only on a full match; a word cut off by the end of the text compares
    // unequal.
    bool Literal(std::string_view word)
    {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    std::optional<Value> ParseValue(std::size_t depth)
    {
        // Bounds the recursion, and so the stack used by hostile nesting. The outermost value has
        // depth 0 and scalars count as well: the 32nd nested array is at depth 31 and is accepted,
        // but an item in it would be at 32 and is refused.
        if (depth >= kMaxDepth) return Fail("nested deeper than " + std::to_string(kMaxDepth));
        SkipBlanks();
        if (AtEnd()) return Fail("a value is missing");
        Value value;
        const char c = Peek();
        if (c == '{') return ParseObject(depth);
        if (c == '[') return ParseArray(depth);
        if (c == '"') {
            auto text = ParseString();
            if (!text) return std::nullopt;
            value.kind = Value::Kind::String;
            value.text = std::move(*text);
            return value;
        }
        if (c == '-' || IsDigit(c)) return ParseNumber();
        if (c == 't' || c == 'f') {
            value.kind = Value::Kind::Boolean;
            value.boolean = c == 't';
            // A misspelt word such as "tru" falls through; it cannot match "null" either and ends
            // in the failure below.
            if (Literal(value.boolean ? "true" : "false")) return value;
        }
        // The kind of a new Value is already Null, so nothing needs to be set.
        if (Literal("null")) return value;
        return Fail("not a JSON value");
    }

    std::optional<Value> ParseObject(std::size_t depth)
    {
        Value object;
        object.kind = Value::Kind::Object;
        ++pos_;  // '{'
        SkipBlanks();
        // An empty object is settled before the loop, because inside it a name must follow. That
        // is also why {"a":1,} fails: after the comma a closing brace is not accepted.
        if (Peek() == '}') {
            ++pos_;
            return object;
        }
        std::set<std::string> names;  // a long object must not cost its length squared
        for (;;) {
            SkipBlanks();
            if (Peek() != '"') return Fail("a member name is missing");
            // ParseString moves the cursor past the name, so its start is kept to report a
            // duplicate at its opening quote.
            const std::size_t namePos = pos_;
            auto name = ParseString();
            if (!name) return std::nullopt;
            if (!names.insert(*name).second) {
                pos_ = namePos;
                return Fail("the name \"" + *name + "\" is there twice");
            }
            SkipBlanks();
            if (Peek() != ':') return Fail("':' is missing");
            ++pos_;
            auto value = ParseValue(depth + 1);
            if (!value) return std::nullopt;
            object.members.push_back(Member{std::move(*name), std::move(*value)});
            SkipBlanks();
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            if (Peek() == '}') {
                ++pos_;
                return object;
            }
            return Fail("',' or '}' is missing");
        }
    }

    std::optional<Value> ParseArray(std::size_t depth)
    {
        Value array;
        array.kind = Value::Kind::Array;
        ++pos_;  // '['
        SkipBlanks();
        if (Peek() == ']') {
            ++pos_;
            return array;
        }
        for (;;) {
            // After a comma this demands another value, so [1,] fails at the bracket.
            auto item = ParseValue(depth + 1);
            if (!item) return std::nullopt;
            array.items.push_back(std::move(*item));
            SkipBlanks();
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            if (Peek() == ']') {
                ++pos_;
                return array;
            }
            return Fail("',' or ']' is missing");
        }
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    std::optional<Value> ParseNumber()
    {
        const std::size_t start = pos_;
        // Takes a run of digits and returns how many there were; 0 means a required digit is
        // absent.
        const auto digits = [this] {
            const std::size_t first = pos_;
            while (IsDigit(Peek())) ++pos_;
            return pos_ - first;
        };
        if (Peek() == '-') ++pos_;
        if (Peek() == '0') {
            ++pos_;
            // A zero must be the whole integer part: 0.5 and -0 pass, 01 is refused.
            if (IsDigit(Peek())) return Fail("a number with a leading zero");
        } else if (digits() == 0) {
            return Fail("a digit is missing");
        }
        if (Peek() == '.') {
            ++pos_;
            if (digits() == 0) return Fail("a digit is missing after '.'");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++pos_;
            if (Peek() == '+' || Peek() == '-') ++pos_;
            if (digits() == 0) return Fail("a digit is missing in the exponent");
        }
        Value number;
        number.kind = Value::Kind::Number;
        // The number is checked for form but not converted, so 1.50e+3 keeps its spelling and no
        // range limit applies here.
        number.text = std::string(text_.substr(start, pos_ - start));
        return number;
    }

    std::optional<uint32_t> ParseHex4()
    {
        // The subtraction relies on pos_ not being past the end, or it would wrap to a huge count.
        if (text_.size() - pos_ < 4) return Fail("\\u needs four hexadecimal digits");
        uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexValue(text_[pos_ + i]);
            if (digit < 0) return Fail("\\u needs four hexadecimal digits");
            code = code * 16 + static_cast<uint32_t>(digit);
        }
        pos_ += 4;
        return code;
    }

    // After "\u": one code point, a surrogate pair taken together.
    std::optional<uint32_t> ParseUnicodeEscape()
    {
        auto code = ParseHex4();
        if (!code) return std::nullopt;
        if (*code >= 0xDC00 && *code <= 0xDFFF) return Fail("a lone low surrogate");
        // Anything outside the high surrogates is complete by itself; a high one must be followed
        // at once by a second escape holding the low half.
        if (*code < 0xD800 || *code > 0xDBFF) return code;
        if (!Literal("\\u")) return Fail("a lone high surrogate");
        auto low = ParseHex4();
        if (!low) return std::nullopt;
        if (*low < 0xDC00 || *low > 0xDFFF) return Fail("a lone high surrogate");
        // Each half supplies ten bits above 0x10000: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        return 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
    }

    // On false the error is already recorded, and ParseString drops what out has gathered.
    bool ParseEscape(std::string& out)
    {
        ++pos_;  // '\'
        const char c = Peek();
        ++pos_;
        switch (c) {
            case '"':
                out.push_back('"');
                return true;
            case '\\':
                out.push_back('\\');
                return true;
            case '/':
                out.push_back('/');
                return true;
            case 'b':
                out.push_back('\b');
                return true;
            case 'f':
                out.push_back('\f');
                return true;
            case 'n':
                out.push_back('\n');
                return true;
            case 'r':
                out.push_back('\r');
                return true;
            case 't':
                out.push_back('\t');
                return true;
            case 'u': {
                const auto code = ParseUnicodeEscape();
                if (!code) return false;
                AppendUtf8(out, *code);
                return true;
            }
            default:
                // Steps back so that the error names the character after the backslash. If the
                // text ended there, this also brings the cursor back from one past the end.
                --pos_;
                Fail("an unknown escape");
                return false;
        }
    }

    std::optional<std::string> ParseString()
    {
        ++pos_;  // '"'
        std::string out;
        for (;;) {
            if (AtEnd()) return Fail("a string is not closed");
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c == '\\') {
                if (!ParseEscape(out)) return std::nullopt;
                continue;
            }
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // would be refused as control characters.
            if (static_cast<uint8_t>(c) < 0x20) return Fail("a control character in a string");
            // A whole sequence is checked and copied at once, so the cursor never stops inside a
            // character.
            const std::size_t length = Utf8SequenceLength(text_.substr(pos_));
            if (length == 0) return Fail("not UTF-8");
            out.append(text_.substr(pos_, length));
            pos_ += length;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
    std::size_t errorPos_ = 0;
};

}  // namespace

// Searches in written order and returns a pointer into this Value, valid only while the Value and
// its members stay in place.
const Value* Value::Find(std::string_view name) const
{
    for (const Member& member : members)
        if (member.name == name) return &member.value;
    return nullptr;
}

std::optional<Value> Parse(std::string_view text, std::string* error)
{
    // Document writes through its pointer on failure without testing it, so a null error gets this
    // stand-by string. On success the caller's string is left as it was.
    std::string ignored;
    return Reader(text).Document(error ? error : &ignored);
}

std::string_view KindName(Value::Kind kind)
{
    switch (kind) {
        case Value::Kind::Null:
            return "null";
        case Value::Kind::Boolean:
            return "a boolean";
        case Value::Kind::Number:
            return "a number";
        case Value::Kind::String:
            return "a string";
        case Value::Kind::Array:
            return "an array";
        case Value::Kind::Object:
            return "an object";
    }
    // Reached only by a value that is none of the enumerators, so that each path returns a text.
    return "a value";
}

}  // namespace zel::json
