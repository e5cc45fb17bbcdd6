#include "common/display_width.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DisplayWidth, CountsWideCharactersAsTwoColumns)
{
    struct Case {
        const char* text;
        int width;
    };
    const Case cases[] = {
        {"", 0},
        {"COM3", 4},
        {"V1.00.01 → V1.00.02", 19},  // the arrow is not wide
        {"NG", 2},
        {"R/Wなし", 7},        // kana
        {"オープン不可", 12},  // katakana, prolonged sound mark, kanji
        {"書き込み (段階 3)", 17},
        {"ＭＳ ゴシック", 13},  // fullwidth Latin letters
        {"　", 2},              // the ideographic space
        {"「ログ」、", 10},     // CJK punctuation
        {"\xff"
         "A",
         2},                      // a byte that starts nothing counts one column
        {"\xe6\x9b", 2},          // a sequence cut short: each byte one column
        {"\xf0\x9f\x98\x80", 2},  // an emoticon outside the BMP
        {"\xf0\xa0\x80\x8b", 2},  // a CJK extension B ideograph
    };
    for (const Case& c : cases) EXPECT_EQ(zel::DisplayWidth(c.text), c.width) << c.text;
}

TEST(DisplayWidth, PadsByColumnsNotBytes)
{
    EXPECT_EQ(zel::PadToWidth("使用中", 10), "使用中    ");
    EXPECT_EQ(zel::PadToWidth("OK", 4), "OK  ");
    EXPECT_EQ(zel::PadToWidth("オープン不可", 10), "オープン不可");  // wider than asked: left whole
}

TEST(DisplayWidth, WrapsAtBlanksOrBetweenWideCharacters)
{
    struct Case {
        const char* name;
        std::string text;
        int width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"fits", "Switch the reader off", 30, {"Switch the reader off"}},
        {"at the last blank that fits", "Switch the reader off and on", 12, {"Switch the", "reader off", "and on"}},
        {"a blank right at the edge", "abcd efgh", 4, {"abcd", "efgh"}},
        {"a word longer than a line is cut", "abcdefghij xy", 4, {"abcd", "efgh", "ij", "xy"}},
        {"Japanese between characters", "電源を入れ直してください", 10, {"電源を入れ", "直してくだ", "さい"}},
        {"a wide character never split over the edge", "aあいう", 4, {"aあ", "いう"}},
        {"mixed, cut at a blank", "NG: 消去 failed here", 10, {"NG: 消去", "failed", "here"}},
        {"blanks at a cut are dropped", "ab    cd", 3, {"ab", "cd"}},
        {"empty", "", 10, {}},
        {"a character wider than the line", "あい", 1, {"あ", "い"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zel::WrapToWidth(c.text, c.width), c.lines) << c.name;
        for (const std::string& line : zel::WrapToWidth(c.text, c.width)) {
            if (c.width > 1) {
                EXPECT_LE(zel::DisplayWidth(line), c.width) << c.name << ": " << line;
            }
        }
    }
}

}  // namespace
