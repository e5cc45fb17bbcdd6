// The strict JSON reader under the release manifest: what RFC 8259 allows is read as
// written, everything else is refused with where it went wrong.
#include <gtest/gtest.h>

#include <string>

#include "updater/core/json_reader.h"

namespace {

using zel::json::Value;

TEST(JsonReader, ValuesAreReadAsWritten)
{
    std::string error;
    // The text mixes escaped and raw UTF-8 spellings of the same characters, and blanks surround
    // the value, so both forms and the outer whitespace are covered by one parse.
    const auto doc = zel::json::Parse(
        " {\"a\": [1, -0.5e+3, true, false, null], \"s\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\","
        " \"raw\": \"é😀\", \"o\": {}, \"e\": []}\r\n",
        &error);
    ASSERT_TRUE(doc) << error;
    ASSERT_EQ(doc->kind, Value::Kind::Object);
    // Fatal, because members[0] below would be out of range on an empty list.
    ASSERT_EQ(doc->members.size(), 5u);
    EXPECT_EQ(doc->members[0].name, "a");  // the order written
    const Value* a = doc->Find("a");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->items.size(), 5u);
    EXPECT_EQ(a->items[0].text, "1");
    EXPECT_EQ(a->items[1].kind, Value::Kind::Number);
    // A number keeps its source spelling in text: -0.5e+3 stays as written and does not become
    // -500.
    EXPECT_EQ(a->items[1].text, "-0.5e+3");
    EXPECT_TRUE(a->items[2].boolean);
    EXPECT_EQ(a->items[3].kind, Value::Kind::Boolean);
    EXPECT_FALSE(a->items[3].boolean);
    EXPECT_EQ(a->items[4].kind, Value::Kind::Null);
    EXPECT_EQ(doc->Find("s")->text, "\"\\/\b\f\n\r\té😀");
    EXPECT_EQ(doc->Find("raw")->text, "é😀");
    EXPECT_EQ(doc->Find("o")->kind, Value::Kind::Object);
    EXPECT_EQ(doc->Find("e")->kind, Value::Kind::Array);
    EXPECT_EQ(doc->Find("missing"), nullptr);
    // Find on an array gives null as it does for an unknown name, so a caller need not check the
    // kind first.
    EXPECT_EQ(doc->Find("a")->Find("x"), nullptr);  // not an object
}

TEST(JsonReader, EverythingElseIsRefusedWithItsPlace)
{
    struct Case {
        const char* what;
        // A std::string and not a C string, because one case holds a NUL byte and needs its length
        // given: [, ", a, NUL, " and ] make 6.
        std::string text;
        const char* reason;  // a part of the error, with the byte offset
    };
    // One level more than the 32 allowed; the loop at the end of this test reads exactly 32
    // levels.
    const std::string deep = std::string(33, '[') + std::string(33, ']');
    // Offsets count bytes from 0. In {"a": 1, "a": 2} the second name's opening quote is byte 9,
    // and that is the place reported. In [01] the place is the digit after the zero, byte 2, while
    // a missing ':' is reported at the next non-blank byte, 5 in {"a" 1}. Where the text simply
    // ends, the offset equals its length, as in the blanks-only case with 2.
    const Case cases[] = {
        {"nothing", "", "a value is missing at byte 0"},
        {"blanks only", " \n", "a value is missing at byte 2"},
        {"two values", "{} {}", "text after the value at byte 3"},
        {"a byte order mark", "\xEF\xBB\xBF{}", "not a JSON value at byte 0"},
        {"a name twice", "{\"a\": 1, \"a\": 2}", "\"a\" is there twice at byte 9"},
        {"a name twice, written differently", "{\"a\": 1, \"\\u0061\": 2}", "there twice"},
        {"a trailing comma in an object", "{\"a\": 1,}", "member name is missing"},
        {"a trailing comma in an array", "[1,]", "not a JSON value at byte 3"},
        {"a name without quotes", "{a: 1}", "member name is missing at byte 1"},
        {"single quotes", "{'a': 1}", "member name is missing"},
        {"':' missing", "{\"a\" 1}", "':' is missing at byte 5"},
        {"an object not closed", "{\"a\": 1", "',' or '}' is missing at byte 7"},
        {"an array not closed", "[1 2]", "',' or ']' is missing at byte 3"},
        {"a leading zero", "[01]", "leading zero at byte 2"},
        {"a plus sign", "[+1]", "not a JSON value"},
        {"a bare fraction", "[.5]", "not a JSON value"},
        {"a fraction without digits", "[1.]", "digit is missing after '.'"},
        {"an exponent without digits", "[1e]", "digit is missing in the exponent"},
        {"a minus alone", "[-]", "a digit is missing"},
        {"NaN", "[NaN]", "not a JSON value"},
        {"True", "[True]", "not a JSON value"},
        {"tru", "[tru]", "not a JSON value"},
        {"a string not closed", "[\"abc", "a string is not closed"},
        {"a raw line end in a string", "[\"a\nb\"]", "control character in a string at byte 3"},
        {"a raw tab in a string", "[\"a\tb\"]", "control character"},
        {"an unknown escape", "[\"\\x41\"]", "an unknown escape at byte 3"},
        {"a short \\u", "[\"\\u12\"]", "four hexadecimal digits"},
        {"a lone high surrogate", "[\"\\ud83d\"]", "a lone high surrogate"},
        {"a high surrogate before a letter", "[\"\\ud83dx\"]", "a lone high surrogate"},
        {"two high surrogates", "[\"\\ud83d\\ud83d\"]", "a lone high surrogate"},
        {"a lone low surrogate", "[\"\\ude00\"]", "a lone low surrogate"},
        {"Latin-1 bytes", "[\"caf\xE9\"]", "not UTF-8 at byte 5"},
        {"an overlong slash", "[\"\xC0\xAF\"]", "not UTF-8"},
        {"an overlong three-byte form", "[\"\xE0\x80\xAF\"]", "not UTF-8"},
        {"a surrogate in UTF-8", "[\"\xED\xA0\x80\"]", "not UTF-8"},
        {"beyond U+10FFFF", "[\"\xF4\x90\x80\x80\"]", "not UTF-8"},
        {"a sequence cut short", "[\"\xE3\x81\"]", "not UTF-8"},
        {"a lone continuation byte", "[\"\x80\"]", "not UTF-8"},
        {"a NUL", std::string("[\"a\0\"]", 6), "control character"},
        {"too deep", deep, "nested deeper than 32"},
        {"a comment", "{} // note", "text after the value"},
    };
    // A refusal alone is not enough: the reason must match too, so a text turned down for some
    // other fault still fails its case. Reasons are matched as substrings, which lets some rows
    // leave out the offset.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(zel::json::Parse(c.text, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // The deepest nesting allowed, and the boundaries of UTF-8, are still read.
    for (const std::string& text : {std::string(32, '[') + std::string(32, ']'), std::string("[\"\xF4\x8F\xBF\xBF\"]"),
                                    std::string("[\"\xE0\xA0\x80\xEF\xBF\xBF\"]")})
        EXPECT_TRUE(zel::json::Parse(text, nullptr)) << text;
}

}  // namespace
